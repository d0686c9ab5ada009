#include "zvc/shell/mainFrame.h"

#include "htmlview/dom.h"
#include "htmlview/markup.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "zvc/register/terminalsList.h"
#include "zvc/register/versions.h"

namespace zv {
namespace {

struct fontFace {
  const char* family;
  const char* file;
};

constexpr fontFace fontFaces[] = {
    {"Source Code Pro 4 Zelvar", "SourceCodePro-Regular.ttf"},
    {"Source Code Pro Bold 4 Zelvar", "SourceCodePro-Bold.ttf"},
    {"fontello", "fontello.ttf"},
};

struct tooltip {
  const char* id;
  const char* text;
};

// The mode buttons' and the column menu's tooltips; the list's icons bring their own.
constexpr tooltip tooltips[] = {
    {"terminals-details", "Настройка терминалов"},
    {"tools-details", "Утилиты"},
    {"menu_details", "Настройка колонок"},
    {"BOOT_USB-details", "Загрузочный USB диск для x86 и x64 (UEFI)"},
    {"BOOT_pi-details", "Загрузочная SD карта для Raspberry Pi"},
};

void appendModeButton(markup& m, std::string_view name, bool current) {
  std::string image = std::string(name) + ".png";
  std::string details = std::string(name) + "-details";
  m.open("button", {{"id", name}, {"class", current ? "currentmode" : "mainbutton"}});
  m.open("img", {{"src", image}, {"titleid", details}}).close("button");
}

void appendTabs(markup& m, const mainFrameChoices& choices) {
  // The strip takes the focus when a tab is clicked, so the tabs' keys reach it.
  m.open("div", {{"id", "main_tabs"}, {"class", "tabs"}});
  m.open("div", {{"class", "strip"}, {"tabindex", 0}});
  for (const mainPanel& p : mainPanels) {
    m.element("div",
              {{"panel", p.name},
               attr::flag("selected", p.selected),
               attr::when(p.hidden, "style", "display:none")},
              p.tab);
  }
  m.close("div");
  for (const mainPanel& p : mainPanels)
    m.element("div", {{"name", p.name}, {"id", p.name}, attr::flag("selected", p.selected)});
  m.open("div", {{"class", "version_row"}}).text("Версия: ").append(choices.versionSelect);
  m.close("div").close("div");
}

}  // namespace

std::string mainDocumentHtml(const std::string& skinDirectory) {
  std::string html = "<html>\n<head>\n<style>\n";
  for (const fontFace& f : fontFaces) {
    html += "@font-face { font-family: \"";
    html += f.family;
    html += "\"; src: url(";
    html += f.file;
    html += "); }\n";
  }
  for (const char* sheet : mainStyleSheets) {
    if (std::optional<std::string> css = readFileBytes(skinDirectory + sheet)) {
      html += *css;
      if (!css->empty() && css->back() != '\n') html += '\n';
    }
  }
  html += "</style>\n<menu></menu>\n</head>\n<body>\n</body>\n</html>\n";
  return html;
}

void bootMediaButtons(const installedVersions& versions, mainFrameChoices& choices) {
  choices.usbButton = false;
  choices.piButton = false;
  for (const versionEntry& v : versions.entries()) {
    if (v.kind == versionKind::pcAndPi || v.kind == versionKind::pcOnly) choices.usbButton = true;
    if (v.kind == versionKind::pcAndPi || v.kind == versionKind::piOnly) choices.piButton = true;
  }
}

std::string mainFrameHtml(const mainFrameChoices& choices) {
  bool terminals = choices.mode == consoleMode::terminals;
  markup m;
  m.open("div", {{"id", "col_table"}}).open("div", {{"class", "modebuttons"}});
  appendModeButton(m, "terminals", terminals);
  appendModeButton(m, "tools", !terminals);
  if (choices.usbButton) appendModeButton(m, "BOOT_USB", false);
  if (choices.piButton) appendModeButton(m, "BOOT_pi", false);
  m.close("div");
  if (terminals) {
    m.open("div", {{"class", "div_h"}});
    m.open("button", {{"id", "menu_terminals"},
                      {"type", "menu"},
                      {"title", "Настройка колонок"},
                      {"titleid", "menu_details"}});
    m.text("$").element("menu", {{"class", "checkmenu"}}).close("button");
    m.element("div", {{"id", "ver_caption"}}).close("div");
    m.element("widget", {{"id", "terminals_widget"}, {"type", "select"}});
    m.open("div", {{"class", "div_h"}});
    m.element("button", {{"id", "add_terminal"}}, "Добавить");
    m.element("button", {{"id", "find_terminal"}}, "Найти").close("div");
    m.append(listContextMenuHtml());
  } else {
    m.element("widget", {{"id", "utility_widget"}, {"type", "select"}});
  }
  m.close("div");
  if (terminals) {
    appendTabs(m, choices);
  } else {
    m.element("div", {{"id", "utility_fill"}});
  }
  for (const tooltip& t : tooltips) m.element("popup", {{"id", t.id}}, t.text);
  m.append(listTooltipsHtml());
  return m.take();
}

}  // namespace zv
