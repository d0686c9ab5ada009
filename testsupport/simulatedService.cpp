/*
 * Runs a simulator as a child with ZELVAR_MAILSLOTS set and collects its standard output on a
 * thread into a buffer shared under a mutex. Each chunk wakes waitFor(), which looks for a whole
 * line. The destructor sends SIGTERM and reaps the child, then joins the collector, which ends at
 * end of file.
 */
#include "testsupport/simulatedService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace zv::test {

simulatedService::simulatedService(std::string program, std::vector<std::string> arguments,
                                   std::string mailslots)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      mailslots_(std::move(mailslots)) {}

simulatedService::~simulatedService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The child's exit closes the pipe's write end, so read() returns 0 and the collector returns
  // before the join.
  if (collector_.joinable()) collector_.join();
  if (out_ >= 0) ::close(out_);
}

bool simulatedService::start(std::string& error, std::chrono::seconds limit) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return false;
  }
  std::vector<std::string> all{program_};
  all.insert(all.end(), arguments_.begin(), arguments_.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Built before fork; putenv keeps this pointer, which stays valid in the child until execv.
  std::string environment = "ZELVAR_MAILSLOTS=" + mailslots_;
  pid_ = ::fork();
  if (pid_ < 0) {
    error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::putenv(environment.data());
    ::execv(program_.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  out_ = out[0];
  collector_ = std::thread([this] {
    char buffer[512];
    for (;;) {
      ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return;
      std::lock_guard hold(lock_);
      said_.append(buffer, std::size_t(n));
      grew_.notify_all();
    }
  });
  // On failure the child and the collector keep running until the destructor ends them.
  if (!waitFor("ready", limit)) {
    error = "the simulator did not get ready: " + said();
    return false;
  }
  return true;
}

std::string simulatedService::said() const {
  std::lock_guard hold(lock_);
  return said_;
}

bool simulatedService::waitFor(const std::string& line, std::chrono::milliseconds limit) const {
  std::unique_lock hold(lock_);
  return grew_.wait_for(hold, limit, [&] {
    // The line must start the output or stand between two newlines, so "ready" does not match "not
    // ready\n" or a partial "rea"; "x\nready\n" matches.
    return said_.starts_with(line + "\n") || said_.find("\n" + line + "\n") != std::string::npos;
  });
}

}  // namespace zv::test
