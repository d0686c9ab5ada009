/*
 * Reports whether a descriptor is a terminal, and turns echo off for an echoOff's lifetime,
 * restoring only when the change was made.
 */
#include "platform/terminalInput.h"

#include <unistd.h>

namespace zv {

bool isTerminal(int fd) {
  return ::isatty(fd) == 1;
}

echoOff::echoOff(bool active, int fd) : fd_(fd) {
  if (!active || ::tcgetattr(fd_, &saved_) != 0) return;
  termios quiet = saved_;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
}

echoOff::~echoOff() {
  if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
}

}  // namespace zv
