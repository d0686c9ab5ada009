/*
 * Wraps one socket descriptor in socketStream for the console's TCP streams and UDP datagrams,
 * with free helpers for interface MTU, shutdown, IPv4 text and port parsing. A TCP stream connects
 * non-blocking within 300 ms, then switches to blocking mode with TCP_NODELAY. Each send is
 * non-blocking and waits up to one second when stalled. A TCP send or receive failure closes the
 * stream, so later calls return false or -1 at once. The UDP methods open, bind, broadcast and
 * receive on the same descriptor, and a file-wide atomic flag limits the zero-receive notice to
 * once per run.
 */
#include "platform/sockets.h"

#include <net/if.h>

#include "platform/diagnostics.h"
#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>

namespace zv {
namespace {

// Limits in milliseconds: how long connect may take, how long a stalled send waits for room, and
// the socket-level send and receive timeouts.
constexpr int connectTimeoutMs = 300;
constexpr int stalledSendTimeoutMs = 1000;
constexpr int socketTimeoutMs = 3000;

// "recv() return 0. Call once more." is written once per run, whichever stream sees it.
std::atomic<bool> recvZeroNoticeShown{false};

// poll() for one descriptor that survives signals: >0 ready (revents set), 0 when the
// time ran out, <0 with errno when the wait itself failed.
int waitFor(int fd, short events, int timeoutMs, short& revents) {
  using clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a retry after EINTR waits only for the time left; once it has
  // passed, poll gets 0 and only checks.
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    pollfd entry{fd, events, 0};
    int result = ::poll(&entry, 1, left.count() > 0 ? int(left.count()) : 0);
    if (result < 0 && errno == EINTR) continue;
    revents = entry.revents;
    return result;
  }
}

// The address is already in network byte order and is copied as it is; only the port is converted.
sockaddr_in ipv4Endpoint(uint32_t address, uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_addr.s_addr = address;
  endpoint.sin_port = htons(port);
  return endpoint;
}

bool setIntOption(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool setTimeoutOption(int fd, int name) {
  // Example: 3000 ms gives 3 s and 0 µs, and any remainder below a second goes in as microseconds.
  timeval limit{socketTimeoutMs / 1000, (socketTimeoutMs % 1000) * 1000};
  if (::setsockopt(fd, SOL_SOCKET, name, &limit, sizeof limit) == 0) return true;
  ZV_INTERNAL_ERROR();
  return false;
}

}  // namespace

// --- ownership -------------------------------------------------------------------

socketStream::~socketStream() {
  close();
}

// The moved-from stream gets -1, so only one of the two closes the descriptor.
socketStream::socketStream(socketStream&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

socketStream& socketStream::operator=(socketStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void socketStream::attach(int fd) {
  // Attaching the descriptor already held does nothing, instead of closing it before taking it
  // back.
  if (fd == fd_) return;
  close();
  fd_ = fd;
}

// The caller takes over the descriptor, and this stream will no longer close it.
int socketStream::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool socketStream::close() {
  if (fd_ < 0) return true;
  // Linux releases the descriptor even when
  // close() reports an error, so the stream is empty afterwards either way.
  int result = ::close(fd_);
  fd_ = -1;
  return result == 0;
}

void socketStream::resetRecvZeroNotice() {
  // Lets the zero-receive notice be written once more.
  recvZeroNoticeShown.store(false);
}

// --- socket side -------------------------------------------------------------------

bool socketStream::tcpConnect(uint32_t address, uint16_t port) {
  // Non-blocking, so connect returns at once with EINPROGRESS and the poll bounds the wait;
  // close-on-exec keeps the socket out of spawned children.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  sockaddr_in endpoint = ipv4Endpoint(address, port);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) == 0;
  if (!connected && errno == EINPROGRESS) {
    short revents = 0;
    int ready = waitFor(fd, POLLOUT, connectTimeoutMs, revents);
    // Example: no answer within 300 ms gives ready 0, and the failure is logged with ETIMEDOUT; a
    // failed poll keeps its own errno.
    if (ready == 0) {
      errno = ETIMEDOUT;
    } else if (ready > 0) {
      // A refused or unreachable peer also wakes poll(); only SO_ERROR tells them apart.
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      connected = error == 0;
      errno = error;
    }
  }
  if (!connected) {
    int error = errno;
    ::close(fd);
    logMessage("Connection with %s:%d failed, errno %d.", ipv4Text(address).c_str(), int(port),
               error);
    return false;
  }
  // The stream takes the descriptor before the mode change, so a failure there is only reported
  // and the connection is still used.
  attach(fd);
  // Back to blocking mode for recvExact and recvSome; TCP_NODELAY sends small writes at once
  // instead of holding them back.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      !setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1))
    ZV_INTERNAL_ERROR();
  return true;
}

// Every send is non-blocking, so a peer that stops reading holds the caller for at most
// one second per stall instead of until the connection dies. MSG_NOSIGNAL: a peer that
// went away gives EPIPE, not SIGPIPE.
bool socketStream::sendAll(const void* bytes, std::size_t length) {
  if (fd_ < 0) return false;
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    // MSG_DONTWAIT makes only this call non-blocking and leaves the descriptor blocking for
    // receives.
    ssize_t n = ::send(fd_, next, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      next += n;
      length -= std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      short revents = 0;
      int ready = waitFor(fd_, POLLOUT, stalledSendTimeoutMs, revents);
      if (ready > 0) continue;  // writable, or an error that the next send() reports
      if (ready == 0)
        logMessage("Close stalled TCP connection.");
      else
        logMessage("Close TCP connection while sending data. select() failed, errno %d.", errno);
    } else {
      // Any other error, or a send that returns 0, closes the stream.
      logMessage("Close TCP connection while sending data, errno %d.", n < 0 ? errno : 0);
    }
    close();
    return false;
  }
  return true;
}

bool socketStream::recvExact(void* buffer, std::size_t size) {
  if (fd_ < 0) return false;
  char* next = static_cast<char*>(buffer);
  while (size > 0) {
    errno = 0;  // a receive that returns 0 sets no error: log 0, not a stale number
    ssize_t n = ::recv(fd_, next, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // A first 0 (the peer ended its stream) is tried once more; a retry that brings data carries
    // on as usual.
    if (n == 0) {
      // The exchange tests and sets the flag in one step, so only one stream in any thread writes
      // the notice.
      if (!recvZeroNoticeShown.exchange(true)) logMessage("recv() return 0. Call once more.");
      do {
        errno = 0;
        n = ::recv(fd_, next, size, 0);
      } while (n < 0 && errno == EINTR);
    }
    // Both tries got 0, or one failed: the stream is closed and later calls fail at once.
    if (n <= 0) {
      logMessage("Close TCP connection while receiving data (recv() return %d, errno %d).", int(n),
                 errno);
      close();
      return false;
    }
    next += n;
    size -= std::size_t(n);
  }
  return true;
}

// Reads at most recvSomeLimit bytes, which the buffer must hold. A 0 (the peer closed) is returned
// without closing the stream, while an error closes it and gives -1.
long socketStream::recvSome(void* buffer) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, recvSomeLimit, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      logMessage("Close TCP connection while receiving data, errno %d.", errno);
      close();
      return -1;
    }
    return long(n);
  }
}

