#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zv {
namespace {

// Writing to a child that has gone fails with no SIGPIPE (the default action would end
// this test program); writing to one that does not read fails once the pipe is full
// instead of blocking; a child that stays is terminated and reaped by endChild.
TEST(PipedChild, WritesNeverKillOrBlockTheConsole) {
  struct sigaction previous {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &byDefault, &previous);

  std::optional<pipedChild> gone = spawnWithPipes({"/bin/true"});
  ASSERT_TRUE(gone);
  ASSERT_TRUE(waitChild(gone->pid, std::chrono::seconds(5)));
  EXPECT_FALSE(writeToPipe(gone->input.fd(), "after the end"));

  std::optional<pipedChild> deaf = spawnWithPipes({"/bin/sleep", "30"});
  ASSERT_TRUE(deaf);
  EXPECT_FALSE(writeToPipe(deaf->input.fd(), std::string(4 << 20, 'x')));
  int status = endChild(deaf->pid, std::chrono::milliseconds(100));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

  EXPECT_FALSE(spawnWithPipes({"/nonexistent/zvrc"}));
  ::sigaction(SIGPIPE, &previous, nullptr);
}

// The ends of a piped child are the console's own: what goes into the input comes back
// out of a child that echoes it, closing the input ends the child's reading, and the
// output ends when the child has gone. The child knows the console by the ids it has.
TEST(PipedChild, TalksThroughItsOwnEnds) {
  auto run = [](const std::vector<std::string>& argv, std::string_view input) {
    std::optional<pipedChild> child = spawnWithPipes(argv);
    EXPECT_TRUE(child);
    if (!child) return std::string();
    EXPECT_TRUE(writeToPipe(child->input.fd(), input));
    EXPECT_TRUE(child->input.close());  // end of input: the child finishes
    std::string out;
    char buffer[64];
    for (long n; (n = child->output.read(buffer, sizeof buffer)) > 0;)
      out.append(buffer, std::size_t(n));
    std::optional<int> status = waitChild(child->pid, std::chrono::seconds(5));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    return out;
  };
  EXPECT_EQ(run({"/bin/cat"}, "ping\n"), "ping\n");
  EXPECT_EQ(run({"/bin/sh", "-c", "echo $PPID"}, ""), std::to_string(currentProcessId()) + "\n");
  EXPECT_EQ(run({"/bin/sh", "-c", "id -u"}, ""), std::to_string(effectiveUserId()) + "\n");
}

}  // namespace
}  // namespace zv
