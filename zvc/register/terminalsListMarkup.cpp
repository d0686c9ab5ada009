/*
 * Builds the markup of the terminals list as strings: each row's `option` and its content, the
 * settings menu, the context menu and the tooltips, plus the lookups the list uses to read the
 * menu back. Three tables (filters, columns, sorts) drive both sides: settingsMenuHtml renders
 * them, and columnFlag, filterPredicate, sortColumnShown, firstShownSortColumn and filterCaption
 * search the same tables. Row content follows the column flags of userSettings, and markSortColumn
 * later moves the sortProperty mark inside rows already built, without rebuilding them. utcDay and
 * lastSeenLabel turn seconds into the day text of the last-seen cell.
 */
#include "zvc/register/terminalsListMarkup.h"

#include "htmlview/escape.h"
#include "platform/textConv.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <vector>

namespace zv {
namespace {

constexpr const char* nbsp2 = "&nbsp;&nbsp;";

// Single-byte identity texts: ASCII as is, anything else as '?' so that the markup
// stays valid UTF-8.
std::string fromSingleByte(std::string_view text) {
  // Only bytes are replaced, so the length stays the same: "ab\xE9" becomes "ab?".
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return out;
}

// The name serves as both the name attribute and the class of an item; sortColumn is compared with
// settings.sortColumn to decide the " sortProperty" mark.
struct textItem {
  const char* name;
  int sortColumn;
};

constexpr textItem macItem{"MAC_item", sortByMac};
constexpr textItem ipItem{"IP_item", sortByIp};
constexpr textItem hostItem{"host_item", sortByHost};
constexpr textItem commentItem{"comment_item", sortByComment};
constexpr textItem lastLoginItem{"lastlogin_item", sortByLastLogin};
// The version item is never marked: appendItem always gets false for it, and markItems does not
// look for it.
constexpr textItem versionItem{"version_item", 0};

// The text goes in unescaped, so callers escape it first. The class is either the name alone or
// the name plus " sortProperty", the exact two forms hasItemClass accepts.
void appendItem(std::string& out, const textItem& item, bool sortProperty, std::string_view text) {
  out += "<div name=\"";
  out += item.name;
  out += "\" class=\"";
  out += item.name;
  if (sortProperty) out += " sortProperty";
  out += "\">";
  out += text;
  out += "</div>";
}

// The src part of the platform icon.
const char* platformIcon(const terminal& t) {
  // Boot media and groups are checked before the platform, so a pseudo-terminal always gets its
  // own icon. The string opens and closes the src value; the caller appends the '>'.
  if (t.mac.isBootCd()) return "\"cdrom.png\" title=\"cdrom\" titleid=\"cdrom\"";
  if (t.mac.isBootUsb()) return "\"usb.png\" title=\"usb\" titleid=\"usb\"";
  if (t.mac.groupNumber() != 0) return "\"group.png\" title=\"group\" titleid=\"group\"";
  switch (t.platform) {
    case platformX86:
      return "\"x86.png\" title=\"X86\" titleid=\"X86\"";
    case platformUefi:
      return "\"uefi.png\" title=\"uefi\" titleid=\"uefi\"";
    case platformPi2B:
      return "\"pi.png\" title=\"pi\" titleid=\"pi\"";
    case platformPi64bit:
      return "\"pi_64.png\" title=\"pi_64\" titleid=\"pi_64\"";
    case platformWindows:
      return "\"windows.png\" title=\"win\" titleid=\"win\"";
    default:
      // The default icon has no titleid, so it shows no tooltip.
      return "\"terminal_for_list.png\"";
  }
}

// A status of 1 means a configuration, 2 a broken one, and anything else none. filterConfigured
// also counts only 1.
const char* configIcon(int status) {
  switch (status) {
    case 1:
      return "\"config.png\" title=\"config\" titleid=\"config\"";
    case 2:
      return "\"config_broken.png\" title=\"config broken\" titleid=\"config_broken\"";
    default:
      return "\"config_none.png\" title=\"no config\" titleid=\"noconfig\"";
  }
}

std::string dottedIp(uint32_t ip) {
  uint32_t h = ntohl(ip);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF,
                h & 0xFF);
  return text;
}

struct filterRow {
  int value;
  const char* optionText;
  const char* caption;
  bool (*passes)(const terminal&);
};
// Every filter except filterAll drops hidden terminals, so "all, hidden too" is the only one that
// lists them.
constexpr filterRow filters[] = {
    {filterUnhidden, "Все кроме скрытых", "все", [](const terminal& t) { return !t.hidden; }},
    {filterProduct, "Только Zelvar", "только Zelvar",
     [](const terminal& t) { return !t.hidden && t.runsProduct; }},
    {filterConfigured, "Только настроенные Zelvar (с конфигом)", "только с конфигурацией",
     [](const terminal& t) { return !t.hidden && configStatus(t) == 1; }},
    {filterAll, "Все, в том числе скрытые", "все, включая скрытые",
     [](const terminal&) { return true; }},
};

struct columnRow {
  const char* id;
  const char* text;
  bool userSettings::*flag;
};
// The id is the checkbox id in the menu; flag is the userSettings member that the checkbox
// toggles.
constexpr columnRow columns[] = {
    {"showMAC", "MAC - уникальный ID", &userSettings::showMAC},
    {"showIP", "IP", &userSettings::showIP},
    {"showHost", "Host", &userSettings::showHost},
    {"showNote", "Комментарий", &userSettings::showNote},
    {"showLastlogin", "Последний логин", &userSettings::showLastlogin},
    {"showOnline", "В сети", &userSettings::showOnline},
    {"showTime", "Время последнего обращения", &userSettings::showTime},
};

struct sortRow {
  const char* id;
  const char* text;
  int column;
  bool userSettings::*flag;
};
// Each sort is tied to the flag of the column it sorts, so the menu offers only sorts whose column
// is shown. showOnline has no sort.
constexpr sortRow sorts[] = {
    {"sort_mac", "MAC", sortByMac, &userSettings::showMAC},
    {"sort_ip", "IP", sortByIp, &userSettings::showIP},
    {"sort_host", "Host", sortByHost, &userSettings::showHost},
    {"sort_comment", "Comment", sortByComment, &userSettings::showNote},
    {"sort_lastlogin", "Последний логин", sortByLastLogin, &userSettings::showLastlogin},
    {"sort_time", "Время последнего обращения", sortByLastSeen, &userSettings::showTime},
};

}  // namespace

