/*
 * Connects to a terminal's log port, reads a signed hello frame, stores what it says about the
 * terminal, then hands the typed, length-prefixed messages that follow to that terminal's log
 * until the stream ends. runCapture finds a missing address through ARP, connects, and publishes
 * the socket so another thread can shut it down. Every path of runCapture reports its end through
 * hooks.ended. exchange holds the wire format: a 4-byte hello prefix, the hello body, then
 * repeated type byte, 32-bit length and payload. logCaptures keeps one capture thread per MAC
 * under lock_ and joins finished threads lazily in reap.
 */
#include "zvc/logs/logCapture.h"

#include "platform/diagnostics.h"
#include "platform/sockets.h"

#include <cstring>
#include <vector>

namespace zv {
namespace {

// Writes into the terminal's log.
struct logLines {
  const captureHooks& hooks;
  const macAddress& mac;
  void operator()(const std::string& text) const {
    if (hooks.terminalLog) hooks.terminalLog(mac, text);
  }
};

// Little-endian: bytes 100, 0, 0, 0 give 100; bytes 0, 0, 0x20, 0x03 give 0x03200000 = 52428800.
uint32_t readU32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

// Receives `length` bytes in pieces, handing each to `take` (empty: the bytes are
// dropped). False when the stream broke.
bool receivePieces(socketStream& stream, uint32_t length,
                   const std::function<void(std::string_view)>& take) {
  // Sized once to the smaller of the message and captureChunk, so a 200000-byte message arrives as
  // 65536, 65536, 65536 and 3392 bytes; a zero-length message reads and hands on nothing.
  std::vector<char> piece(std::min<std::size_t>(length, captureChunk));
  while (length > 0) {
    const std::size_t n = std::min<std::size_t>(length, piece.size());
    if (!stream.recvExact(piece.data(), n)) return false;
    if (take) take(std::string_view(piece.data(), n));
    length -= uint32_t(n);
  }
  return true;
}

// The exchange after the connection; 0 or the line of the error that ended it.
int exchange(socketStream& stream, terminalID& copy, const captureHooks& hooks) {
  const logLines log{hooks, copy.mac};
  stream.setKeepAlive();
  uint8_t prefix[4];
  if (!stream.recvExact(prefix, 4)) return __LINE__;
  const std::optional<uint32_t> length = helloFrameLength(std::span<const uint8_t, 4>(prefix, 4));
  // A refused prefix ends the capture before any body is read, so nothing is stored or reported.
  if (!length) {
    ZV_INTERNAL_ERROR();
    return __LINE__;
  }
  uint8_t body[maxHelloFrameLength];
  if (!stream.recvExact(body, *length)) return __LINE__;
  std::string reason;
  const std::optional<zv5Hello> hello =
      readZV5Hello(std::span<const uint8_t>(body, *length), helloVariant::tcp, hooks.key, &reason);
  if (!hello) {
    // Only a signature failure reaches the terminal's log; every other refusal goes to the
    // program's own log.
    if (reason.starts_with("signature check failed")) log("Signature check failed.");
    logMessage("readZV5Hello failed in line %d.", __LINE__);
    return __LINE__;
  }
  // A hello from another MAC is logged as an address conflict and ends the capture with 0 before
  // anything is stored.
  if (hello->mac != copy.mac) {
    log("ERROR! Seems that IP " + ipv4Text(copy.ip) + " is used by");
    log("ERROR! two terminals:");
    log("ERROR! first " + copy.mac.logText());
    log("ERROR! second " + hello->mac.logText());
    return 0;
  }
  terminalID stored(copy.mac);
  stored.loadIdentity();
  if (hello->isSigned) copy.runsProduct = true;
  // The log stream carries no address of its own: the one connected to stays.
  mergeHello(copy, *hello, copy.ip, hooks.dhcpQuery);
  if (!copy.storeIdentity(true, stored)) ZV_INTERNAL_ERROR();
  if (hooks.terminalChanged) hooks.terminalChanged(copy.mac);

  // Each message is a type byte, a 4-byte length and the payload. A stream that closes before a
  // type byte is the normal end; a break inside a message is an internal error.
  for (;;) {
    uint8_t type = 0;
    if (!stream.recvExact(&type, 1)) {
      log("[zvc.exe] Соединение закрыто.");
      return 0;
    }
    uint8_t lengthBytes[4];
    if (!stream.recvExact(lengthBytes, 4)) {
      ZV_INTERNAL_ERROR();
      return __LINE__;
    }
    const uint32_t n = readU32(lengthBytes);
    if (n > maxLogMessageLength) {
      ZV_INTERNAL_ERROR();
      return __LINE__;
    }
    // Left empty for an unknown type: receivePieces still reads that payload, keeping the stream
    // in step, but drops the bytes.
    std::function<void(std::string_view)> take;
    if (type == logTextMessage) {
      take = [&](std::string_view text) {
        if (hooks.terminalLog) hooks.terminalLog(copy.mac, text);
      };
    } else {
      log(formatText("Unsupported ZVC message %d.", int(type)));
    }
    if (!receivePieces(stream, n, take)) {
      ZV_INTERNAL_ERROR();
      return __LINE__;
    }
  }
}

}  // namespace

int runCapture(terminalID copy, const captureHooks& hooks, std::atomic<int>* socketFd) {
  const logLines log{hooks, copy.mac};
  int error = 0;
  if (copy.ip == 0) {
    const std::optional<uint32_t> found =
        hooks.arp ? findAddressByMac(copy.mac, hooks.arp) : std::nullopt;
    if (!found) {
      log("[zvc.exe] Невозможно определить IP по МАКу терминала.");
      if (hooks.ended) hooks.ended(copy.mac);
      return 0;
    }
    copy.ip = *found;
    copy.storeIdentity(true);
  }
  socketStream stream;
  if (!stream.tcpConnect(copy.ip, hooks.port)) {
    log("[zvc.exe] Не удалось подключиться к " + ipv4Text(copy.ip) + ":779.");
  } else {
    // Published while connected so another thread can shut it down to end a blocked read. It is
    // reset to -1 before close.
    if (socketFd) socketFd->store(stream.handle());
    error = exchange(stream, copy, hooks);
    if (socketFd) socketFd->store(-1);
    stream.close();
    if (error != 0) log(formatText("Internal logging error at line %d.", error));
  }
  if (hooks.ended) hooks.ended(copy.mac);
  return error;
}

// --- logCaptures -----------------------------------------------------------------------

logCaptures::~logCaptures() {
  // The map is moved out under the lock and the threads are joined outside it, so no join waits
  // with lock_ held.
  std::map<macAddress, std::unique_ptr<capture>> all;
  {
    std::lock_guard guard(lock_);
    all.swap(running_);
  }
  for (auto& [mac, c] : all) {
    const int fd = c->socket.load();
    shutdownSocket(fd);
  }
  for (auto& [mac, c] : all)
    if (c->thread.joinable()) c->thread.join();
}

// Called with lock_ held. done is the thread's last step, so these joins do not wait on a running
// capture.
void logCaptures::reap() {
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->second->done.load()) {
      it->second->thread.join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

bool logCaptures::running(const macAddress& mac) {
  std::lock_guard guard(lock_);
  reap();
  return running_.count(mac) != 0;
}

bool logCaptures::start(const terminalID& terminal) {
  std::lock_guard guard(lock_);
  reap();
  if (running_.count(terminal.mac)) return false;
  auto c = std::make_unique<capture>();
  capture* raw = c.get();
  try {
    // The capture stays at one heap address when its unique_ptr moves into running_, so raw stays
    // usable by the thread.
    c->thread = std::thread([this, raw, copy = terminal] {
      runCapture(copy, hooks_, &raw->socket);
      raw->done = true;
    });
  } catch (const std::system_error&) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  running_.emplace(terminal.mac, std::move(c));
  return true;
}

}  // namespace zv