// After this, a blocking receive (or a send, with the next method) gives up with EAGAIN after 3 s
// instead of waiting for ever.
bool socketStream::setReceiveTimeout() {
  return setTimeoutOption(fd_, SO_RCVTIMEO);
}

bool socketStream::setSendTimeout() {
  return setTimeoutOption(fd_, SO_SNDTIMEO);
}

// Linux counts the keep-alive times in whole seconds: the first probe goes after 5 s of
// silence, and the 500 ms between probes becomes 1 s, the shortest interval there is.
bool socketStream::setKeepAlive() {
  if (setIntOption(fd_, SOL_SOCKET, SO_KEEPALIVE, 1) &&
      setIntOption(fd_, IPPROTO_TCP, TCP_KEEPIDLE, 5) &&
      setIntOption(fd_, IPPROTO_TCP, TCP_KEEPINTVL, 1))
    return true;
  ZV_INTERNAL_ERROR();
  return false;
}

bool socketStream::udpOpen() {
  // A stream that is already open is kept as it is, whatever kind of socket it holds.
  if (fd_ >= 0) return true;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  attach(fd);
  return true;
}

bool socketStream::udpSendBroadcast(uint32_t address, uint32_t mask, uint16_t port,
                                    const void* bytes, std::size_t length) {
  if (fd_ < 0) return false;
  // SO_BROADCAST is set on every call, because sendto to a broadcast address is refused without
  // it.
  if (!setIntOption(fd_, SOL_SOCKET, SO_BROADCAST, 1)) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  sockaddr_in target = ipv4Endpoint(directedBroadcast(address, mask), port);
  ssize_t n;
  do {
    n = ::sendto(fd_, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target),
                 sizeof target);
  } while (n < 0 && errno == EINTR);
  // A datagram goes out whole or not at all; a short count is reported as EMSGSIZE.
  if (n >= 0 && std::size_t(n) == length) return true;
  ZV_INTERNAL_ERROR(n >= 0 ? EMSGSIZE : errno);
  return false;
}

bool socketStream::udpBind(uint32_t address, uint16_t port) {
  sockaddr_in endpoint = ipv4Endpoint(address, port);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) == 0) return true;
  ZV_INTERNAL_ERROR();
  return false;
}

