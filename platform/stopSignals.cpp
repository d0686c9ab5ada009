/*
 * Every function builds the same SIGINT and SIGTERM set and applies it to the calling thread only:
 * blocking keeps them pending, sigtimedwait takes one within a limit, and stopSignalsAllowed
 * unblocks them until it is destroyed.
 */
#include "platform/stopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace zv {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForStopSignal(std::chrono::milliseconds limit) {
  sigset_t set = stopSignals();
  // The limit is split into whole seconds and the remaining nanoseconds, e.g. 1500 ms gives {1,
  // 500000000}.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec wait{time_t(seconds.count()),
                      long(std::chrono::nanoseconds(limit - seconds).count())};
  const int received = ::sigtimedwait(&set, nullptr, &wait);
  // sigtimedwait returns -1 when the time runs out or another signal interrupts; both become 0.
  return received < 0 ? 0 : received;
}

stopSignalsAllowed::stopSignalsAllowed() {
  sigset_t set = stopSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

stopSignalsAllowed::~stopSignalsAllowed() {
  blockStopSignals();
}

}  // namespace zv
