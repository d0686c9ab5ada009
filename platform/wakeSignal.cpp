/*
 * Implements wakeSignal on an eventfd that is never read, so once raise adds to its counter it
 * stays readable for every later poll. Both waits go through pollFor, which keeps one deadline
 * across EINTR restarts; waitForInput polls the eventfd alongside the caller's descriptor and
 * checks it first.
 */
#include "platform/wakeSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zv {
namespace {

using clock = std::chrono::steady_clock;

// poll() resumed after signals with the time that is left, rounded up so that a wait
// never ends before its limit; its result.
int pollFor(pollfd* fds, nfds_t count, std::chrono::milliseconds limit) {
  // A negative limit, as in forever, means poll with -1 and no deadline.
  const bool endless = limit < std::chrono::milliseconds(0);
  const auto deadline = clock::now() + (endless ? std::chrono::milliseconds(0) : limit);
  for (;;) {
    int timeout = -1;
    if (!endless) {
      // Rounded up: 0.4 ms left becomes 1 ms rather than 0, so the wait never ends before its
      // limit.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
      timeout = left.count() > 0 ? int(left.count()) : 0;
    }
    int result = ::poll(fds, count, timeout);
    if (result < 0 && errno == EINTR) continue;
    return result;
  }
}

}  // namespace

bool wakeSignal::open() {
  event_ = fileHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return event_.isOpen();
}

bool wakeSignal::raise() {
  const std::uint64_t one = 1;
  // eventfd takes exactly an 8-byte count; repeated raises only add to it.
  return event_.writeAll(&one, sizeof one);
}

wakeSignal::waitResult wakeSignal::waitForInput(int fd, std::chrono::milliseconds limit) const {
  pollfd fds[2] = {{event_.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
  const int result = pollFor(fds, 2, limit);
  if (result < 0) return waitResult::failed;
  // Checked before the descriptor, so a raised signal wins even when input is ready; any revents
  // on fd, including a hang-up or an error, counts as input.
  if (fds[0].revents != 0) return waitResult::raised;
  if (fds[1].revents != 0) return waitResult::input;
  return waitResult::timedOut;
}

bool wakeSignal::waitRaised(std::chrono::milliseconds limit) const {
  pollfd fd{event_.fd(), POLLIN, 0};
  return pollFor(&fd, 1, limit) > 0;
}

}  // namespace zv
