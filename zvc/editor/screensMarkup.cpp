#include "zvc/editor/screensMarkup.h"

#include "platform/textConv.h"
#include "zvc/editor/libraryItems.h"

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

// Replaces every "{p}" of the text with the monitor's prefix and "{save}" with `save`.
std::string prefixed(std::string_view text, std::string_view prefix, std::string_view save) {
  std::string out;
  out.reserve(text.size() + save.size() + 64);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "{p}") == 0) {
      out += prefix;
      i += 2;
    } else if (text.compare(i, 6, "{save}") == 0) {
      out += save;
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The save and restore buttons: below the first monitor's screens, beside the second
// monitor's type (they save a change of type when the screens are not shown).
constexpr std::string_view saveButtons =
    "<button id=\"{p}save_screens_config\" class=\"command\" disabled>Сохранить</button>"
    "<button id=\"{p}restore_screens_config\" class=\"command\" disabled>Восстановить</button>";

// The panel of one monitor; "{p}" stands for its prefix, "{save}" for the save buttons. The screen
// menu is shared by the screens: it acts on the screen it was opened on, and its checkbox takes
// that screen's number ("screen_hidden" N) when it opens.
constexpr std::string_view screensBlock =
    "<!-- screens --><div class=\"div_h panels\"><div class=\"div_col left dstlist\">"
    "<label>Экраны</label><div id=\"{p}screens\" class=\"screens\" dropzone></div>"
    "<div class=\"div_h\"><button id=\"{p}add_screen\" class=\"command\">Добавить экран</button>"
    "{save}</div></div>"
    "<div class=\"div_col\" id=\"{p}screens_trash_place\"><label>Корзина</label>{trash}</div>"
    "<!-- the library --><div class=\"div_col sourcelist\"><label>Библиотека соединений</label>"
    "<ul id=\"{p}connections\"></ul></div></div>"
    "<menu id=\"{p}screen_context\" class=\"context\">"
    "<li id=\"{p}add_connection\">Добавить соединение<menu id=\"{p}add_connection2screen\">"
    "</menu></li>"
    "<li id=\"{p}connectionVsCorrection_new\">Создать корректирующее соединение</li><hr>"
    "<li id=\"{p}screen_new\">Добавить экран</li>"
    "<li id=\"{p}screen_remove\">Удалить экран</li>"
    "<li><button type=\"checkbox\" id=\"{p}screen_hidden1\">Скрытый экран</button></li></menu>"
    "<menu id=\"{p}connection_context\" class=\"context\">"
    "<li id=\"{p}connectionVsCorrection_edit\">Корректирующие параметры соединения</li>"
    "<li id=\"{p}connectionVsCorrection_delete\">Удалить соединение с экрана</li></menu>"
    "<menu id=\"{p}connections_source_context\" class=\"context\">"
    "<li id=\"{p}add_to_screen\">Добавить на экран<menu id=\"{p}add_source_connection2screen\">"
    "</menu></li>"
    "<li id=\"{p}connections_source_edit\">Редактировать соединение</li>"
    "<li id=\"{p}connections_source_copy\">Копировать соединение</li>"
    "<li id=\"{p}connections_source_remove\">Удалить соединение</li><hr>"
    "<li id=\"{p}connections_source_new\">Создать соединение</li></menu>"
    "<menu id=\"{p}sourceconnlist_context\" class=\"context\">"
    "<li id=\"{p}connections_source_new\">Создать соединение</li></menu>";

constexpr std::string_view workplaceTypeBlock =
    "<!-- workplace type --><div class=\"div_h workplace_type\">"
    "<button type=\"checkbox\" id=\"check_second_monitor\">Второй монитор подключен</button>"
    "<button type=\"radio\" name=\"workplace_type\" id=\"radio_extend_desktop\" value=\"1\" "
    "checked>Растянуть рабочий стол первого монитора</button>"
    "<button type=\"radio\" name=\"workplace_type\" id=\"radio_second_monitor\" value=\"2\">"
    "Свои экраны на втором мониторе</button>"
    "<button id=\"apply_type\" class=\"command\">Применить</button>{save}</div>"
    "<div id=\"div_M2_noscreens\">RDP сессия первого монитора растягивается на второй монитор"
    "</div>";

}  // namespace

