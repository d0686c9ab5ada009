// The demo maker run as the README runs it, against build folders of the test's own.
#include "platform/files.h"
#include "testsupport/testSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern char** environ;

namespace zv {
namespace {

struct run {
  int status = -1;
  std::string errors;
};

run makeDemo(const std::string& root, const std::string& bin, const std::string& errorsFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<const char*> argv = {ZV_ZVDEMO, root.c_str(), bin.c_str(), nullptr};
  pid_t pid = 0;
  run result;
  if (::posix_spawn(&pid, ZV_ZVDEMO, &actions, nullptr, const_cast<char**>(argv.data()), environ) ==
      0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.errors = test::readFile(errorsFile);
  return result;
}

// A version folder without its option library stops the maker with a message naming
// the file; with the library there, it is copied into the demo's Bin/.
TEST(MakeDemo, MissingOptionLibraryIsAnError) {
  test::tempDir dir;
  const std::string bin = dir / "bin";
  ASSERT_TRUE(makeDirectories(bin + "/6.2.63"));
  ASSERT_TRUE(makeDirectories(bin + "/CMakeFiles"));  // not a version: left alone
  run missing = makeDemo(dir / "demo", bin, dir / "errors");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("6.2.63/spec.so is missing"), std::string::npos) << missing.errors;

  test::writeFile(bin + "/6.2.63/spec.so", "library");
  run made = makeDemo(dir / "demo2", bin, dir / "errors2");
  EXPECT_EQ(made.status, 0) << made.errors;
  EXPECT_EQ(test::readFile(dir / "demo2/Zelvar/Bin/6.2.63/spec.so"), "library");
}

}  // namespace
}  // namespace zv
