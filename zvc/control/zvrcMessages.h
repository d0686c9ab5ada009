#pragma once
// The pipe protocol between the console and the remote-control viewer `zvrc`.
//
// The viewer's standard output carries messages that start with a type byte:
//
//   1, N, N bytes   a text line for the terminal's log (N from 0 to 255)
//   2               the terminal asks for the remote-control password
//   3               the terminal accepted the password
//   4               the terminal rejected the password
//   any other byte  ignored
//
// The console answers on the viewer's standard input: "*", the 32 digest characters
// and a 0 byte (the password), or a single 0 byte (no password comes; the session is
// over).
//
// What the viewer writes is taken as hostile: any bytes, split anywhere, in any
// amount. The parser keeps at most one line (255 bytes) and hands each message on as
// soon as it is complete.
//
// Thread safety: a parser belongs to one thread (the session's reader); the functions
// are pure.

#include "common/aes_encrypt.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zv {

enum class viewerMessageType : uint8_t {
  text = 1,
  passwordRequest = 2,
  accepted = 3,
  rejected = 4,
};

struct viewerMessage {
  viewerMessageType type = viewerMessageType::text;
  std::string text;  // the raw bytes of a text line
};

class viewerMessageParser {
 public:
  // Called for each complete message; false stops the parsing of the rest of the
  // bytes given (the reader is ending).
  using sink = std::function<bool(viewerMessage&&)>;

  // Parses the bytes that came; a message split across calls is completed by later
  // calls. False when the sink stopped it.
  bool feed(std::span<const unsigned char> bytes, const sink& out);

 private:
  enum class state { type, length, text };
  state state_ = state::type;
  std::size_t wanted_ = 0;
  std::string line_;
};

// The bytes that answer a password request: "*", the digest's 32 characters, a 0 byte.
std::string passwordAnswer(const digestText& digest);
// The single 0 byte that tells the viewer no password comes and the session is over.
inline constexpr std::string_view sessionOverByte{"\0", 1};

// A viewer's text line as a log line: cut at its first 0 byte, invalid UTF-8 replaced
// with U+FFFD, control characters with spaces, trailing blanks dropped.
std::string viewerLogText(std::string_view raw);

}  // namespace zv
