#include "zvc/editor/screensMarkup.h"

#include "htmlview/markup.h"
#include "platform/textConv.h"
#include "zvc/editor/libraryItems.h"

#include <span>

namespace zv {
namespace {

bool passes(const optionList& options, const versionSpec* spec) {
  optionProblems problems;
  return options.validateOptions(spec, problems);
}

bool setAndNotEmpty(const optionList& options, std::string_view key) {
  const std::u16string* value = options.find(key);
  return value && !value->empty();
}

// An item of a context menu; its ids take the monitor's prefix. A command item has the
// id itself, a checkbox item holds a checkbox button of that id.
struct menuItem {
  enum kind { command, commandAfterRule, checkbox };
  const char* id;
  const char* text;
  kind look = command;
  const char* submenu = nullptr;  // the menu the item opens, filled when it opens
};

// The screen menu is shared by the screens: it acts on the screen it was opened on, and
// its checkbox takes that screen's number ("screen_hidden" N) when it opens.
constexpr menuItem screenMenu[] = {
    {"add_connection", "Добавить соединение", menuItem::command, "add_connection2screen"},
    {"connectionVsCorrection_new", "Создать корректирующее соединение"},
    {"screen_new", "Добавить экран", menuItem::commandAfterRule},
    {"screen_remove", "Удалить экран"},
    {"screen_hidden1", "Скрытый экран", menuItem::checkbox},
};
constexpr menuItem connectionMenu[] = {
    {"connectionVsCorrection_edit", "Корректирующие параметры соединения"},
    {"connectionVsCorrection_delete", "Удалить соединение с экрана"},
};
constexpr menuItem sourceMenu[] = {
    {"add_to_screen", "Добавить на экран", menuItem::command, "add_source_connection2screen"},
    {"connections_source_edit", "Редактировать соединение"},
    {"connections_source_copy", "Копировать соединение"},
    {"connections_source_remove", "Удалить соединение"},
    {"connections_source_new", "Создать соединение", menuItem::commandAfterRule},
};
constexpr menuItem sourceListMenu[] = {
    {"connections_source_new", "Создать соединение"},
};

void appendMenu(markup& m, const std::string& p, const char* id, std::span<const menuItem> items) {
  m.open("menu", {{"id", p + id}, {"class", "context"}});
  for (const menuItem& item : items) {
    if (item.look == menuItem::checkbox) {
      m.open("li")
          .element("button", {{"type", "checkbox"}, {"id", p + item.id}}, item.text)
          .close("li");
      continue;
    }
    if (item.look == menuItem::commandAfterRule) m.open("hr");
    m.open("li", {{"id", p + item.id}}).text(item.text);
    if (item.submenu) m.element("menu", {{"id", p + item.submenu}});
    m.close("li");
  }
  m.close("menu");
}

// The save and restore buttons: below the first monitor's screens, beside the second
// monitor's type (they save a change of type when the screens are not shown).
void saveButtons(markup& m, const std::string& p) {
  m.element("button",
            {{"id", p + "save_screens_config"}, {"class", "command"}, attr::flag("disabled")},
            "Сохранить");
  m.element("button",
            {{"id", p + "restore_screens_config"}, {"class", "command"}, attr::flag("disabled")},
            "Восстановить");
}

// The second monitor's type: whether it is connected and whether it extends the first
// monitor's desktop or has screens of its own.
void workplaceType(markup& m, const std::string& p) {
  m.open("div", {{"class", "div_h workplace_type"}});
  m.element("button", {{"type", "checkbox"}, {"id", "check_second_monitor"}},
            "Второй монитор подключен");
  m.element("button",
            {{"type", "radio"},
             {"name", "workplace_type"},
             {"id", "radio_extend_desktop"},
             {"value", "1"},
             attr::flag("checked")},
            "Растянуть рабочий стол первого монитора");
  m.element("button",
            {{"type", "radio"},
             {"name", "workplace_type"},
             {"id", "radio_second_monitor"},
             {"value", "2"}},
            "Свои экраны на втором мониторе");
  m.element("button", {{"id", "apply_type"}, {"class", "command"}}, "Применить");
  saveButtons(m, p);
  m.close("div");
  m.element("div", {{"id", "div_M2_noscreens"}},
            "RDP сессия первого монитора растягивается на второй монитор");
}

// The screens, their buttons, the trash and the connection library of one monitor, and
// their context menus.
void screensBlock(markup& m, const std::string& p, monitor which) {
  m.open("div", {{"class", "div_h panels"}});
  m.open("div", {{"class", "div_col left dstlist"}}).element("label", {}, "Экраны");
  m.element("div", {{"id", p + "screens"}, {"class", "screens"}, attr::flag("dropzone")});
  m.open("div", {{"class", "div_h"}});
  m.element("button", {{"id", p + "add_screen"}, {"class", "command"}}, "Добавить экран");
  if (which == monitor::first) saveButtons(m, p);
  m.close("div").close("div");
  m.open("div", {{"class", "div_col"}, {"id", p + "screens_trash_place"}});
  m.element("label", {}, "Корзина");
  // The first monitor shares the one "trash" with the templates panel: it stands in the
  // panel that is shown (configPanels moves it). The second monitor has its own.
  if (which == monitor::second) m.element("div", {{"id", "M2_trash"}, attr::flag("dropzone")});
  m.close("div");
  m.open("div", {{"class", "div_col sourcelist"}}).element("label", {}, "Библиотека соединений");
  m.element("ul", {{"id", p + "connections"}});
  m.close("div").close("div");

  appendMenu(m, p, "screen_context", screenMenu);
  appendMenu(m, p, "connection_context", connectionMenu);
  appendMenu(m, p, "connections_source_context", sourceMenu);
  appendMenu(m, p, "sourceconnlist_context", sourceListMenu);
}

}  // namespace

std::string_view monitorPrefix(monitor which) {
  return which == monitor::second ? "M2_" : "";
}

std::string screensPanelHtml(monitor which) {
  const std::string p(monitorPrefix(which));
  markup m;
  if (which == monitor::second) {
    workplaceType(m, p);
    m.open("div", {{"id", "M2_panels"}, {"style", "display:none"}});
  }
  screensBlock(m, p, which);
  if (which == monitor::second) m.close("div");
  m.element("popup", {{"id", p + "error_ver"}}, "Параметр несовместим с версией терминала");
  return m.take();
}

std::u16string connectionLabel(const configConnection& c) {
  if (setAndNotEmpty(c.options, "displayName")) return *c.options.find("displayName");
  if (c.link) return c.link->displayName();
  if (!c.name.empty()) return widenAscii(c.name);
  return u"Connection";
}

std::string screenConnectionHtml(const configConnection& c, int screen, int connection,
                                 monitor which, const versionSpec* spec) {
  const std::string p(monitorPrefix(which));
  const std::string id = p + "connectionVsCorrection";
  std::string cls = id;
  const bool fails = (c.link && !passes(*c.link, spec)) || !passes(c.options, spec);
  if (fails) cls += " error_ver";
  // A delayed start is shown whether the connection sets it or its library entry does.
  if (setAndNotEmpty(c.options, "autostart_delay") ||
      (!c.options.contains("autostart_delay") && c.link &&
       setAndNotEmpty(*c.link, "autostart_delay")))
    cls += " timer";
  const optionList& shown = c.options.empty() && c.link ? *c.link : c.options;
  return libraryItemHtml(c.name, connectionLabel(c), shown, cls, id,
                         c.options.empty() ? "connection.png" : "connection_fix.png",
                         {{"screen", screen + 1},
                          {"connection", connection + 1},
                          attr::when(fails, "titleid", p + "error_ver")});
}

std::string screenBlocksHtml(const GUIConfigFile& config, monitor which, const versionSpec* spec) {
  const std::string p(monitorPrefix(which));
  const std::vector<configScreen>& screens = config.screens(which);
  markup m;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const configScreen& screen = screens[i];
    m.open("div", {{"class", p + "screen" + n + (screen.hidden ? " hiddenscreen" : "")},
                   attr::flag("dropzone")});
    m.element("label", {{"class", "caption"}}, "Экран " + n + (screen.hidden ? " (скрытый)" : ""));
    m.open("ul",
           {{"id", p + "connections_list" + n},
            {"class", "dstlist dstlist_ru connectionlist " + p + "connections_list" + n + "_ru"},
            {"screen", n},
            attr::flag("dropzone"),
            {"draggable", "true"}});
    // A screen holding only its placeholder shows an empty list.
    bool onlyPlaceholder = config.screenIsEmpty(int(i), which);
    for (std::size_t j = 0; j < screen.connections.size() && !onlyPlaceholder; ++j)
      m.append(screenConnectionHtml(screen.connections[j], int(i), int(j), which, spec));
    m.close("ul").close("div");
  }
  return m.take();
}

std::string screenMenuHtml(std::size_t screens, monitor which) {
  const std::string id = std::string(monitorPrefix(which)) + "menuScreen";
  markup m;
  for (std::size_t i = 1; i <= screens; ++i) {
    const std::string n = std::to_string(i);
    m.element("li", {{"id", id}, {"screen", n}}, "Экран " + n);
  }
  return m.take();
}

}  // namespace zv