std::string_view monitorPrefix(monitor which) {
  return which == monitor::second ? "M2_" : "";
}

std::string screensPanelHtml(monitor which) {
  std::string_view p = monitorPrefix(which);
  std::string html;
  const std::string save = prefixed(saveButtons, p, "");
  if (which == monitor::second) {
    html += prefixed(workplaceTypeBlock, p, save);
    html += "<div id=\"M2_panels\" style=\"display:none\">";
  }
  std::string block = prefixed(screensBlock, p, which == monitor::first ? save : "");
  // The first monitor shares the one "trash" with the templates panel: it stands in the
  // panel that is shown (configPanels moves it). The second monitor has its own.
  const std::string trash = which == monitor::second ? "<div id=\"M2_trash\" dropzone></div>" : "";
  block.replace(block.find("{trash}"), 7, trash);
  html += block;
  if (which == monitor::second) html += "</div>";
  html += "<popup id=\"" + std::string(p) +
          "error_ver\">Параметр несовместим с версией терминала</popup>";
  return html;
}

std::u16string connectionLabel(const configConnection& c) {
  if (setAndNotEmpty(c.options, "displayName")) return *c.options.find("displayName");
  if (c.link) return c.link->displayName();
  if (!c.name.empty()) return widenAscii(c.name);
  return u"Connection";
}

std::string screenConnectionHtml(const configConnection& c, int screen, int connection,
                                 monitor which, const versionSpec* spec) {
  const std::string id = std::string(monitorPrefix(which)) + "connectionVsCorrection";
  std::string cls = id;
  std::string extra = "screen=\"" + std::to_string(screen + 1) + "\" connection=\"" +
                      std::to_string(connection + 1) + "\"";
  if ((c.link && !passes(*c.link, spec)) || !passes(c.options, spec)) {
    cls += " error_ver";
    extra += " titleid=\"" + std::string(monitorPrefix(which)) + "error_ver\"";
  }
  // A delayed start is shown whether the connection sets it or its library entry does.
  if (setAndNotEmpty(c.options, "autostart_delay") ||
      (!c.options.contains("autostart_delay") && c.link &&
       setAndNotEmpty(*c.link, "autostart_delay")))
    cls += " timer";
  const optionList& shown = c.options.empty() && c.link ? *c.link : c.options;
  return libraryItemHtml(c.name, connectionLabel(c), shown, cls, id,
                         c.options.empty() ? "connection.png" : "connection_fix.png", extra);
}

std::string screenBlocksHtml(const GUIConfigFile& config, monitor which, const versionSpec* spec) {
  std::string_view p = monitorPrefix(which);
  const std::vector<configScreen>& screens = config.screens(which);
  std::string html;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const configScreen& screen = screens[i];
    html += "<div class=\"" + std::string(p) + "screen" + n +
            (screen.hidden ? " hiddenscreen" : "") + "\" dropzone><label class=\"caption\">Экран " +
            n + (screen.hidden ? " (скрытый)" : "") + "</label>";
    html += "<ul id=\"" + std::string(p) + "connections_list" + n +
            "\" class=\"dstlist dstlist_ru connectionlist " + std::string(p) + "connections_list" +
            n + "_ru\" screen=\"" + n + "\" dropzone draggable=\"true\">";
    // A screen holding only its placeholder shows an empty list.
    bool onlyPlaceholder = config.screenIsEmpty(int(i), which);
    for (std::size_t j = 0; j < screen.connections.size() && !onlyPlaceholder; ++j)
      html += screenConnectionHtml(screen.connections[j], int(i), int(j), which, spec);
    html += "</ul></div>";
  }
  return html;
}

std::string screenMenuHtml(std::size_t screens, monitor which) {
  std::string html;
  for (std::size_t i = 1; i <= screens; ++i) {
    const std::string n = std::to_string(i);
    html += "<li id=\"" + std::string(monitorPrefix(which)) + "menuScreen\" screen=\"" + n +
            "\">Экран " + n + "</li>";
  }
  return html;
}

}  // namespace zv
