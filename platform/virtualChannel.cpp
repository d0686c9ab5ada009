/*
 * Implements the two channel back ends and the choice between them. openVirtualChannel reads the
 * environment: a set channel variable leads to openSocketChannel, which connects a SOCK_SEQPACKET
 * socket, checks who serves it and wraps the descriptor in socketChannel. Otherwise, inside an
 * xrdp session, the first library candidate that loads goes to openWithLibrary, which resolves the
 * library functions into an xrdpApi that each xrdpChannel keeps a copy of. Both channel types
 * clear the output vector first, report timeouts and failures as channelRead values, and close on
 * destruction; dynamic xrdp reads pass through takeDynamicPayload.
 */
#include "platform/virtualChannel.h"

#include "platform/diagnostics.h"
#include "platform/sharedLibrary.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zv {
namespace {

// --- the socket back end -------------------------------------------------------------

// Waits for `events` on fd for at most timeoutMs (restarted after a signal with what
// is left); >0 ready, 0 timed out, <0 failed.
int waitFor(int fd, short events, int timeoutMs) {
  using clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a restart after EINTR waits only for what is left: a 3000 ms
  // wait interrupted at 1200 ms polls again for about 1800 ms.
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    pollfd p{fd, events, 0};
    // Clamped at 0 so that a passed deadline polls once without waiting; a negative value would
    // make poll wait without limit.
    const int ready = ::poll(&p, 1, int(std::max<long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    return ready;
  }
}

class socketChannel final : public virtualChannel {
 public:
  explicit socketChannel(int fd) : fd_(fd) {}
  ~socketChannel() override { close(); }

  bool write(std::span<const uint8_t> message) override {
    if (fd_ < 0) return false;
    for (;;) {
      // MSG_DONTWAIT turns a full socket into EAGAIN, which is then waited out with a limit;
      // MSG_NOSIGNAL makes a closed peer an EPIPE failure instead of SIGPIPE.
      const ssize_t sent = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) return std::size_t(sent) == message.size();  // a packet goes whole
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // A peer that stops reading does not hold the console for longer than this.
      if (waitFor(fd_, POLLOUT, virtualChannelWriteMs) <= 0) return false;
    }
  }

  channelRead read(std::vector<uint8_t>& message, int timeoutMs) override {
    message.clear();
    if (fd_ < 0) return channelRead::failed;
    const int ready = waitFor(fd_, POLLIN, timeoutMs);
    if (ready == 0) return channelRead::timeout;
    if (ready < 0) return channelRead::failed;
    // Sized at the limit: a longer packet is still consumed whole, with only its first
    // maxChannelMessage bytes copied, so a refused message does not stay queued.
    message.resize(maxChannelMessage);
    for (;;) {
      // MSG_TRUNC gives a sequenced packet's real length even when it did not fit.
      const ssize_t got = ::recv(fd_, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      // Readiness without data is reported as a timeout rather than a failure.
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        message.clear();
        return channelRead::timeout;
      }
      // On this socket type 0 is the peer's orderly close.
      if (got <= 0) {  // closed by the peer, or broken
        message.clear();
        return channelRead::failed;
      }
      // A 65537-byte packet reports 65537 here although only 65536 bytes were copied; it is
      // refused and logged.
      if (std::size_t(got) > maxChannelMessage) {
        logMessage("Virtual channel message of %zd bytes refused: more than %zu.", got,
                   maxChannelMessage);
        message.clear();
        return channelRead::failed;
      }
      message.resize(std::size_t(got));
      return channelRead::message;
    }
  }

  // Can be called repeatedly; fd_ at -1 makes later reads and writes fail at their first check.
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// --- the xrdp back end ---------------------------------------------------------------

// The functions of xrdp's channel library (xrdpapi.h), resolved by name.
struct xrdpApi {
  // openWithLibrary needs at least one of open and openEx, and all of write, read and close.
  void* (*open)(void* server, unsigned int session, const char* name) = nullptr;
  void* (*openEx)(unsigned int session, const char* name, unsigned int flags) = nullptr;
  int (*write)(void* channel, const char* buffer, unsigned int length,
               unsigned int* written) = nullptr;
  int (*read)(void* channel, unsigned int timeoutMs, char* buffer, unsigned int size,
              unsigned int* got) = nullptr;
  int (*close)(void* channel) = nullptr;
};

constexpr unsigned int currentSession = 0xffffffffu;

template <class F>
void resolve(const sharedLibrary& library, const char* name, F& function) {
  function = reinterpret_cast<F>(library.symbol(name));
}

class xrdpChannel final : public virtualChannel {
 public:
  xrdpChannel(const xrdpApi& api, void* handle, bool dynamic)
      : api_(api), handle_(handle), dynamic_(dynamic) {}
  ~xrdpChannel() override { close(); }

  bool write(std::span<const uint8_t> message) override {
    // The size is checked before it is narrowed to unsigned for the library call.
    if (!handle_ || message.size() > maxChannelMessage) return false;
    unsigned int written = 0;
    return api_.write(handle_, reinterpret_cast<const char*>(message.data()),
                      unsigned(message.size()), &written) != 0 &&
           written == message.size();
  }

  channelRead read(std::vector<uint8_t>& message, int timeoutMs) override {
    message.clear();
    if (!handle_) return channelRead::failed;
    // Dynamic reads get room for the header plus a whole message (8 + 65536 = 65544 bytes); static
    // reads get staticReadLimit bytes.
    std::vector<uint8_t> buffer(dynamic_ ? dynamicHeaderSize + maxChannelMessage : staticReadLimit);
    unsigned int got = 0;
    // A negative timeout becomes 0 here; converted directly, -1 would become a huge wait.
    if (api_.read(handle_, unsigned(std::max(0, timeoutMs)), reinterpret_cast<char*>(buffer.data()),
                  unsigned(buffer.size()), &got) == 0)
      return channelRead::failed;
    // A successful read of zero bytes is the library's timeout.
    if (got == 0) return channelRead::timeout;
    if (got > buffer.size()) {  // the library wrote past what it was given: stop here
      ZV_INTERNAL_ERROR();
      close();
      return channelRead::failed;
    }
    const std::span<const uint8_t> read(buffer.data(), got);
    if (!dynamic_) {
      message.assign(read.begin(), read.end());
      return channelRead::message;
    }
    // A dynamic read of 8 bytes or fewer fails with an internal error.
    return takeDynamicPayload(read, message) ? channelRead::message : channelRead::failed;
  }

  void close() override {
    if (handle_) api_.close(handle_);
    handle_ = nullptr;
  }

 private:
  // A copy, so the channel does not depend on the caller's table.
  xrdpApi api_;
  // Null after close; checked before every library call.
  void* handle_;
  bool dynamic_;
};

// Opens the channel with the library, which is never unloaded: a channel may outlive
// any one caller's idea of it.
std::unique_ptr<virtualChannel> openWithLibrary(sharedLibrary library, const std::string& name) {
  xrdpApi api;
  resolve(library, "WTSVirtualChannelOpen", api.open);
  resolve(library, "WTSVirtualChannelOpenEx", api.openEx);
  resolve(library, "WTSVirtualChannelWrite", api.write);
  resolve(library, "WTSVirtualChannelRead", api.read);
  resolve(library, "WTSVirtualChannelClose", api.close);
  // Kept loaded past this function, since the resolved pointers in every channel point into the
  // library.
  library.keep();
  if ((!api.open && !api.openEx) || !api.write || !api.read || !api.close) {
    // Logged once per process, however many opens meet the same library.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) logMessage("%s lacks the virtual channel functions.", name.c_str());
    return nullptr;
  }
  // A client without the channel (an older terminal, another RDP client) is no fault:
  // the open fails quietly.
  if (api.openEx) {
    // The extended open is preferred whenever the library has it.
    void* handle = api.openEx(currentSession, dynamicChannelName, dynamicChannelFlags);
    return handle ? std::make_unique<xrdpChannel>(api, handle, true) : nullptr;
  }
  void* handle = api.open(nullptr, currentSession, staticChannelName);
  return handle ? std::make_unique<xrdpChannel>(api, handle, false) : nullptr;
}

// The variable's value; empty when it is not set.
std::string_view environment(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

}  // namespace

socklen_t channelSocketAddress(std::string_view address, sockaddr_un& out) {
  // Zeroed first, so the leading zero of an abstract name and the terminator of a path are already
  // in place.
  std::memset(&out, 0, sizeof out);
  out.sun_family = AF_UNIX;
  const bool abstract = address.starts_with('@');
  const std::string_view name = abstract ? address.substr(1) : address;
  // A path needs room for its terminating zero; an abstract name has a zero in front.
  if (name.empty() || name.size() + 1 > sizeof out.sun_path) return 0;
  std::memcpy(out.sun_path + (abstract ? 1 : 0), name.data(), name.size());
  // An abstract name counts exactly its leading zero and its bytes, without a terminator; a path
  // counts its terminator. "@zelvar/vc" gives offset + 1 + 9.
  return socklen_t(offsetof(sockaddr_un, sun_path) +
                   (abstract ? 1 + name.size() : name.size() + 1));
}

std::unique_ptr<virtualChannel> socketChannelFrom(int fd) {
  return std::make_unique<socketChannel>(fd);
}

std::unique_ptr<virtualChannel> openSocketChannel(std::string_view address) {
  sockaddr_un where;
  const socklen_t length = channelSocketAddress(address, where);
  if (length == 0) {
    logMessage("%s names no socket.", virtualChannelVariable);
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    logMessage("%s", errnoText("virtual channel socket", errno).c_str());
    return nullptr;
  }
  // Nobody serving the name is the same as a session without the channel: no line.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&where), length) != 0) {
    ::close(fd);
    return nullptr;
  }
  // A failing or short getsockopt refuses the socket just as a foreign uid does; only root or the
  // console's own effective uid is accepted.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
      (peer.uid != 0 && peer.uid != ::geteuid())) {
    logMessage("Virtual channel socket refused: served by uid %u.", unsigned(peer.uid));
    ::close(fd);
    return nullptr;
  }
  return socketChannelFrom(fd);
}

