#pragma once
// A zvservicesim process for a test: started with its arguments in the test's own
// mailslot name space, ready once it said so, ended with SIGTERM when the object goes.
// What it reports on standard output is collected by a thread of its own.
//
// Thread safety: one test thread uses the object; said() and waitFor() may be called
// while the collector runs.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zv::test {

class simulatedService {
 public:
  // `mailslots`: the value of ZELVAR_MAILSLOTS for the simulator (the test's prefix).
  simulatedService(std::string program, std::vector<std::string> arguments, std::string mailslots);
  ~simulatedService();
  simulatedService(const simulatedService&) = delete;
  simulatedService& operator=(const simulatedService&) = delete;

  // Starts it and waits for "ready"; false with the reason.
  bool start(std::string& error, std::chrono::seconds limit = std::chrono::seconds(10));
  // Everything printed so far.
  std::string said() const;
  // Waits until a line equal to `line` was printed.
  bool waitFor(const std::string& line,
               std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  std::string mailslots_;
  pid_t pid_ = -1;
  int out_ = -1;
  mutable std::mutex lock_;
  mutable std::condition_variable grew_;
  std::string said_;
  std::thread collector_;
};

}  // namespace zv::test
