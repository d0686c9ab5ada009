#pragma once
// The remote-desktop virtual channel of the session the console runs in: the terminal
// that opened the session talks to the console through it, one message at a time.
//
// Two back ends stand behind one narrow interface (write one message, read one message
// with a time limit, close):
//
// - A Unix socket named by ZELVAR_VCHANNEL, a file-system path or, with a leading '@',
//   an abstract name. The socket is SOCK_SEQPACKET, so message boundaries are kept; the
//   console connects as the client and only talks to a server run by root or by its own
//   user. When the variable is set it is the channel, whatever else the host offers.
// - Inside an xrdp session (XRDP_SESSION set), xrdp's channel library libxrdpapi,
//   loaded with dlopen and never linked. When it offers the extended open function the
//   dynamic channel "ZVDVC" is opened (dynamic, no compression: flags 0x9) and every
//   read carries an 8-byte channel header in front of the data, which is taken off; a
//   read of fewer than 9 bytes is an internal error. Otherwise the static channel "ZVVC"
//   is opened and reads are taken as they are (at most 1600 bytes).
//
// On a plain host there is no channel and opening gives null without a line.
//
// Everything read is hostile: a message is at most maxChannelMessage bytes (a longer
// one fails the read with a line in the diagnostic log), reads never wait longer than
// they are told and writes give up after virtualChannelWriteMs.
//
// Thread safety: a channel is used by the one thread that opened it. The library is
// loaded once per process (safe from any thread) and never unloaded.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

inline constexpr const char* virtualChannelVariable = "ZELVAR_VCHANNEL";
inline constexpr const char* dynamicChannelName = "ZVDVC";
inline constexpr const char* staticChannelName = "ZVVC";
inline constexpr unsigned dynamicChannelFlags = 0x9;  // dynamic, no compression
inline constexpr std::size_t dynamicHeaderSize = 8;
inline constexpr std::size_t staticReadLimit = 1600;
// The largest message the console takes in from the channel.
inline constexpr std::size_t maxChannelMessage = 65536;
// How long the console waits for a message by default, and at most for a write.
inline constexpr int virtualChannelReadMs = 3000;
inline constexpr int virtualChannelWriteMs = 3000;

enum class channelRead {
  message,  // `message` holds one message (possibly empty on the xrdp channel)
  timeout,  // nothing came within the time
  failed,   // the channel broke or the message was refused (a line says why)
};

class virtualChannel {
 public:
  virtual ~virtualChannel() = default;
  // Sends one message whole; false when it could not be sent.
  virtual bool write(std::span<const uint8_t> message) = 0;
  // Waits at most timeoutMs for one message.
  virtual channelRead read(std::vector<uint8_t>& message, int timeoutMs) = 0;
  // Closes the channel; later reads and writes fail. The destructor closes too.
  virtual void close() = 0;
};

// The channel of this session: the ZELVAR_VCHANNEL socket when the variable is set,
// else xrdp's channel inside an xrdp session, else none. Null when there is none (no
// line) or it cannot be opened (a line in the diagnostic log).
std::unique_ptr<virtualChannel> openVirtualChannel();

// The socket back end: connects to `address` (a path, or '@' and an abstract name).
std::unique_ptr<virtualChannel> openSocketChannel(std::string_view address);
// A connected SOCK_SEQPACKET socket as a channel (the channel owns it): the serving
// side of tests and of simulated terminals.
std::unique_ptr<virtualChannel> socketChannelFrom(int fd);
// Fills the socket address of `address` (path or '@' + abstract name); 0 when the name
// is empty or too long.
socklen_t channelSocketAddress(std::string_view address, sockaddr_un& out);

// The xrdp back end with the library at `library` (a name dlopen looks up, or a path).
std::unique_ptr<virtualChannel> openXrdpChannel(const std::string& library);
// The names under which xrdp's channel library is looked for, in order.
std::vector<std::string> xrdpLibraryCandidates();

// The data of a dynamic-channel read: what follows the 8-byte header. An internal
// error and false when the read holds fewer than 9 bytes.
bool takeDynamicPayload(std::span<const uint8_t> read, std::vector<uint8_t>& message);

}  // namespace zv
