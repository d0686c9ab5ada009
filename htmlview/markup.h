#pragma once
// The builder of the engine's markup (UTF-8). Every text and attribute value goes in
// escaped (htmlview/escape.h), so that a value from a file, a terminal or the user can
// never open an element or an attribute of its own; markup that another builder made
// is appended whole with `append`. Tag and attribute names are the caller's constants.
//
//   markup m;
//   m.open("option", {{"id", t.id}, {"utilityID", t.number}, attr::flag("selected", chosen)})
//       .text(t.caption)
//       .close("option");
//
// No thread affinity.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zv {

// One attribute of an opening tag: a value (escaped), a number, or a flag written
// without a value; an attribute that is `absent` is left out.
class attr {
 public:
  attr(std::string_view name, std::string_view value) : name_(name), value_(value) {}
  attr(std::string_view name, const char* value) : name_(name), value_(value) {}
  attr(std::string_view name, const std::string& value) : name_(name), value_(value) {}
  attr(std::string_view name, long long number) : name_(name), number_(number), isNumber_(true) {}
  attr(std::string_view name, int number) : attr(name, static_cast<long long>(number)) {}
  attr(std::string_view name, unsigned number) : attr(name, static_cast<long long>(number)) {}
  // `name` alone ("selected", "checked", "disabled") when `on`.
  static attr flag(std::string_view name, bool on = true) {
    attr a(name, std::string_view());
    a.flag_ = true;
    a.present_ = on;
    return a;
  }
  // `name="value"` when `on`, else nothing.
  static attr when(bool on, std::string_view name, std::string_view value) {
    attr a(name, value);
    a.present_ = on;
    return a;
  }

 private:
  friend class markup;
  std::string_view name_;
  std::string_view value_;
  long long number_ = 0;
  bool isNumber_ = false;
  bool flag_ = false;
  bool present_ = true;
};

class markup {
 public:
  markup& open(std::string_view tag, std::initializer_list<attr> attributes = {});
  // The same with attributes gathered at run time.
  markup& open(std::string_view tag, std::span<const attr> attributes);
  markup& close(std::string_view tag);
  // open, text, close.
  markup& element(std::string_view tag, std::initializer_list<attr> attributes,
                  std::string_view text = {});
  markup& text(std::string_view text);
  // Markup made by another builder, or a constant of the caller's.
  markup& append(std::string_view trusted);
  markup& append(const markup& other) { return append(other.html_); }

  const std::string& str() const { return html_; }
  std::string take() { return std::move(html_); }

 private:
  std::string html_;
};

}  // namespace zv
