/*
 * Keeps test traffic inside Linux network namespaces. runInNetworkNamespace forks a child that
 * unshares its network namespace, raises lo and runs the body, while the parent reads the body's
 * result from a pipe under one deadline and then reaps the child. simulatedTerminals writes a
 * configuration and key into a temporary directory and builds a named namespace joined to the
 * current one by a veth pair. It starts the simulator inside that namespace and waits for its
 * "ready" line, and reads events back from the JSON-lines file the simulator writes. stop() and
 * the destructor take these pieces down again.
 */
#include "testsupport/networkNamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zv::test {
namespace {

using steadyClock = std::chrono::steady_clock;

// 65536 bytes; the child truncates its result to this before writing, and the parent stops storing
// past it.
constexpr std::size_t maxResult = 64 << 10;

bool loopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  // IFNAMSIZ - 1 leaves the zeroed last byte as the terminator.
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first so that setting IFF_UP keeps the others; the result is true
  // only when both ioctls succeed.
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

int exitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by signal 9 reports 137, as a shell would.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for a child for at most `limit`; -1 when it is still running.
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = steadyClock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return exitCode(status);
    // EINTR retries; any other error gives -1, the same as still running.
    if (done < 0 && errno != EINTR) return -1;
    if (steadyClock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs a shell command line built only from our own names and numbers.
bool run(const std::string& command, std::string& error) {
  // Output is discarded so only the exit status counts; `error` names the command that failed.
  if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
  error = "failed: " + command;
  return false;
}

bool matches(const nlohmann::json& event, const nlohmann::json& wanted) {
  if (!event.is_object()) return false;
  for (const auto& [name, value] : wanted.items())
    if (!event.contains(name) || event.at(name) != value) return false;
  return true;
}

}  // namespace

namespaceRun runInNetworkNamespace(const std::function<int(std::string& result)>& body,
                                   std::chrono::seconds limit) {
  namespaceRun outcome;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return outcome;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return outcome;
  }
  if (child == 0) {
    ::close(ends[0]);
    // Each stage sets the code it would end with if the next step failed: 77 before unshare, 78
    // until lo is up, and then the body's own code.
    int code = noNamespaceCode;
    std::string result;
    if (::unshare(CLONE_NEWNET) == 0) {
      code = noLoopbackCode;
      if (loopbackUp()) {
        try {
          code = body(result);
        } catch (const std::exception& e) {
          // An exception still sends its message through the result, with exit code 70.
          result += std::string("exception: ") + e.what();
          code = 70;
        }
      }
    }
    if (result.size() > maxResult) result.resize(maxResult);
    for (std::size_t sent = 0; sent < result.size();) {
      const ssize_t n = ::write(ends[1], result.data() + sent, result.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(ends[1]);
  const auto end = steadyClock::now() + limit;
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - steadyClock::now()).count();
    pollfd entry{ends[0], POLLIN, 0};
    // The time left is recomputed on each pass, so all reads share one deadline; none left counts
    // as a timeout.
    const int ready = left > 0 ? ::poll(&entry, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    // Any poll error other than EINTR is also treated as a timeout.
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    // End of file: the child closed its write end or exited.
    if (n <= 0) break;
    if (outcome.result.size() < maxResult) outcome.result.append(buffer, std::size_t(n));
  }
  ::close(ends[0]);
  // The child is killed only on timeout; waitpid then reaps it in every case.
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.code = timedOut ? timedOutCode : exitCode(status);
  return outcome;
}

simulatedTerminals::simulatedTerminals(std::string simulator, nlohmann::json config,
                                       const signingKey& key)
    : simulator_(std::move(simulator)), config_(std::move(config)), key_(key) {
  static std::atomic<int> made{0};
  // The counter makes names unique within the process, and the pid makes them unique across test
  // processes: the second object in pid 4321 gets "zvt-4321-2" and "zvs4321n2".
  const int n = ++made;
  const std::string pid = std::to_string(::getpid());
  namespace_ = "zvt-" + pid + "-" + std::to_string(n);
  consoleSide_ = "zvs" + pid + "n" + std::to_string(n);
}

simulatedTerminals::~simulatedTerminals() {
  // Stopping first keeps the simulator from writing into a directory that is being removed.
  stop();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void simulatedTerminals::stop() {
  // SIGTERM with up to 3 s to end, then SIGKILL and another 3 s.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (waitFor(pid_, std::chrono::milliseconds(3000)) < 0) {
      ::kill(pid_, SIGKILL);
      waitFor(pid_, std::chrono::milliseconds(3000));
    }
    pid_ = -1;
  }
  if (namespaceMade_) {
    std::string ignored;
    // Failure is ignored, since stop() also runs after a start() that failed partway.
    run("ip netns delete " + namespace_, ignored);
    namespaceMade_ = false;
  }
}

bool simulatedTerminals::start(std::string& error, std::chrono::seconds limit) {
  char pattern[] = "/tmp/zvtermsim-XXXXXX";
  if (!::mkdtemp(pattern)) {
    error = "cannot make a temporary directory";
    return false;
  }
  // The trailing '/' lets file names be appended directly.
  directory_ = std::string(pattern) + "/";
  {
    std::ofstream out(directory_ + "terminals.json");
    out << config_.dump(2);
    if (!out) {
      error = "cannot write the configuration";
      return false;
    }
  }
  if (!key_.save(directory_ + "terminal.key")) {
    error = "cannot write the key file";
    return false;
  }

  // Swaps the "zvs" prefix: "zvs4321n2" becomes "zvf4321n2".
  const std::string farSide = "zvf" + consoleSide_.substr(3);
  if (!run("ip netns add " + namespace_, error)) return false;
  // Set right after the add, so stop() deletes the namespace even if a later step fails.
  namespaceMade_ = true;
  std::ostringstream batch;
  // Each terminal's address goes on the far side as a /16, all in one batch file run by a single
  // ip call.
  for (const auto& t : config_.at("terminals"))
    batch << "address add " << t.at("address").get<std::string>() << "/16 dev " << farSide << "\n";
  {
    std::ofstream out(directory_ + "addresses.batch");
    out << batch.str();
  }
  // The order matters: the far side must be moved into the namespace before the `ip -n` steps can
  // configure it there.
  if (!run("ip link add " + consoleSide_ + " type veth peer name " + farSide, error) ||
      !run("ip address add " + std::string(consoleAddress) + "/16 dev " + consoleSide_, error) ||
      !run("ip link set " + consoleSide_ + " up", error) ||
      !run("ip link set " + farSide + " netns " + namespace_, error) ||
      !run("ip -n " + namespace_ + " link set lo up", error) ||
      !run("ip -n " + namespace_ + " link set " + farSide + " up", error) ||
      !run("ip -n " + namespace_ + " -batch " + directory_ + "addresses.batch", error))
    return false;

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return false;
  }
  const std::string config = directory_ + "terminals.json";
  const std::string keyFile = directory_ + "terminal.key";
  const std::string events = eventsPath();
  const std::string errors = directory_ + "stderr.txt";
  std::vector<std::string> arguments{"ip",   "netns", "exec",  namespace_, simulator_, "--config",
                                     config, "--key", keyFile, "--events", events};
  std::vector<char*> argv;
  // argv points into `arguments`, which stays alive through fork and exec in the child.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    // stderr goes to stderr.txt for simulatorErrors(), and stdout goes to the pipe that carries
    // "ready".
    const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out[1], 1);
    if (errorFile >= 0) ::dup2(errorFile, 2);
    ::execvp("ip", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  const auto end = steadyClock::now() + limit;
  // "ready" must arrive as a whole line before the deadline.
  while (said.find("ready\n") == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - steadyClock::now()).count();
    pollfd entry{out[0], POLLIN, 0};
    if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, std::size_t(n));
  }
  ::close(out[0]);
  // pid_ stays set on failure, so the destructor's stop() still ends the child.
  if (said.find("ready\n") == std::string::npos) {
    error = "the simulator did not get ready: " + simulatorErrors();
    return false;
  }
  return true;
}

std::string simulatedTerminals::eventsPath() const {
  return directory_ + "events.jsonl";
}

// The whole file is reread on each call; lines that do not parse, such as one still being written,
// are skipped.
std::vector<nlohmann::json> simulatedTerminals::events() const {
  std::vector<nlohmann::json> list;
  std::ifstream in(eventsPath());
  for (std::string line; std::getline(in, line);) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_discarded()) list.push_back(std::move(event));
  }
  return list;
}

// Every event since the start is checked on each 20 ms pass, so one that came before the call also
// counts.
bool simulatedTerminals::waitForEvent(const nlohmann::json& wanted,
                                      std::chrono::milliseconds limit) const {
  const auto end = steadyClock::now() + limit;
  for (;;) {
    for (const nlohmann::json& event : events())
      if (matches(event, wanted)) return true;
    if (steadyClock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Empty when the file is missing.
std::string simulatedTerminals::simulatorErrors() const {
  std::ifstream in(directory_ + "stderr.txt");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zv::test
