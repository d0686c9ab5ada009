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
  EXPECT_FALSE(writeToPipe(gone->input, "after the end"));

  std::optional<pipedChild> deaf = spawnWithPipes({"/bin/sleep", "30"});
  ASSERT_TRUE(deaf);
  EXPECT_FALSE(writeToPipe(deaf->input, std::string(4 << 20, 'x')));
  int status = endChild(deaf->pid, std::chrono::milliseconds(100));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

  EXPECT_FALSE(spawnWithPipes({"/nonexistent/zvrc"}));
  for (int fd : {gone->input, gone->output, deaf->input, deaf->output}) ::close(fd);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace zv
