// The markup of the DHCP options window: the table rows and the editors of an option.

#include "zvc/services/dhcpOptionsDialog.h"

#include "htmlview/markup.h"
#include "platform/textConv.h"
#include "zvc/services/dhcpValues.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {
namespace {

constexpr int32_t newCode = dhcpOption::newOptionCode;

std::vector<std::string> addressesOf(const dhcpOption& option) {
  std::vector<std::string> out;
  std::string_view bytes = option.bytes();
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    out.push_back(std::to_string(uint8_t(bytes[i])) + "." + std::to_string(uint8_t(bytes[i + 1])) +
                  "." + std::to_string(uint8_t(bytes[i + 2])) + "." +
                  std::to_string(uint8_t(bytes[i + 3])));
  }
  return out;
}

// The text a single-input editor starts with.
std::string valueText(const dhcpOption& option, int32_t type) {
  // An empty option starts every editor blank, including the digest field of option 18.
  if (option.length == 0) return {};
  switch (type) {
    case dhcpTypeIp: {
      std::vector<std::string> a = addressesOf(option);
      // A single-address editor shows only the first stored address.
      return a.empty() ? std::string() : a.front();
    }
    case dhcpTypeBin:
      return binaryText(option.bytes());
    default:
      // Any other type is shown through optionValueText with a blank as the separator, then
      // converted to UTF-8 for the markup.
      return toUtf8(optionValueText(option, u" "));
  }
}

// What a text input of the editor lets through.
struct inputRule {
  // Written as the input's maxlength attribute.
  int maxLength;
  // The filter attribute is written only when this is non-empty.
  std::string_view filter = {};  // empty: none
  int size = 0;                  // 0: the client's own
  bool readOnly = false;
};

void appendInput(markup& m, const char* id, std::string_view value, const inputRule& rule) {
  std::string size = std::to_string(rule.size);
  m.open("input", {{"type", "text"},
                   {"id", id},
                   {"maxlength", rule.maxLength},
                   attr::when(rule.size > 0, "size", size),
                   attr::when(!rule.filter.empty(), "filter", rule.filter),
                   attr::flag("readonly", rule.readOnly),
                   {"value", value}});
}

void appendCaption(markup& m, std::string_view caption) {
  m.element("div", {{"class", "dhcp_caption"}}, caption);
}

void appendStrEditor(markup& m, const std::string& value, const inputRule& rule) {
  appendCaption(m, "Строковое значение:");
  appendInput(m, "str_editValue", value, rule);
}

constexpr inputRule addressRule{15, "0~9."};

// The editor of option 18: the password typed is never shown again, only its digest is
// stored.
void appendPasswordEditor(markup& m, const std::string& digest) {
  m.open("div", {{"class", "dhcp_caption"}});
  m.text("Установить").open("br").text("новый").append("&nbsp;").text("пароль:");
  m.close("div");
  m.open("div");
  // The new password always starts empty. Sixteen characters matches passwordDigest18, which
  // hashes only the first 16 bytes.
  m.open("input",
         {{"type", "password"}, {"id", "pass_editValue"}, {"maxlength", 16}, {"value", ""}});
  m.text(" ").element("button", {{"id", "view"}}, "view");
  m.close("div");
  m.open("div", {{"class", "dhcp_caption"}}).text("Хэш-функция").open("br").text("от пароля:");
  m.close("div");
  // Read-only, with 32 characters for the lower-case hex MD5 digest that passwordDigest18
  // produces.
  appendInput(m, "str_editValue", digest, {32, {}, 0, true});
}

// The list of addresses: an input, the list and the buttons that move them.
void appendAddressList(markup& m, const dhcpOption& option) {
  appendCaption(m, "IP-адрес:");
  m.open("div");
  appendInput(m, "ip_editValue", "", addressRule);
  m.text(" ").element("button", {{"id", "add_ip"}}, "Добавить");
  m.close("div");
  m.open("div");
  m.open("widget", {{"type", "select"}, {"id", "ip_list"}, {"class", "dhcp_ip_select"}});
  // Adds one list entry per stored address, in stored order.
  for (const std::string& a : addressesOf(option)) m.element("option", {}, a);
  m.close("widget");
  m.open("div");
  m.element("button", {{"id", "remove_ip"}}, "Удалить").text(" ");
  m.element("button", {{"id", "up_ip"}}, "Вверх").text(" ");
  m.element("button", {{"id", "down_ip"}}, "Вниз");
  m.close("div").close("div");
}

