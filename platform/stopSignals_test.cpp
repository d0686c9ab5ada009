#include "platform/stopSignals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

namespace zv {
namespace {

using namespace std::chrono_literals;

bool blocked(int signal) {
  sigset_t current;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &current);
  return sigismember(&current, signal) == 1;
}

// Each runs on a thread of its own, so the test program's mask stays as it was.
template <class F>
void onOwnThread(F&& body) {
  std::thread(std::forward<F>(body)).join();
}

// A blocked stop signal waits for the watcher instead of ending the process, and the
// watcher gets each one by name; with none pending the wait runs out its limit.
TEST(StopSignals, BlockedSignalsReachTheWatcher) {
  onOwnThread([] {
    blockStopSignals();
    EXPECT_TRUE(blocked(SIGINT) && blocked(SIGTERM));
    ::pthread_kill(::pthread_self(), SIGTERM);
    ::pthread_kill(::pthread_self(), SIGINT);
    const int first = waitForStopSignal(1s);
    const int second = waitForStopSignal(1s);
    EXPECT_EQ(first + second, SIGINT + SIGTERM);
    EXPECT_NE(first, second);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitForStopSignal(80ms), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 75ms);
    // Threads started afterwards inherit the mask.
    std::thread([] { EXPECT_TRUE(blocked(SIGINT) && blocked(SIGTERM)); }).join();
  });
}

// While a question is asked the signals are allowed in that thread only, and blocked
// again afterwards.
TEST(StopSignals, AllowedForAScope) {
  onOwnThread([] {
    blockStopSignals();
    {
      stopSignalsAllowed ask;
      EXPECT_FALSE(blocked(SIGINT));
      EXPECT_FALSE(blocked(SIGTERM));
    }
    EXPECT_TRUE(blocked(SIGINT) && blocked(SIGTERM));
  });
}

}  // namespace
}  // namespace zv
