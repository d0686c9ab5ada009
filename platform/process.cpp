/*
 * Starts a program on two new pipes, feeds its input without letting SIGPIPE reach the process,
 * and waits for it or ends it. spawnWithPipes closes the child's pipe ends in the console after
 * spawning and returns the other two. writeToPipe writes to the returned input end. endChild reaps
 * by pid through waitChild and escalates to SIGTERM and then SIGKILL.
 */
#include "platform/process.h"

#include "platform/diagnostics.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace zv {
namespace {

// Setting -1 lets cleanup paths call this twice on one slot without closing a number that has
// since been reused.
void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// posix_spawn's results are error numbers, not -1 and errno.
bool spawnStep(int result, const char* what) {
  // Zero passes; any other number is logged and left in errno for the caller.
  if (result == 0) return true;
  ZV_REPORT("%s", errnoText(what, result).c_str());
  errno = result;
  return false;
}

}  // namespace

std::optional<pipedChild> spawnWithPipes(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  int toChild[2] = {-1, -1};
  int fromChild[2] = {-1, -1};
  // All four ends are close-on-exec, so the child gets only the copies that dup2 makes.
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    ZV_REPORT("%s", errnoText("pipe2", errno).c_str());
    return std::nullopt;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ZV_REPORT("%s", errnoText("pipe2", errno).c_str());
    closeIfOpen(toChild[0]);
    closeIfOpen(toChild[1]);
    return std::nullopt;
  }
  std::vector<char*> args;
  // The strings stay owned by argv, which outlives the spawn; the array ends with the null pointer
  // that execve requires.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  // dup2 clears close-on-exec on the copies; then everything above 2 goes.
  bool ready = spawnStep(::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO),
                         "posix_spawn_file_actions_adddup2") &&
               spawnStep(::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO),
                         "posix_spawn_file_actions_adddup2") &&
               spawnStep(::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO),
                         "posix_spawn_file_actions_adddup2") &&
               spawnStep(::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1),
                         "posix_spawn_file_actions_addclosefrom_np");
  // Signals the console blocks or ignores for its own handling start as usual.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // These four start at their default action in the child, so it still dies on a broken pipe or a
  // termination request.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  ready =
      ready &&
      spawnStep(
          ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "posix_spawnattr_setflags") &&
      spawnStep(::posix_spawnattr_setsigmask(&attributes, &none), "posix_spawnattr_setsigmask") &&
      spawnStep(::posix_spawnattr_setsigdefault(&attributes, &defaults),
                "posix_spawnattr_setsigdefault");
  pid_t pid = -1;
  // The && chain stops at the first failed step and keeps its errno; nothing is spawned then.
  if (ready)
    ready = spawnStep(::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ),
                      ("posix_spawn " + argv[0]).c_str());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // With the child's ends closed here, the console reads end of file once the child exits, and the
  // child sees end of input once the console closes its write end.
  closeIfOpen(toChild[0]);
  closeIfOpen(fromChild[1]);
  if (!ready) {
    closeIfOpen(toChild[1]);
    closeIfOpen(fromChild[0]);
    return std::nullopt;
  }
  // A failure here is only logged: the child already runs and is still returned.
  int flags = ::fcntl(toChild[1], F_GETFL);
  if (flags < 0 || ::fcntl(toChild[1], F_SETFL, flags | O_NONBLOCK) != 0)
    logMessage("%s", errnoText("fcntl O_NONBLOCK", errno).c_str());
  return pipedChild{pid, fileHandle(toChild[1]), fileHandle(fromChild[0])};
}

bool writeToPipe(int fd, std::string_view bytes) {
  if (fd < 0) return false;
  // SIGPIPE is held back on this thread for the write and a pending one taken away,
  // so a reader that has gone gives EPIPE, whatever the process does with the signal.
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  // A SIGPIPE pending before the call is left for its owner; only one raised here is taken.
  const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  bool ok = true;
  int error = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      // A write of 0 counts as EIO so the loop cannot spin; EAGAIN from the full non-blocking pipe
      // also ends it.
      error = n < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  if (!ok && error == EPIPE && !wasPending) {
    // A zero timeout only takes the pending signal and never waits; it runs before the old mask
    // comes back.
    timespec now{0, 0};
    ::sigtimedwait(&pipeOnly, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!ok) logMessage("%s", errnoText("write to child", error).c_str());
  return ok;
}

// Polls every 10 ms, and a limit of 0 looks once. Example: a limit of 100 ms gives about ten looks
// before nullopt.
std::optional<int> waitChild(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;  // not ours, or already reaped
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A -1 from waitChild (no such child) comes back as the status at once, with no signal sent.
int endChild(pid_t pid, std::chrono::milliseconds grace) {
  if (std::optional<int> status = waitChild(pid, grace)) return *status;
  ::kill(pid, SIGTERM);
  if (std::optional<int> status = waitChild(pid, grace)) return *status;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

pid_t currentProcessId() {
  return ::getpid();
}

uid_t effectiveUserId() {
  return ::geteuid();
}

}  // namespace zv