// This floors instead of truncating toward zero: -1 gives (-86400)/86400 = -1, and -86400 gives
// -172799/86400 = -1. Seconds 0 to 86399 give day 0.
int64_t utcDay(int64_t seconds) {
  return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
}

// Both arguments are UTC days from utcDay. Other days print as two-digit day, two-digit month and
// the full year, separated by dots.
std::string lastSeenLabel(int64_t day, int64_t today) {
  if (day == today) return "Сегодня";
  if (day == today - 1) return "Вчера";
  std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%d", unsigned(date.day()), unsigned(date.month()),
                int(date.year()));
  return text;
}

// Hidden outranks online. The online class needs the showOnline column as well as a positive
// countdown; otherwise the class is empty.
std::string terminalRowClass(const terminal& t, const userSettings& settings) {
  if (t.hidden) return "hidden_item";
  if (settings.showOnline && t.onlineCountdown > 0) return "online";
  return {};
}

std::string terminalRowContentHtml(const terminal& t, const userSettings& s,
                                   std::string_view lastSeen, const groupNameLookup& groupName) {
  // A pseudo-terminal gets a name instead of its MAC, no version and no sort mark on the MAC.
  bool pseudo = t.mac.isPseudo();
  std::string out =
      "<div class=\"div_h\"><div class=\"div_images\"><img class=\"platform_img\" src=";
  out += platformIcon(t);
  out += "><img class=\"config_img\" src=";
  out += configIcon(configStatus(t));
  out += "></div></div><div class=\"div_col\">";

  auto sorted = [&](const textItem& item) { return s.sortColumn == item.sortColumn; };
  std::string mac;
  if (s.showMAC) {
    mac = pseudo ? toUtf8(pseudoTerminalName(t.mac, groupName)) : t.mac.logText();
    std::string text;
    appendEscaped(text, mac, true);
    text += nbsp2;
    // The buffer is reused: the escaped name has been copied into text, so mac now collects the
    // item markup.
    mac.clear();
    appendItem(mac, macItem, sorted(macItem) && !pseudo, text);
  }
  std::string ip;
  // An IP of 0 produces no item.
  if (s.showIP && t.ip != 0) appendItem(ip, ipItem, sorted(ipItem), dottedIp(t.ip) + nbsp2);
  // MAC and IP share one horizontal div only when both columns are on.
  if (s.showMAC && s.showIP) {
    out += "<div class=\"div_h\">" + mac + ip + "</div>";
  } else {
    out += mac;
    out += ip;
  }
  // Items that are switched off or have an empty value produce no markup.
  auto escapedItem = [&](bool shown, const textItem& item, const std::string& value) {
    if (!shown || value.empty()) return;
    std::string text;
    appendEscaped(text, value, true);
    appendItem(out, item, sorted(item), text);
  };
  // Host and version go through fromSingleByte, while comment and last login are converted with
  // toUtf8.
  escapedItem(s.showHost, hostItem, fromSingleByte(t.host));
  escapedItem(s.showNote, commentItem, toUtf8(t.comment));
  escapedItem(s.showLastlogin, lastLoginItem, toUtf8(t.lastLogin));

  out += "<div class=\"div_h\">";
  if (s.showTime) {
    out += "<div class=\"accesstime\">";
    // lastSeen is inserted as is; it is expected to be lastSeenLabel's text.
    out += lastSeen;
    out += "</div>";
  }
  std::string version;
  if (!pseudo && !t.version.empty()) {
    version = "v.";
    appendEscaped(version, fromSingleByte(t.version), true);
    version += nbsp2;
  }
  // The version item is always written, even when it is empty.
  appendItem(out, versionItem, false, version);
  out += "</div></div>";
  return out;
}