std::vector<std::string> xrdpLibraryCandidates() {
  // Bare names for dlopen's own search come first, then fixed directories.
  std::vector<std::string> names{"libxrdpapi.so.0", "libxrdpapi.so"};
  // Debian keeps xrdp's own libraries in a directory of their own.
#if defined(__x86_64__)
  names.push_back("/usr/lib/x86_64-linux-gnu/xrdp/libxrdpapi.so.0");
#elif defined(__aarch64__)
  names.push_back("/usr/lib/aarch64-linux-gnu/xrdp/libxrdpapi.so.0");
#endif
  names.push_back("/usr/lib/xrdp/libxrdpapi.so.0");
  names.push_back("/usr/local/lib/xrdp/libxrdpapi.so.0");
  return names;
}

std::unique_ptr<virtualChannel> openXrdpChannel(const std::string& library) {
  sharedLibrary loaded = sharedLibrary::load(library);
  if (!loaded.isLoaded()) return nullptr;
  return openWithLibrary(std::move(loaded), library);
}

std::unique_ptr<virtualChannel> openVirtualChannel() {
  const std::string_view address = environment(virtualChannelVariable);
  if (!address.empty()) return openSocketChannel(address);
  // Without the channel variable and outside xrdp there is no channel, and no line is logged.
  if (environment("XRDP_SESSION").empty()) return nullptr;
  for (const std::string& name : xrdpLibraryCandidates()) {
    sharedLibrary loaded = sharedLibrary::load(name);
    // The first candidate that loads decides; when it lacks the functions, later candidates are
    // not tried.
    if (loaded.isLoaded()) return openWithLibrary(std::move(loaded), name);
  }
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    logMessage("An xrdp session without xrdp's channel library libxrdpapi.");
  return nullptr;
}

// A 12-byte read gives a 4-byte message; exactly 8 bytes gives an internal error and false.
bool takeDynamicPayload(std::span<const uint8_t> read, std::vector<uint8_t>& message) {
  message.clear();
  if (read.size() <= dynamicHeaderSize) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  message.assign(read.begin() + dynamicHeaderSize, read.end());
  return true;
}

}  // namespace zv
