/*
 * Provides the editors that render, read back and validate one option value each, plus the fixed
 * choice lists for the screen options. Each editor kind renders HTML around a control with id
 * editValue, reads that control back and checks values through accepts. fieldEditor adds live
 * error marking and an extras hook, which displayEditor uses for its copy button. The
 * editorProcessor table at the end is a C-style function table. It recovers the editor from the
 * option record, converts zvText to strings, and catches every exception so none crosses the
 * interface.
 */
#include "specs/kit/editors.h"

#include "specs/kit/output.h"
#include "specs/kit/text.h"

#include <type_traits>
#include <utility>

namespace zv::spec {
namespace {

// Id of the control every editor renders; fieldEditor::event compares event targets against it.
constexpr std::u16string_view controlId = u"editValue";
// Id of the button displayEditor::extras writes; displayEditor::event recognises clicks by it.
constexpr std::u16string_view copyButtonId = u"copyDisplay";

// Builds a leading-space name="value" pair with the value escaped, ready to append inside a tag.
std::u16string attribute(std::u16string_view name, std::u16string_view value) {
  return u" " + std::u16string(name) + u"=\"" + escaped(value) + u"\"";
}

}  // namespace

// ---- editorKind ----------------------------------------------------------------------

std::optional<std::u16string> editorKind::read(const document& page, zvElement editor) const {
  // The base read returns the control's value as is; switchEditor overrides it because a checkbox
  // value alone does not say whether the box is checked.
  zvElement control = page.find(editor, "#editValue");
  if (!control) return std::nullopt;
  return page.value(control);
}

// By default an editor handles no events, and false tells the caller the event was not consumed.
bool editorKind::event(const char*, const document&, const zvEvent&) const {
  return false;
}

bool editorKind::accepts(std::u16string_view value) const {
  // A value must pass both the general storability test and the kind-specific check.
  return isStorable(value) && check(value);
}

// ---- choiceEditor --------------------------------------------------------------------

choiceEditor::choiceEditor(std::vector<choiceItem> items, valueCheck other, int rows)
    : items_(std::move(items)), other_(other), rows_(rows) {}

std::u16string choiceEditor::render(std::u16string_view value, bool readOnly) const {
  std::u16string html = u"<select id=\"editValue\" class=\"option_choice\" handleEvent";
  // A positive row count turns the select into a list box of that height; zero or less leaves a
  // drop-down.
  if (rows_ > 0) html += attribute(u"size", decimal(rows_));
  if (readOnly) html += u" disabled";
  html += u">";
  bool listed = false;
  for (const choiceItem& item : items_) listed = listed || equalsNoCase(item.value, value);
  if (!listed) {
    // A value from the configuration that the list does not hold stays visible and
    // selected, so that reading the editor back does not change it behind the user.
    std::u16string caption(value);
    // An unlisted value that other_ accepts is shown without the error marker.
    if (!accepts(value)) caption += u" (неверное значение)";
    html += u"<option" + attribute(u"value", value) + u" class=\"unlisted\" selected>" +
            escaped(caption) + u"</option>";
  }
  for (const choiceItem& item : items_) {
    html += u"<option" + attribute(u"value", item.value);
    // Case-insensitive matching selects the item's own spelling, so reading back normalises the
    // case.
    if (listed && equalsNoCase(item.value, value)) html += u" selected";
    html += u">" + escaped(item.caption) + u"</option>";
  }
  html += u"</select>";
  return html;
}

bool choiceEditor::check(std::u16string_view value) const {
  for (const choiceItem& item : items_)
    if (equalsNoCase(item.value, value)) return true;
  // Values outside the list are accepted only when an extra check was given and it passes.
  return other_ && other_(value);
}

// ---- switchEditor --------------------------------------------------------------------

switchEditor::switchEditor(std::u16string caption) : caption_(std::move(caption)) {}

std::u16string switchEditor::render(std::u16string_view value, bool readOnly) const {
  std::u16string html =
      u"<input type=\"checkbox\" id=\"editValue\" class=\"option_switch\" handleEvent";
  // Only "on" in any letter case checks the box; every other value renders unchecked.
  if (equalsNoCase(value, u"on")) html += u" checked";
  if (readOnly) html += u" disabled";
  html += u"><label for=\"editValue\">" + escaped(caption_) + u"</label>";
  return html;
}

std::optional<std::u16string> switchEditor::read(const document& page, zvElement editor) const {
  zvElement control = page.find(editor, "#editValue");
  if (!control) return std::nullopt;
  std::optional<std::u16string> value = page.value(control);
  bool checked =
      value ? equalsNoCase(*value, u"on") : (page.state(control) & ZV_STATE_CHECKED) != 0;
  return std::u16string(checked ? u"on" : u"off");
}

bool switchEditor::check(std::u16string_view value) const {
  return equalsNoCase(value, u"on") || equalsNoCase(value, u"off");
}

// ---- fieldEditor ---------------------------------------------------------------------

fieldEditor::fieldEditor(look shape) : look_(std::move(shape)) {}

std::u16string fieldEditor::render(std::u16string_view value, bool readOnly) const {
  std::u16string html = u"<input type=\"text\" id=\"editValue\" class=\"option_field";
  // The field is marked at render time too, so an invalid stored value shows as an error before
  // any edit.
  if (!accepts(value)) html += u" errorValue";
  html += u"\" handleEvent";
  html += attribute(u"maxlength", decimal(long(look_.maxLength)));
  if (look_.filter) html += attribute(u"filter", look_.filter);
  html += attribute(u"value", value);
  if (readOnly) html += u" readonly";
  html += u">";
  // Subclasses add markup after the input through extras; the base adds nothing.
  html += extras(readOnly);
  if (!look_.hint.empty()) html += u"<p class=\"option_hint\">" + escaped(look_.hint) + u"</p>";
  return html;
}

std::u16string fieldEditor::extras(bool) const {
  return {};
}

bool fieldEditor::event(const char*, const document& page, const zvEvent& event) const {
  // Only value changes on the editValue control are handled; other events fall through with false.
  if (event.kind != ZV_EVENT_VALUE_CHANGED || page.id(event.target) != controlId) return false;
  std::optional<std::u16string> value = page.value(event.target);
  if (!value) return false;
  // The class is replaced with exactly the render-time classes, so the error marker follows every
  // change of the text.
  page.setAttribute(event.target, "class",
                    accepts(*value) ? u"option_field" : u"option_field errorValue");
  return true;
}

// ---- rangeEditor ---------------------------------------------------------------------

rangeEditor::rangeEditor(long min, long max, std::u16string unit)
    : fieldEditor({std::max(decimal(min).size(), decimal(max).size()), min < 0 ? u"-0~9" : u"0~9",
                   u"Целое число от " + decimal(min) + u" до " + decimal(max) +
                       (unit.empty() ? u"" : u" (" + unit + u")") + u"."}),
      min_(min),
      max_(max) {}

bool rangeEditor::check(std::u16string_view value) const {
  // parseUnsigned is used when the range has no negatives, so a sign is refused; both parsers
  // reject leading zeros, so "08" fails even within range.
  std::optional<long> number = min_ < 0 ? parseSigned(value) : parseUnsigned(value);
  return number && *number >= min_ && *number <= max_;
}

// ---- addressEditor -------------------------------------------------------------------

addressEditor::addressEditor(bool allowEmpty)
    : fieldEditor({15, u"0~9.",
                   allowEmpty ? u"IPv4-адрес, например 192.168.1.10, или пусто."
                              : u"IPv4-адрес, например 192.168.1.10."}),
      allowEmpty_(allowEmpty) {}

bool addressEditor::check(std::u16string_view value) const {
  // An empty value passes only when allowed; otherwise the value must be an IPv4 address.
  return (allowEmpty_ && value.empty()) || isIpv4(value);
}

// ---- hostEditor ----------------------------------------------------------------------

hostEditor::hostEditor(bool singleLabel, bool allowEmpty, std::u16string hint)
    : fieldEditor({singleLabel ? size_t(63) : size_t(253),
                   singleLabel ? u"a~zA~Z0~9-" : u"a~zA~Z0~9.-",
                   !hint.empty() ? std::move(hint)
                   : singleLabel ? u"Латинские буквы, цифры и дефис, до 63 символов."
                                 : u"Имя узла (например, srv01.example.local) или IPv4-адрес."}),
      singleLabel_(singleLabel),
      allowEmpty_(allowEmpty) {}

bool hostEditor::check(std::u16string_view value) const {
  // Empty input is decided by allowEmpty_ alone, before any host-name test.
  if (value.empty()) return allowEmpty_;
  return singleLabel_ ? isHostLabel(value) : isHostName(value);
}

// ---- textEditor ----------------------------------------------------------------------

textEditor::textEditor(size_t maxLength, valueCheck form, std::u16string hint)
    : fieldEditor({maxLength, nullptr, std::move(hint)}), form_(form) {}

bool textEditor::check(std::u16string_view value) const {
  // The length is counted in UTF-16 code units; form_ is optional, and without it any text within
  // the length passes.
  return value.size() <= maxLength() && (!form_ || form_(value));
}

// ---- displayEditor -------------------------------------------------------------------

namespace {
// Wraps the parser as a plain predicate so it can serve as textEditor's form check.
bool isDisplayValue(std::u16string_view value) {
  return parseDisplayLine(value).has_value();
}
}  // namespace

displayEditor::displayEditor()
    : textEditor(1024, isDisplayValue,
                 u"Пример: 1920x1080,60 Hz,noddc,HDMI-1. Пустое значение — "
                 u"параметры определяются автоматически.") {}

std::u16string displayEditor::extras(bool readOnly) const {
  std::u16string html =
      u" <button id=\"copyDisplay\" class=\"command\" handleEvent title=\"Собрать значение из "
      u"параметров resolution, refresh, noddc, connector и modeline\"";
  // Disabled with a read-only field, so the button cannot rewrite a value that may not be edited.
  if (readOnly) html += u" disabled";
  html += u">Собрать из параметров</button>";
  return html;
}

bool displayEditor::event(const char* key, const document& page, const zvEvent& event) const {
  if (event.kind == ZV_EVENT_CLICK && page.id(event.target) == copyButtonId)
    return page.copyDisplayParameters(key);
  // All other events get the ordinary field handling, which keeps the error marking live.
  return textEditor::event(key, page, event);
}

// ---- lists of the screen options -----------------------------------------------------

std::u16string modeCaption(const videoMode& mode) {
  std::u16string caption = decimal(mode.width) + u" × " + decimal(mode.height);
  // A mode without a positive rate is captioned by its size alone.
  if (mode.refresh > 0) caption += u", " + decimal(mode.refresh) + u" Гц";
  return caption;
}

std::vector<choiceItem> videoModeChoices() {
  std::vector<choiceItem> items{{u"auto", u"Автоматически (по данным монитора)"}};
  // mode is a copy, so setting its refresh does not change the standard list. Widths above 1600
  // get only 60 Hz; for example 1920 wide yields one entry and 1280 wide yields two.
  for (videoMode mode : standardResolutions()) {
    for (long hertz : {60L, 75L}) {
      // 75 Hz exists only for the older, smaller modes.
      if (hertz == 75 && mode.width > 1600) continue;
      mode.refresh = hertz;
      items.push_back({formatVideoMode(mode), modeCaption(mode)});
    }
  }
  return items;
}

std::vector<choiceItem> resolutionChoices() {
  std::vector<choiceItem> items{{u"auto", u"Автоматически"}};
  for (const videoMode& mode : standardResolutions())
    items.push_back({formatResolution(mode), modeCaption(mode)});
  return items;
}

std::vector<choiceItem> refreshChoices() {
  std::vector<choiceItem> items{{u"auto", u"Автоматически"}};
  for (long hertz : standardRefreshRates())
    items.push_back({decimal(hertz), decimal(hertz) + u" Гц"});
  return items;
}

std::vector<choiceItem> colourDepthChoices() {
  // The values are the bit depths that are stored; the captions are only for display.
  return {{u"8", u"256 цветов (8 бит)"},
          {u"16", u"65 тысяч цветов (16 бит)"},
          {u"24", u"16,7 миллиона цветов (24 бита)"},
          {u"32", u"16,7 миллиона цветов и прозрачность (32 бита)"}};
}

std::vector<choiceItem> connectorChoices() {
  // Values other than "auto" are connector names taken as is into the display line.
  return {{u"auto", u"Автоматически"},
          {u"VGA-1", u"VGA-1"},
          {u"DVI-I-1", u"DVI-I-1"},
          {u"DVI-D-1", u"DVI-D-1"},
          {u"HDMI-1", u"HDMI-1"},
          {u"HDMI-2", u"HDMI-2"},
          {u"DP-1", u"DP-1 (DisplayPort)"},
          {u"DP-2", u"DP-2 (DisplayPort)"},
          {u"eDP-1", u"eDP-1 (встроенный экран)"},
          {u"LVDS-1", u"LVDS-1 (встроенный экран)"}};
}

// ---- the processor -------------------------------------------------------------------

static_assert(std::is_standard_layout_v<optionRecord>);

namespace {

// The static_assert above makes optionRecord standard-layout, so a pointer to its first member
// converts back to a pointer to the whole record.
const editorKind* editorOf(const zvOptionSpecRecord* record) {
  // abi is the first member of a standard-layout optionRecord.
  return record ? reinterpret_cast<const optionRecord*>(record)->editor : nullptr;
}

bool readable(const zvText& text) {
  // A null units pointer is valid only for an empty text; anything else cannot be read.
  return text.units || text.length == 0;
}

int renderValue(const zvOptionSpecRecord* record, zvOutput* out, zvText value, int readOnly) {
  // Every entry point catches all exceptions and returns 0, so no C++ exception passes through the
  // function table.
  try {
    const editorKind* editor = editorOf(record);
    if (!editor || !readable(value)) return 0;
    return writeOutput(out, editor->render(fromText(value), readOnly != 0));
  } catch (...) {
    return 0;
  }
}

int readValue(const zvOptionSpecRecord* record, zvOutput* out, const zvHost* host,
              zvElement editorElement) {
  try {
    const editorKind* editor = editorOf(record);
    document page(host);
    if (!editor || !page.usable() || !editorElement) return 0;
    std::optional<std::u16string> value = editor->read(page, editorElement);
    // An editor that reads no value gives 0 without writing any output.
    return value && writeOutput(out, *value);
  } catch (...) {
    return 0;
  }
}

int validateValue(const zvOptionSpecRecord* record, zvText value) {
  try {
    const editorKind* editor = editorOf(record);
    // The result is converted to int, so callers get 1 for accepted and 0 for rejected or
    // unreadable.
    return editor && readable(value) && editor->accepts(fromText(value));
  } catch (...) {
    return 0;
  }
}

int handleEvent(const zvOptionSpecRecord* record, const zvHost* host, const zvEvent* event) {
  try {
    const editorKind* editor = editorOf(record);
    document page(host);
    if (!editor || !event || !page.usable()) return 0;
    // The record name reaches the editor as key; displayEditor uses it for its copy action.
    return editor->event(record->name, page, *event);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// The order must match the fields of zvOptionProcessor; the video panel reaches validateValue
// through processor->validate.
const zvOptionProcessor editorProcessor = {renderValue, readValue, validateValue, handleEvent};

}  // namespace zv::spec