bool socketStream::bindToDevice(std::string_view device) {
  if (fd_ < 0) return false;
  std::string name(device);
  // IFNAMSIZ counts the terminating null, so a name of IFNAMSIZ bytes or more cannot fit; the
  // option length includes that null.
  if (name.empty() || name.size() >= IFNAMSIZ) {
    ZV_REPORT("Not an interface name: %s", name.c_str());
    return false;
  }
  if (::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), socklen_t(name.size() + 1)) == 0)
    return true;
  ZV_INTERNAL_ERROR();
  return false;
}

uint32_t interfaceMtu(std::string_view device) {
  ifreq request{};
  // 0 means unknown: a bad name or any failure gives it. The zeroed request already holds the null
  // after the copied name.
  if (device.empty() || device.size() >= sizeof request.ifr_name) return 0;
  device.copy(request.ifr_name, device.size());
  // Any socket serves for SIOCGIFMTU; it is closed right after the query.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int result = ::ioctl(fd, SIOCGIFMTU, &request);
  ::close(fd);
  return result == 0 && request.ifr_mtu > 0 ? uint32_t(request.ifr_mtu) : 0;
}

// sender stays 0 on error or for a sender that is not IPv4; the result is recvfrom's count or -1,
// and the stream stays open on error.
long socketStream::udpReceive(void* buffer, uint32_t& sender) {
  sender = 0;
  if (fd_ < 0) return -1;
  for (;;) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t n =
        ::recvfrom(fd_, buffer, udpReceiveLimit, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0 && from.sin_family == AF_INET) sender = from.sin_addr.s_addr;
    return long(n);
  }
}

bool socketStream::allowBroadcast() {
  if (fd_ < 0) {
    // Without a descriptor the caller still gets a reason in errno.
    errno = EBADF;
    return false;
  }
  return setIntOption(fd_, SOL_SOCKET, SO_BROADCAST, 1);
}

bool socketStream::sendDatagram(uint32_t address, uint16_t port, const void* bytes,
                                std::size_t length) {
  sockaddr_in target = ipv4Endpoint(address, port);
  ssize_t n = ::sendto(fd_, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                       sizeof target);
  // A short send sets EMSGSIZE, so a false result always comes with an errno.
  if (n >= 0 && std::size_t(n) != length) errno = EMSGSIZE;
  return n >= 0 && std::size_t(n) == length;
}

void socketStream::requestReceiveBuffer(int bytes) {
  // SO_RCVBUFFORCE may go past the system maximum but needs privilege; when it fails, SO_RCVBUF
  // asks within that maximum.
  if (!setIntOption(fd_, SOL_SOCKET, SO_RCVBUFFORCE, bytes))
    setIntOption(fd_, SOL_SOCKET, SO_RCVBUF, bytes);
}

bool socketStream::bindAnyAddress(uint16_t port) {
  // With port 0 the kernel picks a free port, which localPort then reads.
  sockaddr_in endpoint = ipv4Endpoint(INADDR_ANY, port);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0;
}

uint16_t socketStream::localPort() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  // 0 also stands for a failed getsockname.
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

std::optional<socketStream::datagram> socketStream::receiveWaiting(void* buffer, std::size_t size) {
  for (;;) {
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    // MSG_DONTWAIT gives nullopt at once when nothing waits; MSG_TRUNC makes n the datagram's full
    // length, so n greater than size tells the caller that the datagram was cut.
    const ssize_t n = ::recvfrom(fd_, buffer, size, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0) return std::nullopt;
    // A datagram from a sender that is not IPv4 is skipped, and the next one is read.
    if (from.sin_family != AF_INET) continue;
    return datagram{std::size_t(n), from.sin_addr.s_addr};
  }
}

void shutdownSocket(int fd) {
  // shutdown wakes threads blocked on the descriptor without closing it, so its number cannot be
  // reused under them.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// --- addresses ---------------------------------------------------------------------

std::string ipv4Text(uint32_t address) {
  in_addr in{address};
  char text[INET_ADDRSTRLEN];
  // The result is an empty string when inet_ntop fails; INET_ADDRSTRLEN fits the longest dotted
  // form.
  return ::inet_ntop(AF_INET, &in, text, sizeof text) ? std::string(text) : std::string();
}

bool parseIpv4(std::string_view text, uint32_t& address) {
  std::optional<uint32_t> parsed = parseIpv4Text(text);
  // address is left unchanged when the text does not parse.
  if (!parsed) return false;
  address = *parsed;
  return true;
}

std::optional<uint16_t> parsePort(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be a number from 1 to 65535: "8080" passes, while "0", "65536", "80x" and
  // "" give nullopt.
  if (text.empty() || error != std::errc() || stop != end || value == 0 || value > 65535)
    return std::nullopt;
  return uint16_t(value);
}

}  // namespace zv
