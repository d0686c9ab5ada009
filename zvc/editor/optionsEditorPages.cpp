/*
 * Builds the HTML and strings for the options editor: the window title, the options a spec lists
 * for a section kind, the grid page, the panel under an option's editor, and the free page of
 * key=value rows. The grid page shows the sorted option names on the left and empty editor and
 * manual blocks on the right. The free page has one pair of text inputs for each entry of the
 * option list. Both pages end with the same command bar built from the caller's changed and
 * read-only flags. Free keys are checked, display options are joined into one line and the save
 * question is worded here too.
 */
#include "zvc/editor/optionsEditorPages.h"

#include "common/versionSpec.h"
#include "htmlview/collation.h"
#include "htmlview/markup.h"
#include "platform/textConv.h"
#include "zvc/editor/configEdits.h"

#include <algorithm>

namespace zv {
namespace {

// Each button is followed by a space so that adjacent buttons do not run together in the bar.
void button(markup& m, const char* id, const char* label, bool disabled) {
  m.element("button", {{"id", id}, {"class", "command"}, attr::flag("disabled", disabled)}, label);
  m.text(" ");
}

// The command bar: everything, or "Закрыть" alone when read-only.
void commandBar(markup& m, bool withDelete, bool readOnly, bool listChanged,
                const std::string& versionSelect) {
  m.open("div", {{"id", "option_bottom"}});
  if (!readOnly) {
    if (withDelete) button(m, deleteButtonId, "Удалить параметр", false);
    // Save and restore are disabled until the list has changed, because there is nothing to write
    // back or undo before then.
    button(m, applyButtonId, "Сохранить", !listChanged);
    button(m, restoreButtonId, "Восстановить", !listChanged);
  }
  button(m, cancelButtonId, "Закрыть", false);
  // The version selector is not shown in read-only mode, so a read-only page cannot switch
  // versions.
  if (!readOnly) m.append(versionSelect);  // the selector's own markup
  m.close("div");
}

// `filter` empty: none.
void textInput(markup& m, const std::string& id, std::size_t maxLength, std::string_view filter,
               std::string_view value, bool error, bool readOnly) {
  m.open("input", {{"type", "text"},
                   {"id", id},
                   {"maxlength", unsigned(maxLength)},
                   attr::when(!filter.empty(), "filter", filter),
                   attr::when(error, "class", errorClass),
                   attr::flag("readonly", readOnly),
                   {"value", value}});
}

constexpr const char* keyFilter = "a~zA~Z0~9_";

}  // namespace

std::string optionsEditorTitle(const optionsEditorTarget& target) {
  // Without a config target the title is just the prefix and the target title. With a config, a
  // negative screen and a negative connection together mark the general file options, and anything
  // else is corrective.
  if (!target.config) return "Параметры " + target.title;
  bool general = target.screen < 0 && target.connection < 0;
  return (general ? "Параметры конфигурационного файла " : "Корректирующие параметры ") +
         target.title;
}

// A record is kept only if it exists, has a name, lacks the UNLISTED bit and shares at least one
// bit with `kind`.
std::vector<const zvOptionSpecRecord*> listedOptions(const versionSpec& spec, std::uint32_t kind) {
  std::vector<const zvOptionSpecRecord*> listed;
  for (std::size_t i = 0; i < spec.count(); ++i) {
    const zvOptionSpecRecord* r = spec.get(i);
    if (r && r->name && !(r->sectionMask & ZV_SECTION_UNLISTED) && (r->sectionMask & kind))
      listed.push_back(r);
  }
  // The sort is stable and compares the names after converting them from UTF-8, so records whose
  // names compare equal keep their spec order.
  std::stable_sort(listed.begin(), listed.end(), [](const auto* a, const auto* b) {
    return compareLinguistic(fromUtf8(a->name), fromUtf8(b->name)) < 0;
  });
  return listed;
}

std::string gridPageBody(const std::vector<const zvOptionSpecRecord*>& listed,
                         const optionList& list, bool readOnly, bool listChanged,
                         const std::string& versionSelect) {
  markup m;
  m.open("div", {{"id", "option_top"}, {"style", "display:flex; gap:8px;"}});
  m.open("div", {{"style", "flex:0 0 34%; overflow:auto;"}});
  // fixedrows 1 keeps the single header row pinned above the option rows.
  m.open("table", {{"id", optionsGridId}, {"class", "option_grid"}, {"fixedrows", 1}});
  m.open("tr").element("th", {}, "Параметр").close("tr");
  for (const zvOptionSpecRecord* r : listed) {
    // Options present in the list are drawn checked, and their titleid points at the check-image
    // popup that is emitted after the command bar.
    bool set = list.contains(r->name);
    m.open("tr", {{"key", r->name},
                  attr::when(set, "class", "checked"),
                  attr::when(set, "titleid", "check-image")});
    m.element("td", {}, r->name).close("tr");
  }
  m.close("table").close("div");
  m.open("div",
         {{"style", "flex:1 1 66%; display:flex; flex-direction:column; gap:6px; min-width:0;"}});
  // The editor panel and manual blocks are left empty here and are identified only by their ids.
  m.element("div", {{"id", editorPanelId}});
  m.element("div", {{"id", manualId}, {"style", "flex:1;"}});
  m.close("div").close("div");
  commandBar(m, true, readOnly, listChanged, versionSelect);
  m.element("popup", {{"id", "check-image"}}, "Параметр определен в списке параметров");
  return m.take();
}

std::string editorPanelHtml(std::string_view key, std::u16string_view value,
                            const std::string& editorHtml, const std::string* source) {
  markup m;
  m.open("div", {{"class", "option_editor_outer"}});
  m.open("div",
         {{"id", editorBlockId}, attr::when(key == "video", "style", "width:44em; height:100%;")});
  m.append(editorHtml);  // what the option's processor rendered
  m.close("div").close("div");
  m.open("div").text("Значение: ");
  // The value line shows `key=value` with the UTF-16 value converted to UTF-8, for example
  // "video=auto".
  m.element("span", {{"id", resultValueId}}, std::string(key) + "=" + toUtf8(value));
  m.close("div");
  // The source line is written only when a source is given; a null pointer omits it.
  if (source) {
    m.open("div").text("Источник: ");
    m.element("span", {{"id", resultSourceId}}, *source);
    m.close("div");
  }
  return m.take();
}

std::string freePageBody(const optionList& list, bool readOnly, bool listChanged,
                         const std::string& versionSelect) {
  markup m;
  m.open("div", {{"id", "option_top"}});
  m.open("div", {{"id", editorBlockId}, {"class", "option_editor_outer"}}).open("table");
  // Rows are numbered from 0, so the first entry's inputs are editName0, editValue0 and
  // editDelete0.
  std::size_t i = 0;
  for (const configOption& o : list) {
    std::string n = std::to_string(i++);
    m.open("tr").open("td");
    // An empty key gets the error class so that the row stands out; values are never marked.
    textInput(m, "editName" + n, maxFreeKey, keyFilter, o.key, o.key.empty(), readOnly);
    m.close("td").element("td", {}, " = ").open("td");
    textInput(m, "editValue" + n, maxFreeValue, {}, toUtf8(o.value), false, readOnly);
    m.close("td");
    if (!readOnly) {
      m.open("td");
      m.element("button", {{"id", "editDelete" + n}, {"class", "command"}}, "-");
      m.close("td");
    }
    m.close("tr");
  }
  if (!readOnly) {
    m.open("tr").open("td");
    // The trailing new row exists only when editing is allowed, and its key input uses the
    // separate maxNewFreeKey limit.
    textInput(m, "new_editName", maxNewFreeKey, keyFilter, "", false, false);
    m.close("td").element("td", {}, " = ").open("td");
    textInput(m, "new_editValue", maxFreeValue, {}, "", false, false);
    // The empty cell lines the new row up with the delete-button column of the rows above.
    m.close("td").element("td", {}).close("tr");
  }
  m.close("table").close("div").close("div");
  // The free page passes false for the delete flag, so its bar never has the "delete option"
  // button; single rows are removed with their own "-" buttons.
  commandBar(m, false, readOnly, listChanged, versionSelect);
  return m.take();
}

bool freeKeyAccepted(std::string_view key, std::size_t limit) {
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // A key needs at least two characters, must stay within `limit`, may use only ASCII letters,
  // digits and underscore, and must not be one isLayoutKey reports. "ab" passes, while "a" and
  // "a-b" are rejected.
  return key.size() > 1 && key.size() <= limit && std::all_of(key.begin(), key.end(), allowed) &&
         !isLayoutKey(key);
}

// Present options are joined with commas in a fixed order, and the trailing comma is dropped. For
// resolution "1920x1080", refresh "60", noddc "on" and connector "HDMI-1", the result is
// "1920x1080,60 Hz,noddc,HDMI-1".
std::u16string composeDisplayParameters(const optionList& list) {
  std::u16string out;
  if (const std::u16string* v = list.find("resolution")) out += *v + u",";
  if (const std::u16string* v = list.find("refresh")) {
    out += *v;
    // " Hz" is added unless equalsNoCase matches the value to "auto", so an automatic refresh
    // stays a bare word.
    if (!equalsNoCase(*v, u"auto")) out += u" Hz";
    out += u",";
  }
  if (const std::u16string* v = list.find("noddc"); v && equalsNoCase(*v, u"on")) out += u"noddc,";
  if (const std::u16string* v = list.find("connector")) out += *v + u",";
  // The modeline is quoted and gets no trailing comma, so it always ends the string when present.
  if (const std::u16string* v = list.find("modeline")) out += u"\"" + *v + u"\"";
  if (!out.empty() && out.back() == u',') out.pop_back();
  return out;
}

// With no terminals listed only the closing question is returned. Otherwise the warning names the
// file and then lists each MAC on its own line before the question.
std::string saveQuestion(std::string_view fileName, const std::vector<std::string>& macs) {
  std::string question;
  if (!macs.empty()) {
    question = "Сохранение параметров подключаемого файла " + std::string(fileName) +
               " повлияет на параметры следующих терминалов:\n";
    for (const std::string& mac : macs) question += mac + "\n";
  }
  return question + "Сохранить изменения?";
}

}  // namespace zv