std::string terminalRowHtml(const terminal& t, const userSettings& settings, bool current,
                            std::string_view lastSeen, const groupNameLookup& groupName) {
  // The class may be empty. tlgID carries the MAC's logText even for pseudo-terminals, which are
  // also tagged tmplt.
  std::string out = "<option class=\"" + terminalRowClass(t, settings) + "\"";
  if (current) out += " current ";
  if (t.mac.isPseudo()) out += " tmplt ";
  out += " tlgID=\"" + t.mac.logText() + "\">";
  out += terminalRowContentHtml(t, settings, lastSeen, groupName);
  out += "</option>";
  return out;
}

std::string settingsMenuHtml(const userSettings& s) {
  std::string out;
  for (const columnRow& c : columns) {
    out += std::string("<li><button type=\"checkbox\" class=\"menu_li\" id=\"") + c.id + "\"";
    if (s.*(c.flag)) out += " checked ";
    out += std::string(">") + c.text + "</button></li>";
  }
  out += "<li>&nbsp;Сортировать:<select id=\"sort_terminals\" style=\"width:16em\">";
  for (const sortRow& r : sorts) {
    // When the sorted column is hidden, its option is left out, and no option is selected.
    if (!(s.*(r.flag))) continue;
    out += std::string("<option id=\"") + r.id + "\"";
    if (r.column == s.sortColumn) out += " selected";
    out += std::string(">") + r.text + "</option>";
  }
  out += "</select></li>";
  out += "<li>&nbsp;&nbsp;Показывать:<select id=\"filter_terminals\" style=\"width:16em\">";
  for (const filterRow& f : filters) {
    out += "<option value=\"" + std::to_string(f.value) + "\" id=\"filter_" +
           std::to_string(f.value) + "\"";
    if (f.value == s.filterColumn) out += " selected";
    out += std::string(">") + f.optionText + "</option>";
  }
  out += "</select></li>";
  return out;
}

namespace {

// The class an item should have: its name, with " sortProperty" when it is the sorted one.
bool hasItemClass(const element& e, std::string_view name, bool marked) {
  std::optional<std::string_view> cls = e.attribute("class");
  if (!cls) return false;
  constexpr std::string_view mark = " sortProperty";
  if (!marked) return *cls == name;
  return cls->size() == name.size() + mark.size() && cls->starts_with(name) && cls->ends_with(mark);
}

// Walks every descendant. An element whose name matches a sortable item has its class rewritten
// only when it differs, and a pseudo-terminal's MAC stays unmarked, matching
// terminalRowContentHtml.
void markItems(element& e, const userSettings& settings, bool pseudo) {
  for (std::size_t i = 0; i < e.childCount(); ++i) {
    element& child = *e.child(i);
    if (std::optional<std::string_view> name = child.attribute("name")) {
      for (const textItem* item : {&macItem, &ipItem, &hostItem, &commentItem, &lastLoginItem}) {
        if (*name != item->name) continue;
        bool marked = settings.sortColumn == item->sortColumn && !(pseudo && item == &macItem);
        if (!hasItemClass(child, item->name, marked))
          child.setAttribute("class", std::string(item->name) + (marked ? " sortProperty" : ""));
      }
    }
    if (child.childCount() > 0) markItems(child, settings, pseudo);
  }
}

}  // namespace

