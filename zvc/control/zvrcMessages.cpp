/*
 * Turns the viewer's raw output into messages with a three-state machine whose state survives
 * between feed calls, and builds the password answer and the cleaned log line.
 */
#include "zvc/control/zvrcMessages.h"

#include "platform/textConv.h"

namespace zv {

// Each loop pass takes at least one byte. The completion check after the switch also runs right
// after a length byte, so a type 1 followed by length 0 gives an empty line at once.
bool viewerMessageParser::feed(std::span<const unsigned char> bytes, const sink& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    switch (state_) {
      case state::type: {
        unsigned char type = bytes[i++];
        if (type == uint8_t(viewerMessageType::text)) {
          state_ = state::length;
        } else if (type >= uint8_t(viewerMessageType::passwordRequest) &&
                   type <= uint8_t(viewerMessageType::rejected)) {
          if (!out(viewerMessage{viewerMessageType(type), {}})) return false;
        }
        break;
      }
      case state::length:
        // One byte, so a line never exceeds 255; clearing drops nothing useful, since a finished
        // line was already moved out.
        wanted_ = bytes[i++];
        line_.clear();
        state_ = state::text;
        break;
      case state::text: {
        // Takes only what the line still lacks: with 5 wanted, 2 held and 10 bytes left, 3 are
        // taken and the other 7 start the next message.
        std::size_t take = std::min(wanted_ - line_.size(), bytes.size() - i);
        line_.append(reinterpret_cast<const char*>(bytes.data() + i), take);
        i += take;
        break;
      }
    }
    if (state_ == state::text && line_.size() == wanted_) {
      state_ = state::type;
      viewerMessage line{viewerMessageType::text, std::move(line_)};
      line_.clear();
      // The state is already back at type, so a later feed starts cleanly even though the rest of
      // these bytes is left unparsed.
      if (!out(std::move(line))) return false;
    }
  }
  return true;
}

std::string passwordAnswer(const digestText& digest) {
  std::string answer = "*";
  answer.append(digest.chars.data(), digestLength);
  answer.push_back('\0');
  return answer;
}

std::string viewerLogText(std::string_view raw) {
  raw = raw.substr(0, raw.find('\0'));
  std::u16string text = fromUtf8(raw);
  for (char16_t& c : text)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = u' ';
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return toUtf8(text);
}

}  // namespace zv
