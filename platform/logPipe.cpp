/*
 * Implements the log pipe as AF_UNIX sequenced-packet sockets in the abstract namespace, at the
 * address pipeAddress derives from the mailslot prefix. pipeServer::create opens a nonblocking
 * listening socket and an eventfd. accept polls both, so wake() from another thread can end the
 * wait. Each accepted peer is checked against its SO_PEERCRED uid and against an atomic count
 * shared with every pipeConnection, whose destructor decrements it. Refused peers are logged
 * through refusal, which allows at most one line a second. pipeClient connects to the same address
 * and sends whole packets.
 */
#include "platform/logPipe.h"

#include "platform/diagnostics.h"
#include "platform/mailslot.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zv {
namespace {

// Restarts the wait with the full timeout after a signal. Returns poll's count, which is 0 on
// timeout and negative on other errors.
int pollOne(int fd, short events, int timeoutMs) {
  for (;;) {
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready;
  }
}

}  // namespace

std::string pipeAddress(std::string_view name) {
  // The boot services connect to "zelvar/pipe/NAME"; a test's own name space (the
  // mailslots' override) keeps its pipe beside its mailslots, away from a console.
  const std::string prefix = mailslotAddress("");
  // mailslotAddress("") is the current prefix alone. With the prefix "zelvar-test-7/", NAME
  // becomes "zelvar-test-7/pipe/NAME".
  if (prefix == "zelvar/mailslot/") return "zelvar/pipe/" + std::string(name);
  return mailslotAddress("pipe/" + std::string(name));
}

// --- connection --------------------------------------------------------------------------

pipeConnection::~pipeConnection() {
  ::close(fd_);
  // The shared_ptr keeps the counter alive after the server is destroyed, so a late connection
  // still decrements valid memory.
  --*count_;
}

pipeConnection::readStatus pipeConnection::read(std::span<uint8_t> buffer, std::size_t& length,
                                                int& error) {
  for (;;) {
    // MSG_TRUNC makes a sequenced-packet socket return the message's real length.
    ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      // A reset or broken connection counts as the peer hanging up, not as a failure.
      if (error == ECONNRESET || error == EPIPE) return readStatus::closed;
      return readStatus::failed;
    }
    length = std::size_t(got);
    // A 6000-byte message read into a 4096-byte buffer sets length to 6000 and keeps the first
    // 4096 bytes. After shutdown(), recv returns 0, which is reported as closed.
    return got == 0 ? readStatus::closed : readStatus::message;
  }
}

// Unblocks a recv waiting in another thread while the descriptor stays open, so its number cannot
// be reused until the destructor closes it.
void pipeConnection::shutdown() {
  ::shutdown(fd_, SHUT_RDWR);
}

// --- server ------------------------------------------------------------------------------

pipeServer::pipeServer(std::string name, int fd, int wakeFd)
    : name_(std::move(name)),
      fd_(fd),
      wakeFd_(wakeFd),
      count_(std::make_shared<std::atomic<int>>(0)) {}

std::unique_ptr<pipeServer> pipeServer::create(std::string_view name, int& error) {
  sockaddr_un address;
  socklen_t length = abstractSocketAddress(pipeAddress(name), address);
  if (length == 0) {
    error = ENAMETOOLONG;
    return nullptr;
  }
  // Nonblocking, so an accept4 for a client that vanished after poll returns EAGAIN instead of
  // hanging.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, int(pipeConnectionLimit)) != 0) {
    error = errno;
    ::close(fd);
    return nullptr;
  }
  int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    error = errno;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<pipeServer>(new pipeServer(std::string(name), fd, wakeFd));
}

pipeServer::~pipeServer() {
  ::close(fd_);
  ::close(wakeFd_);
}

// Adds 1 to the eventfd counter. Several wakes before accept collapse into one `woken`, because
// accept reads the whole counter.
void pipeServer::wake() {
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

void pipeServer::refusal(const char* format, unsigned uid, int pid) {
  const auto now = std::chrono::steady_clock::now();
  // The default time point means no line was written yet, so the first refusal is always logged.
  // Refusals at 0 s, 0.3 s, 0.6 s and 1.2 s give a line at 0 s and a line at 1.2 s ending "(2 more
  // refused since the last line)".
  if (lastRefusalLine_ != std::chrono::steady_clock::time_point{} &&
      now - lastRefusalLine_ < std::chrono::seconds(1)) {
    ++unwrittenRefusals_;
    return;
  }
  std::string text = formatText(format, name_.c_str(), uid, pid);
  if (unwrittenRefusals_ > 0)
    text += formatText(" (%d more refused since the last line)", unwrittenRefusals_);
  logMessage("%s", text.c_str());
  lastRefusalLine_ = now;
  unwrittenRefusals_ = 0;
}

pipeServer::acceptResult pipeServer::accept(std::unique_ptr<pipeConnection>& out, int& error) {
  for (;;) {
    pollfd watch[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int ready = ::poll(watch, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return acceptResult::failed;
    }
    // A pending wake is checked before a pending client. Reading the eventfd resets its counter to
    // zero.
    if (watch[1].revents != 0) {
      uint64_t count;
      (void)!::read(wakeFd_, &count, sizeof count);
      return acceptResult::woken;
    }
    // Without SOCK_NONBLOCK the accepted socket blocks, so pipeConnection::read waits for a
    // message.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // The client may have gone between poll and accept4; go back to waiting.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        continue;
      error = errno;
      return acceptResult::failed;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
      error = errno;
      ::close(fd);
      return acceptResult::failed;
    }
    // Only root and this process's effective uid are served.
    if (peer.uid != 0 && peer.uid != ::geteuid()) {
      refusal("pipe %s: refused a connection of uid %u (pid %d)", unsigned(peer.uid), peer.pid);
      ::close(fd);
      return acceptResult::refused;
    }
    // Only the accepting thread increments and connections only decrement, so this load followed
    // by the increment cannot pass the limit.
    if (count_->load() >= int(pipeConnectionLimit)) {
      refusal("pipe %s: refused a connection of uid %u (pid %d): all connections are in use",
              unsigned(peer.uid), peer.pid);
      ::close(fd);
      return acceptResult::refused;
    }
    ++*count_;
    out.reset(new pipeConnection(fd, peer.uid, peer.pid, count_));
    return acceptResult::connection;
  }
}

// --- client ------------------------------------------------------------------------------

std::unique_ptr<pipeClient> pipeClient::connect(std::string_view name, int& error) {
  sockaddr_un address;
  socklen_t length = abstractSocketAddress(pipeAddress(name), address);
  if (length == 0) {
    error = ENAMETOOLONG;
    return nullptr;
  }
  // Blocking, so send waits while the server's queue is full.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    error = errno;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<pipeClient>(new pipeClient(fd));
}

pipeClient::~pipeClient() {
  ::close(fd_);
}

bool pipeClient::send(std::span<const uint8_t> message, int& error) {
  for (;;) {
    // MSG_NOSIGNAL turns a closed server into EPIPE instead of SIGPIPE.
    ssize_t sent = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) {
      error = errno;
      return false;
    }
    return true;  // a sequenced packet goes whole or not at all
  }
}

long pipeClient::serverUid() const {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return -1;
  return long(peer.uid);
}

// Timeout or a poll error means not closed. The peek consumes nothing: 0 bytes is a hang-up, and a
// real error counts as closed. A pending message or EAGAIN means the connection is still open.
bool pipeClient::closedByServer(std::chrono::milliseconds wait) {
  if (pollOne(fd_, POLLIN, int(wait.count())) <= 0) return false;
  char byte;
  ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace zv