// pseudo must match the row's terminal, or its MAC item would gain a mark the row markup never
// gives it.
void markSortColumn(element& row, const userSettings& settings, bool pseudo) {
  // Called for every row when the sort changes: no allocation unless a class changes.
  markItems(row, settings, pseudo);
}

// Returns nullptr for an id that names no column, so callers must check.
bool userSettings::*columnFlag(std::string_view id) {
  for (const columnRow& c : columns)
    if (id == c.id) return c.flag;
  return nullptr;
}

// Returns nullptr for an unknown filter value.
bool (*filterPredicate(int filter))(const terminal&) {
  for (const filterRow& f : filters)
    if (f.value == filter) return f.passes;
  return nullptr;
}

// Returns false for a column that has no sort, such as the online column.
bool sortColumnShown(const userSettings& settings, int column) {
  for (const sortRow& r : sorts)
    if (r.column == column) return settings.*(r.flag);
  return false;
}

// Works in table order: with showMAC off and showIP on, the result is sortByIp. It returns 0 when
// no sortable column is shown.
int firstShownSortColumn(const userSettings& settings) {
  for (const sortRow& r : sorts)
    if (settings.*(r.flag)) return r.column;
  return 0;
}

const char* filterCaption(int filter) {
  for (const filterRow& f : filters)
    if (f.value == filter) return f.caption;
  return nullptr;
}

// Matches case-insensitively except the last-login caption, which must match exactly. Any other
// caption falls back to sortByLastSeen.
int sortColumnFromCaption(std::string_view caption) {
  if (equalsNoCase(caption, "MAC")) return sortByMac;
  if (equalsNoCase(caption, "IP")) return sortByIp;
  if (equalsNoCase(caption, "host")) return sortByHost;
  if (equalsNoCase(caption, "comment")) return sortByComment;
  if (caption == "Последний логин") return sortByLastLogin;
  return sortByLastSeen;
}

// The DHCP submenu ids are the two that setDhcpIgnored is told apart by: "DHCPignores" for ignore,
// "DHCPlistens" otherwise.
std::string listContextMenuHtml() {
  return "<menu id=\"list_context\" class=\"context\">"
         "<li id=\"webinterface\">Открыть web-интерфейс</li>"
         "<li id=\"terminal_zvrc\">Удаленное управление</li>"
         "<hr>"
         "<li id=\"terminal_reboot\">Перегрузить терминал</li>"
         "<li id=\"mac_copy\">Копировать MAC в буфер обмена</li>"
         "<hr>"
         "<li id=\"terminal_new\">Добавить терминал</li>"
         "<li id=\"terminal_find\">Найти терминал</li>"
         "<li id=\"terminal_copyto\">Копировать конфигурацию в...</li>"
         "<hr>"
         "<li id=\"terminal_remove\">Удалить терминал</li>"
         "<li id=\"terminal_hide\">Скрыть терминал</li>"
         "<hr>"
         "<li>ZVDHCP<menu>"
         "<li id=\"DHCPignores\">Игнорирует терминал</li>"
         "<li id=\"DHCPlistens\">Отвечает терминалу</li>"
         "</menu></li>"
         "</menu>";
}

// The popup ids are the titleid values the platform and configuration icons carry.
std::string listTooltipsHtml() {
  static const std::pair<const char*, const char*> tips[] = {
      {"X86", "x86 терминал"},
      {"uefi", "UEFI терминал"},
      {"pi", "Raspberry Pi терминал"},
      {"win", "Windows компьютер"},
      {"config", "Есть индивидуальный конфигурационный файл"},
      {"config_broken", "Неверный индивидуальный конфигурационный файл"},
      {"config_error", "Индивидуальный конфигурационный файл несовместим с версией Zelvar"},
      {"noconfig", "Нет индивидуального конфигурационного файла"},
      {"cdrom", "Загрузочный CD-ROM"},
      {"usb", "Загрузочный USB"},
      {"group", "Группа терминалов подсети"},
      {"error_curr", "Не проходит контроль текущей версией."},
      {"error_ver", "Не проходит контроль версией терминала."},
  };
  std::string out;
  for (const auto& [id, text] : tips)
    out += std::string("<popup id=\"") + id + "\">" + text + "</popup>";
  return out;
}

}  // namespace zv
