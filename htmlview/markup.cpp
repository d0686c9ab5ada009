#include "htmlview/markup.h"

#include "htmlview/escape.h"

namespace zv {

markup& markup::open(std::string_view tag, std::initializer_list<attr> attributes) {
  return open(tag, std::span<const attr>(attributes.begin(), attributes.size()));
}

markup& markup::open(std::string_view tag, std::span<const attr> attributes) {
  html_ += '<';
  html_ += tag;
  for (const attr& a : attributes) {
    if (!a.present_) continue;
    html_ += ' ';
    html_ += a.name_;
    if (a.flag_) continue;
    html_ += "=\"";
    if (a.isNumber_) {
      html_ += std::to_string(a.number_);
    } else {
      appendEscaped(html_, a.value_, true);
    }
    html_ += '"';
  }
  html_ += '>';
  return *this;
}

markup& markup::close(std::string_view tag) {
  html_ += "</";
  html_ += tag;
  html_ += '>';
  return *this;
}

markup& markup::element(std::string_view tag, std::initializer_list<attr> attributes,
                        std::string_view text) {
  return open(tag, attributes).text(text).close(tag);
}

markup& markup::text(std::string_view text) {
  appendEscaped(html_, text, false);
  return *this;
}

markup& markup::append(std::string_view trusted) {
  html_ += trusted;
  return *this;
}

}  // namespace zv
