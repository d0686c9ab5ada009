#include "zvc/ui/passwordWidget.h"

#include "htmlview/dom.h"
#include "htmlview/markup.h"

namespace zv {
std::string passwordWidgetHtml(const passwordWidgetSpec& spec) {
  markup m;
  m.open("div", {{"class", "password_widget"}, {"style", "display:flex; flex-direction:column;"}});
  m.open(
      "div",
      {{"style", "display:flex; align-items:center; background:white; border:1px solid #a0a0a0;"}});
  m.open("input", {{"type", "password"},
                   {"maxLength", unsigned(passwordInputLimit)},
                   {"size", spec.size},
                   {"id", spec.id},
                   {"tabindex", spec.tabindex},
                   {"filter", " ~~"},
                   {"value", spec.value},
                   {"novalue", spec.placeholder}});
  m.element("button", {{"id", spec.showButton},
                       {"input", spec.id},
                       {"tabindex", -1},
                       {"class", "command viewbutton"}});
  if (!spec.enterButton.empty())
    m.element("button",
              {{"id", spec.enterButton}, {"tabindex", 2}, {"class", "command enterbutton"}});
  m.close("div").close("div");
  return m.take();
}

bool togglePasswordInput(document& doc, const element& button) {
  std::optional<std::string_view> name = button.attribute("input");
  elementRef input = name ? doc.byId(*name) : elementRef();
  if (!input) return false;
  bool shown = input->attribute("type") == "text";
  input->setAttribute("type", shown ? "password" : "text");
  input->focus();
  return true;
}

std::string passwordInputText(const element& input) {
  std::string text;
  for (char c : input.value()) {
    if (c >= ' ' && c <= '~' && text.size() < passwordInputLimit) text += c;
  }
  return text;
}

}  // namespace zv
