/*
 * Plays the terminal's side of the virtual channel for tests. The constructor binds and listens on
 * a SOCK_SEQPACKET Unix socket, run() accepts connections one at a time, and serve() takes each
 * through the script's fixed exchange, which terminalScript builds from hello fields. start()
 * creates the stop pipe before its thread runs run(); the destructor writes to that pipe, joins
 * the thread, then closes the descriptors and removes a socket file.
 */
#include "tools/vchannelPeer.h"

#include "platform/diagnostics.h"
#include "platform/virtualChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zv {
namespace {

using bytes = std::vector<uint8_t>;

// How long the peer waits for the console at each step.
constexpr int peerWaitMs = 5000;

// Each character becomes one byte, with no length or terminator added, so a piece goes out as
// exactly its text.
bytes textMessage(std::string_view text) {
  return bytes(text.begin(), text.end());
}

}  // namespace

// The reserve counts the lead byte, six MAC bytes and '#': with version "1.2" the message is
// eleven bytes, 0x0A, the MAC, '1', '.', '2', '#'.
bytes identityMessage(const macAddress& mac, std::string_view version) {
  bytes message;
  message.reserve(8 + version.size());
  message.push_back(0x0A);
  for (uint8_t b : mac.bytes) message.push_back(b);
  for (char c : version) message.push_back(uint8_t(c));
  message.push_back('#');
  return message;
}

vchannelScript terminalScript(const helloFields& fields, const signingKey* key,
                              std::vector<std::string> settings, std::vector<std::string> log) {
  vchannelScript script;
  script.identity.push_back(identityMessage(fields.mac, fields.version));
  script.settings = std::move(settings);
  const bytes frame = writeHelloFrame(fields, key);
  script.hello.assign(frame.begin() + 4, frame.end());  // the body, without its length
  script.log = std::move(log);
  return script;
}

vchannelPeer::vchannelPeer(const std::string& address, vchannelScript script)
    : script_(std::move(script)) {
  sockaddr_un where;
  const socklen_t length = channelSocketAddress(address, where);
  if (length == 0) {
    error_ = "bad socket name " + address;
    return;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
      ::listen(fd, 4) != 0) {
    error_ = errnoText(("listen on " + address).c_str(), errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  listenFd_ = fd;
  // An abstract name ('@') has no file, so only a path is kept for the destructor to unlink.
  if (!address.starts_with('@')) path_ = address;
}

vchannelPeer::~vchannelPeer() {
  // The byte makes run()'s poll report the stop descriptor, so the thread returns and join() does
  // not block; the pipe is closed only after the join because the thread still polls its read end.
  if (thread_.joinable()) {
    const char byte = 1;
    (void)!::write(stopPipe_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

void vchannelPeer::start() {
  if (!listening() || thread_.joinable() || ::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { run(stopPipe_[0]); });
}

void vchannelPeer::run(int stopFd) {
  for (;;) {
    pollfd waits[2] = {{listenFd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop descriptor is checked before accept4, so a connection waiting alongside a stop
    // request is not served.
    if (waits[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) serve(fd);
  }
}

void vchannelPeer::serve(int fd) {
  std::unique_ptr<virtualChannel> channel = socketChannelFrom(fd);
  bytes message;
  if (channel->read(message, peerWaitMs) != channelRead::message ||
      message != bytes{0x09, 0x00, 0x00, 0x00})
    return;
  ++identityRequests_;
  for (const bytes& identity : script_.identity)
    if (!channel->write(identity)) return;
  for (const std::string& piece : script_.settings)
    if (!channel->write(textMessage(piece))) return;
  if (!channel->write(bytes{0x0B, 0x00})) return;

  // Asked for the log, or the console closes (an older version is never asked).
  if (channel->read(message, peerWaitMs) != channelRead::message || message != bytes{0xBE}) return;
  ++logRequests_;
  // A logAnswer other than 0xEB is still sent, and then the connection ends, so a script can play
  // a terminal that refuses the log.
  if (!channel->write(bytes{script_.logAnswer}) || script_.logAnswer != 0xEB) return;
  if (!channel->write(script_.hello)) return;
  for (const std::string& piece : script_.log)
    if (!channel->write(textMessage(piece))) return;
  if (!channel->write(bytes{0x00})) return;
  channel->read(message, peerWaitMs);  // until the console closes
}

}  // namespace zv
