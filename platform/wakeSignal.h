#pragma once
// wakeSignal: how one thread tells a worker blocked on a descriptor (a socket, a
// child's pipe) to stop waiting. It is an eventfd that is raised once and stays raised:
// every later wait returns at once, so a worker that checks between two waits never
// misses it.
//
// The waits survive signals (an interrupted poll is resumed with the time that is
// left) and put a raised signal before input: a worker that is told to stop does not
// read first.
//
// Thread safety: raise may be called from any thread, also while another thread waits;
// open, close and the waits belong to the thread that owns the worker. Failures are
// the caller's to report: false or waitResult::failed, with errno.

#include "platform/fileHandle.h"

#include <chrono>

namespace zv {

class wakeSignal {
 public:
  enum class waitResult { input, raised, timedOut, failed };
  static constexpr std::chrono::milliseconds forever{-1};

  wakeSignal() = default;
  wakeSignal(const wakeSignal&) = delete;
  wakeSignal& operator=(const wakeSignal&) = delete;

  // Makes the eventfd (close-on-exec, non-blocking); false with errno.
  bool open();
  bool isOpen() const { return event_.isOpen(); }
  void close() { event_.close(); }

  // Raises the signal; false with errno (EBADF when it is not open).
  bool raise();

  // Waits until `fd` has input (or an error or hang-up to read), the signal is raised
  // or `limit` has passed (forever: no limit).
  waitResult waitForInput(int fd, std::chrono::milliseconds limit = forever) const;
  // Waits at most `limit` for the signal alone; true when it is raised.
  bool waitRaised(std::chrono::milliseconds limit) const;

 private:
  fileHandle event_;
};

}  // namespace zv
