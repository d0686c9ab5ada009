#include "platform/wakeSignal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace zv {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;
using result = wakeSignal::waitResult;

struct testPipe {
  int ends[2] = {-1, -1};
  testPipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  ~testPipe() {
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
  int reader() const { return ends[0]; }
  void put() { ASSERT_EQ(::write(ends[1], "x", 1), 1); }
  void hangUp() {
    ::close(ends[1]);
    ends[1] = -1;
  }
};

std::chrono::milliseconds since(clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
}

// A raise from another thread ends a wait without limit; the signal stays raised for
// every later wait and comes before input that waits as well.
TEST(WakeSignal, RaisedEndsEveryWaitAndComesFirst) {
  wakeSignal wake;
  ASSERT_TRUE(wake.open());
  testPipe silent;
  std::thread raiser([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(wake.raise());
  });
  const auto start = clock::now();
  EXPECT_EQ(wake.waitForInput(silent.reader()), result::raised);
  EXPECT_GE(since(start), 40ms);
  raiser.join();

  EXPECT_EQ(wake.waitForInput(silent.reader()), result::raised);
  EXPECT_TRUE(wake.waitRaised(0ms));
  silent.put();
  EXPECT_EQ(wake.waitForInput(silent.reader(), 0ms), result::raised);
  EXPECT_TRUE(wake.raise());  // raising again changes nothing

  wake.close();
  errno = 0;
  EXPECT_FALSE(wake.raise());
  EXPECT_EQ(errno, EBADF);
}

// Until it is raised: input and a hang-up are reported, silence waits out the limit.
TEST(WakeSignal, ReportsInputHangUpAndTimeOut) {
  wakeSignal wake;
  ASSERT_TRUE(wake.open());
  testPipe p;
  auto start = clock::now();
  EXPECT_EQ(wake.waitForInput(p.reader(), 60ms), result::timedOut);
  EXPECT_GE(since(start), 60ms);
  EXPECT_LT(since(start), 2000ms);
  start = clock::now();
  EXPECT_FALSE(wake.waitRaised(60ms));
  EXPECT_GE(since(start), 60ms);

  p.put();
  EXPECT_EQ(wake.waitForInput(p.reader()), result::input);
  char byte;
  ASSERT_EQ(::read(p.reader(), &byte, 1), 1);
  EXPECT_EQ(wake.waitForInput(p.reader(), 0ms), result::timedOut);
  p.hangUp();
  EXPECT_EQ(wake.waitForInput(p.reader(), 1000ms), result::input);
}

// Signals that interrupt poll() neither end the wait early nor stretch it.
TEST(WakeSignal, SignalsDoNotCutAWaitShort) {
  struct sigaction quiet {
  }, previous{};
  quiet.sa_handler = [](int) {};
  ::sigaction(SIGUSR1, &quiet, &previous);  // no SA_RESTART: poll() returns EINTR
  wakeSignal wake;
  ASSERT_TRUE(wake.open());
  testPipe silent;
  const pthread_t waiter = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) {
      ::pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(5ms);
    }
  });
  auto start = clock::now();
  EXPECT_EQ(wake.waitForInput(silent.reader(), 200ms), result::timedOut);
  EXPECT_GE(since(start), 200ms);
  EXPECT_LT(since(start), 1500ms);
  start = clock::now();
  EXPECT_FALSE(wake.waitRaised(100ms));
  EXPECT_GE(since(start), 100ms);
  done = true;
  interrupter.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace zv