// Options 12, 18, 26, 66 and 67 get their own editor whatever their type; every other code falls
// through to an editor chosen by type. For example, code 26 gets a 10-digit input under "Числовое
// значение:", not the 5-digit u16 input.
void appendValueEditor(markup& m, int32_t code, int32_t type, const dhcpOption& option) {
  std::string text = valueText(option, type);
  switch (code) {
    case 12:
      appendStrEditor(m, text, {64, "0~9a~zA~Z._-"});
      return;
    case 18:
      appendPasswordEditor(m, text);
      return;
    case 26:
      appendCaption(m, "Числовое значение:");
      appendInput(m, "u16_editValue", text, {10, "0~9"});
      return;
    case 66:
      // Option 66 has no caption; a note follows its input instead.
      appendInput(m, "str_editValue", text, {64, "a~zA~Z0~9.-_"});
      m.element("div", {{"class", "dhcp_note"}},
                "Лучше указывать здесь IP-адрес сервера, не имя. Многие прошивки сетевых карт "
                "понимают только IP, но не понимают DNS-имя.");
      return;
    case 67:
      // Only option 67 sets a display size (40) and lets slashes through.
      appendStrEditor(m, text, {64, "a~zA~Z0~9.-\\/", 40});
      return;
    default:
      break;
  }
  switch (type) {
    case dhcpTypeIp:
      appendCaption(m, "IP-адрес:");
      appendInput(m, "ip_editValue", text, addressRule);
      break;
    case dhcpTypeIpList:
      appendAddressList(m, option);
      break;
    case dhcpTypeStr:
      appendStrEditor(m, text, {64, "a~zA~Z0~9.-"});
      break;
    case dhcpTypeU8:
      appendCaption(m, "Байт");
      appendInput(m, "u8_editValue", text, {3, "0~9"});
      break;
    case dhcpTypeU16:
      appendCaption(m, "Слово (2 байта)");
      appendInput(m, "u16_editValue", text, {5, "0~9"});
      break;
    case dhcpTypeU32:
      appendCaption(m, "Длинное");
      appendInput(m, "u32_editValue", text, {10, "0~9"});
      break;
    // dhcpTypeBin and any unknown type show the bytes as read-only hex text, with a button to pick
    // a file.
    default:
      appendCaption(m, "Данные:");
      m.element("plaintext", {{"id", "bin_editValue"}, attr::flag("readonly")}, text);
      appendCaption(m, "Выбрать файл:");
      m.element("button", {{"id", "binarySelect"}}, "...");
      break;
  }
}

}  // namespace

// The caption at index i maps to type dhcpTypeIp + i, so the captions must be listed in type order
// starting at the IP type. An unmatched caption gives dhcpTypeNone.
int32_t dhcpTypeOfCaption(std::string_view caption) {
  for (std::size_t i = 0; i < dhcpTypeCaptions.size(); ++i)
    if (caption == dhcpTypeCaptions[i]) return int32_t(i) + dhcpTypeIp;
  return dhcpTypeNone;
}

// Zero-pads to at least three digits, so 7 gives "007" and 1234 gives "1234". Sixteen characters
// hold any int32, sign included.
std::string dhcpCodeText(int32_t code) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%03d", code);
  return text.data();
}

// Accepts 1 to `digits` decimal digits with no sign or blanks. For example, "066" with 3 gives 66,
// while "1000" with 3 gives nullopt.
std::optional<int32_t> dhcpSmallNumber(std::string_view text, std::size_t digits) {
  if (text.empty() || text.size() > digits) return std::nullopt;
  int32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Uses the stored type if there is one, else the standard type for the code. Anything outside the
// dhcpTypeIp..dhcpTypeBin range is edited as binary, so the editor always has a known type.
int32_t dhcpEditedType(const dhcpOption& option) {
  int32_t type = option.type != dhcpTypeNone ? option.type : standardOptionType(option.code);
  return type >= dhcpTypeIp && type <= dhcpTypeBin ? type : dhcpTypeBin;
}

std::string dhcpOptionRowHtml(int32_t code, bool set, std::u16string_view name) {
  markup m;
  m.open("tr", {{"num", code}}).open("td");
  // The row and its checkbox both carry the code as num; the box is checked when the option is
  // set.
  m.element("button", {{"type", "checkbox"}, {"num", code}, attr::flag("checked", set)});
  m.element("span", {{"name", "name"}}, toUtf8(name));
  return m.close("td").close("tr").take();
}

// Only the value editor, without the outer editor divs.
std::string dhcpValueEditorHtml(int32_t code, int32_t type, const dhcpOption& option) {
  markup m;
  appendValueEditor(m, code, type, option);
  return m.take();
}

std::string dhcpOptionEditorHtml(const dhcpEditorView& view) {
  markup m;
  m.open("div", {{"class", "dhcp_editor_outer"}}).open("div", {{"class", "dhcp_editor"}});
  const predefinedDhcpOption* predefined = predefinedOption(view.code);
  int32_t type = dhcpEditedType(view.option);
  // A new option gets inputs for its number (three digits), name and type. Its value editor starts
  // as the IP editor, the type of the first caption in the list.
  if (view.code == newCode) {
    appendCaption(m, "Номер:");
    appendInput(m, "option_num", "", {3, "0~9"});
    appendCaption(m, "Название:");
    appendInput(m, "option_name", "", {64});
    appendCaption(m, "Тип:");
    m.open("select", {{"id", "option_type"}});
    for (std::size_t i = 0; i < dhcpTypeCaptions.size(); ++i)
      m.element("option", {{"num", unsigned(i + 1)}}, dhcpTypeCaptions[i]);
    m.close("select");
    m.open("div", {{"id", "editor_new"}});
    appendValueEditor(m, view.code, dhcpTypeIp, view.option);
    m.close("div");
  } else {
    // Predefined options keep their own name, so only other options get a name input.
    if (!predefined) {
      appendCaption(m, "Название:");
      appendInput(m, "option_name", toUtf8(view.option.name), {64});
    }
    appendValueEditor(m, view.code, type, view.option);
  }
  // The auto-detect checkbox appears only for predefined options that offer it.
  if (predefined && predefined->autoOffered) {
    m.element("button",
              {{"type", "checkbox"}, {"id", "bAuto"}, attr::flag("checked", view.option.isAuto)},
              "Автоопределение сервером");
  }
  // The value's source is shown only in terminal mode, and only when there is a source.
  if (view.terminalMode && view.source != optionSource::none) {
    m.open("div", {{"class", "dhcp_editor_source"}}).text("Значение: ");
    m.element("span", {{"id", "resultSource"}}, toUtf8(optionSourceText(view.source)));
    m.close("div");
  }
  // Closes the two divs opened at the start.
  return m.close("div").close("div").take();
}

}  // namespace zv
