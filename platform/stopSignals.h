#pragma once
// SIGINT and SIGTERM, the requests to end the console. They are blocked in every thread
// and taken by one watcher that waits for them, so that they end the message loop
// instead of the process in the middle of a write.
//
// blockStopSignals blocks them in the calling thread and in the threads it starts
// afterwards: the console calls it before its first thread starts. A question asked on
// the terminal lets Ctrl+C end the console: stopSignalsAllowed unblocks them in the
// calling thread for its lifetime.
//
// Thread safety: each call acts on the calling thread's signal mask only.

#include <chrono>

namespace zv {

void blockStopSignals();

// Waits at most `limit` for a stop signal that is blocked in this thread: SIGINT or
// SIGTERM, or 0 when none came (the time ran out or another signal interrupted).
int waitForStopSignal(std::chrono::milliseconds limit);

class stopSignalsAllowed {
 public:
  stopSignalsAllowed();
  ~stopSignalsAllowed();
  stopSignalsAllowed(const stopSignalsAllowed&) = delete;
  stopSignalsAllowed& operator=(const stopSignalsAllowed&) = delete;
};

}  // namespace zv
