#pragma once
// The one escape of text for the engine's markup: & < > always, and " where the text
// stands in a quoted attribute value. Header-only, so that the option libraries, which
// link nothing of the console, escape the same way. No thread affinity.

#include <string>
#include <string_view>

namespace zv {
namespace escapeDetail {

template <class Char>
void append(std::basic_string<Char>& out, std::basic_string_view<Char> text, bool attribute) {
  for (Char c : text) {
    switch (c) {
      case Char('&'):
        out.append({Char('&'), Char('a'), Char('m'), Char('p'), Char(';')});
        break;
      case Char('<'):
        out.append({Char('&'), Char('l'), Char('t'), Char(';')});
        break;
      case Char('>'):
        out.append({Char('&'), Char('g'), Char('t'), Char(';')});
        break;
      case Char('"'):
        if (attribute) {
          out.append({Char('&'), Char('q'), Char('u'), Char('o'), Char('t'), Char(';')});
          break;
        }
        [[fallthrough]];
      default:
        out.push_back(c);
    }
  }
}

}  // namespace escapeDetail

// Appends `text` escaped; `attribute`: it goes between the quotes of an attribute value.
inline void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  escapeDetail::append(out, text, attribute);
}
inline void appendEscaped(std::u16string& out, std::u16string_view text, bool attribute) {
  escapeDetail::append(out, text, attribute);
}

// The same as a new string, fit for an element's text and an attribute value alike.
inline std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, true);
  return out;
}
inline std::u16string escaped(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  appendEscaped(out, text, true);
  return out;
}

}  // namespace zv
