#include "zvc/ui/passwordWidget.h"

#include "htmlview/dom.h"
#include "htmlview/parser.h"

namespace zv {
namespace {

void appendAttribute(std::string& html, std::string_view name, std::string_view value) {
  html += ' ';
  html += name;
  html += "=\"";
  appendEscaped(html, value, true);
  html += '"';
}

}  // namespace

std::string passwordWidgetHtml(const passwordWidgetSpec& spec) {
  std::string html =
      "<div class=\"password_widget\" style=\"display:flex; flex-direction:column;\">"
      "<div style=\"display:flex; align-items:center; background:white; border:1px solid "
      "#a0a0a0;\"><input type=\"password\" maxLength=\"16\"";
  appendAttribute(html, "size", std::to_string(spec.size));
  appendAttribute(html, "id", spec.id);
  appendAttribute(html, "tabindex", std::to_string(spec.tabindex));
  appendAttribute(html, "filter", " ~~");
  appendAttribute(html, "value", spec.value);
  appendAttribute(html, "novalue", spec.placeholder);
  html += "><button";
  appendAttribute(html, "id", spec.showButton);
  appendAttribute(html, "input", spec.id);
  html += " tabindex=\"-1\" class=\"command viewbutton\"></button>";
  if (!spec.enterButton.empty()) {
    html += "<button";
    appendAttribute(html, "id", spec.enterButton);
    html += " tabindex=\"2\" class=\"command enterbutton\"></button>";
  }
  html += "</div></div>";
  return html;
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
