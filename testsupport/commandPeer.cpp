/*
 * Stands in for a terminal's command port in tests. The constructor binds a listening socket to a
 * loopback address on a port the kernel picks. answer() hands one conversation to a background
 * task, and request() collects what that task read. The task gets a copy of the listening
 * descriptor, so the destructor waits for any task still pending before it closes the descriptor.
 */
#include "testsupport/commandPeer.h"

#include "platform/ipv4.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace zv::test {

commandPeer::commandPeer(const char* ip) {
  uint32_t address = parseIpv4Text(ip).value_or(0);
  if ((ntohl(address) >> 24) != 127) return;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose; getsockname then reads the chosen port back into `at`.
  sockaddr_in at{AF_INET, 0, {address}, {}};
  socklen_t size = sizeof at;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(at.sin_port);
}

commandPeer::~commandPeer() {
  if (served_.valid()) served_.wait();
  if (fd_ >= 0) ::close(fd_);
}

void commandPeer::answer(std::optional<std::string> reply, int acceptMs) {
  served_ = std::async(std::launch::async, [fd = fd_, reply = std::move(reply), acceptMs] {
    pollfd entry{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&entry, 1, acceptMs) != 1) return std::optional<std::string>();
    int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return std::optional<std::string>();
    std::string got;
    char buffer[1024];
    // Reading stops after the fourth zero byte, when the peer closes, or after two seconds of
    // silence.
    while (std::count(got.begin(), got.end(), '\0') < 4) {
      pollfd in{peer, POLLIN, 0};
      if (::poll(&in, 1, 2000) != 1) break;
      long n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    // A nullopt reply closes without a word; MSG_NOSIGNAL keeps a peer that already hung up from
    // raising SIGPIPE.
    if (reply) (void)!::send(peer, reply->data(), reply->size(), MSG_NOSIGNAL);
    ::close(peer);
    return std::optional<std::string>(got);
  });
}

std::optional<std::string> commandPeer::request() {
  // get() invalidates the future, so a second call without a new answer() yields nullopt.
  return served_.valid() ? served_.get() : std::nullopt;
}

}  // namespace zv::test
