#include "platform/terminalInput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace zv {
namespace {

// A pseudo-terminal of the test's own: the side a program reads from.
struct pseudoTerminal {
  int master = -1;
  int terminal = -1;
  pseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    const char* name = ::ptsname(master);
    if (name) terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~pseudoTerminal() {
    if (terminal >= 0) ::close(terminal);
    if (master >= 0) ::close(master);
  }
  bool echoes() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(terminal, &settings), 0);
    return (settings.c_lflag & ECHO) != 0;
  }
};

// A terminal is told from a pipe; echo goes off only when asked for and only on a
// terminal, and comes back with the rest of the settings as they were.
TEST(TerminalInput, EchoIsOffForTheScopeOnly) {
  pseudoTerminal pty;
  if (pty.terminal < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  EXPECT_TRUE(isTerminal(pty.terminal));
  EXPECT_FALSE(isTerminal(ends[0]));
  EXPECT_FALSE(isTerminal(-1));

  termios before{};
  ASSERT_EQ(::tcgetattr(pty.terminal, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    echoOff quiet(true, pty.terminal);
    EXPECT_FALSE(pty.echoes());
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  {
    echoOff notAsked(false, pty.terminal);
    EXPECT_TRUE(pty.echoes());
    echoOff onAPipe(true, ends[0]);  // nothing to change, nothing breaks
  }
  EXPECT_TRUE(pty.echoes());
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace zv
