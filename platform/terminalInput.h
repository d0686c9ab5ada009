#pragma once
// The terminal a program of the console was started from: whether a descriptor (by
// default standard input) is one, and its echo turned off while a password is typed.
//
// echoOff changes the terminal only when asked to and when the descriptor is a
// terminal; it puts back exactly the settings it found when it goes. Changes wait for
// pending output and drop unread input (TCSAFLUSH), so nothing typed before the prompt
// becomes part of the password.
//
// Thread safety: any thread; one echoOff per terminal at a time.

#include <termios.h>

namespace zv {

constexpr int standardInput = 0;

bool isTerminal(int fd = standardInput);

class echoOff {
 public:
  explicit echoOff(bool active, int fd = standardInput);
  ~echoOff();
  echoOff(const echoOff&) = delete;
  echoOff& operator=(const echoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace zv
