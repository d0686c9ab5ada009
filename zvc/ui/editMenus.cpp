#include "zvc/ui/editMenus.h"

#include "htmlview/dom.h"
#include "htmlview/markup.h"
#include "platform/diagnostics.h"

#include <string>
#include <string_view>

namespace zv {
namespace {

struct menuItem {
  const char* command;  // after the menu's command prefix
  const char* text;
  const char* shortcut;
};

constexpr menuItem editItems[] = {
    {"undo", "Отменить", "Ctrl+Z"},          {"cut", "Вырезать", "Ctrl+X"},
    {"copy", "Копировать", "Ctrl+C"},        {"paste", "Вставить", "Ctrl+V"},
    {"selectall", "Выделить все", "Ctrl+A"},
};

void appendEditMenu(markup& m, std::string_view id, std::string_view prefix) {
  m.open("menu", {{"class", "context"}, {"id", id}});
  for (const menuItem& item : editItems) {
    m.open("li", {{"command", std::string(prefix) + item.command}})
        .text(item.text)
        .element("span", {{"class", "accesskey"}}, item.shortcut)
        .close("li");
  }
  m.close("menu");
}

}  // namespace

std::string editMenusHtml() {
  markup m;
  appendEditMenu(m, "input-edit", "behavior:edit:");
  appendEditMenu(m, "text-edit", "richtext:");
  return m.take();
}

bool addEditMenus(document& doc) {
  elementRef menu = doc.selectFirst("head > menu");
  if (!menu) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  menu->setInnerHtml(editMenusHtml());
  return true;
}

}  // namespace zv
