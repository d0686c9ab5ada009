// The markup of the configuration panels.

#include "common/specLookup.h"
#include "htmlview/markup.h"
#include "platform/textConv.h"
#include "zvc/editor/configPanels.h"
#include "zvc/editor/configReport.h"
#include "zvc/editor/libraryItems.h"

namespace zv {
namespace {

// The options in effect, the terminal's templates, the trash and the library.
constexpr std::string_view templatesPanel =
    "<!-- options in effect --><div class=\"div_h panels\"><div class=\"div_col left\">"
    "<label>Параметры терминала</label>"
    "<widget id=\"terminals_templates_options\" class=\"select_widget options_list\" "
    "type=\"select\"></widget><div class=\"div_h\">"
    "<button id=\"add_option\" class=\"command\">Добавить параметр</button>"
    "<button id=\"save_config\" class=\"command\" disabled>Сохранить</button>"
    "<button id=\"restore_config\" class=\"command\" disabled>Восстановить</button></div></div>"
    "<!-- the terminal's templates --><div class=\"div_col right dstlist\">"
    "<label>Шаблоны терминала</label><ul id=\"templates_list\" dropzone></ul></div>"
    "<div class=\"div_col\" id=\"templates_trash_place\"><label>Корзина</label>"
    "<div id=\"trash\" dropzone></div></div>"
    "<!-- the library --><div class=\"div_col sourcelist tmpltlist\">"
    "<label>Библиотека шаблонов</label><ul id=\"templates\"></ul></div></div>";

// The context menus of the templates panel. A menu acts on the item it was opened on.
constexpr std::string_view templatesMenus =
    "<menu id=\"options_context\" class=\"context\">"
    "<li id=\"terminals_options_new\">Добавить параметр</li>"
    "<li id=\"terminals_options_edit\">Изменить параметр</li>"
    "<li id=\"terminals_options_remove\">Удалить параметр</li></menu>"
    "<menu id=\"templates_target_context\" class=\"context\">"
    "<li id=\"templates_add\">Добавить шаблон<menu id=\"add_template2terminal\"></menu></li>"
    "</menu>"
    "<menu id=\"template_target_context\" class=\"context\">"
    "<li id=\"templates_target_show\">Просмотреть шаблон</li>"
    "<li id=\"templates_target_delete\">Удалить шаблон из списка терминала</li></menu>"
    "<menu id=\"all_template_source_context\" class=\"context\">"
    "<li id=\"templates_source_add\">Добавить шаблон терминалу</li>"
    "<li id=\"templates_source_edit\">Редактировать шаблон</li></menu>"
    "<menu id=\"templates_source_context\" class=\"context\">"
    "<li id=\"templates_source_add\">Добавить шаблон терминалу</li>"
    "<li id=\"templates_source_edit\">Редактировать шаблон</li>"
    "<li id=\"templates_source_copy\">Копировать шаблон</li>"
    "<li id=\"templates_source_remove\">Удалить шаблон</li><hr>"
    "<li id=\"templates_source_new\">Создать шаблон</li></menu>"
    "<menu id=\"sourcetmpltlist_context\" class=\"context\">"
    "<li id=\"templates_source_new\">Создать шаблон</li></menu>";

// An option of the list that the terminal's specification does not know, does not
// allow in the general part or whose value it rejects.
bool failsSpec(const versionSpec* spec, std::string_view key, std::u16string_view value) {
  // Without a specification nothing is checked, so no option of the list is marked as failing.
  if (!spec) return false;
  // The three tests run in order: no record for the key, a record whose section mask lacks the
  // general bit, then the record's own validation of the value, which is reached only for a known
  // key allowed in the general part.
  const zvOptionSpecRecord* record = spec->find(key);
  return !record || (record->sectionMask & ZV_SECTION_GENERAL) == 0 ||
         !versionSpec::validate(*record, value);
}

// The element's id is the key, so currentOptionKey can read it back. A failing option gets the
// error class and a titleid naming the "error_ver" popup that templatesPanelHtml adds. The visible
// text is "key=value", followed by a div holding sourceText of the option between two slashes.
void appendOption(markup& m, std::string_view key, const effectiveOption& effective, bool failing) {
  // The value is converted once to UTF-8 and used both as the attribute and as the shown text, so
  // the two always agree.
  std::string value = toUtf8(effective.value);
  m.open("option", {{"id", key},
                    {"value", value},
                    attr::when(failing, "class", "option_error_ver"),
                    attr::when(failing, "titleid", "error_ver")});
  m.text(key).text("=").text(value);
  m.open("div", {{"class", "source"}}).text("/").text(sourceText(effective)).text("/").close("div");
  m.close("option");
}

}  // namespace

// The MAC text appears twice, in the spans "mac1" and "mac2": once in the explanation and once in
// the label of the create_config button, which is dispatched through the command table.
std::string noConfigPanelHtml(const std::string& macText) {
  markup m;
  m.open("div", {{"class", "terminalfill noconfig"}});
  m.text("На этом компьютере нет конфигурационного файла для терминала с MAC-адресом ");
  m.element("span", {{"id", "mac1"}}, macText).open("br");
  m.text("Возможно, конфигурационный файл хранится на локальном диске терминала.").open("br");
  m.text("В этом случае вы можете редактировать его через web-браузер по HTTP. ").open("br");
  m.text("Или это вообще не терминал Zelvar.").open("br");
  m.open("button", {{"id", "create_config"}, {"class", "command"}});
  m.text("Создать пустой индивидуальный конфигурационный файл").open("br");
  m.text(" для терминала с MAC-адресом ").element("span", {{"id", "mac2"}}, macText);
  m.close("button").close("div");
  return m.take();
}

// The plaintext element is the editor whose edits raise the "textConfig" value-changed event. Save
// and restore start disabled and are enabled only once the text has been edited.
std::string textPanelHtml() {
  markup m;
  m.element("plaintext", {{"id", "textConfig"}});
  m.open("div", {{"class", "div_h"}});
  m.element("button", {{"id", "test_textconfig"}, {"class", "command"}}, "Проверить текст");
  m.element("button", {{"id", "save_textconfig"}, {"class", "command"}, attr::flag("disabled")},
            "Сохранить текст");
  m.element("button", {{"id", "restore_textconfig"}, {"class", "command"}, attr::flag("disabled")},
            "Восстановить текст");
  m.close("div");
  return m.take();
}

std::string templatesPanelHtml() {
  markup m;
  // The fixed panel and its menus are copied verbatim and in this order, ahead of the popups.
  m.append(templatesPanel).append(templatesMenus);
  // These two popups are the tooltips that option elements name through titleid; without them a
  // failing option would have no explanation to show.
  m.element("popup", {{"id", "error_ver"}}, "Параметр несовместим с версией терминала");
  m.element("popup", {{"id", "error_curr"}}, "Параметр несовместим с текущей версией Zelvar");
  return m.take();
}

// Every option describeConfiguration reports as in effect is listed, except those whose value
// comes only from the specification's defaults or has no source at all. Each is checked against
// the terminal's specification, and a null spec marks none.
std::string optionsInEffectHtml(const GUIConfigFile& config, const versionSpec* spec) {
  markup m;
  configReport report = describeConfiguration(config, spec);
  for (const effectiveEntry& entry : report.effective) {
    if (entry.effective.source == valueSource::specDefault ||
        entry.effective.source == valueSource::none)
      continue;
    appendOption(m, entry.key, entry.effective, failsSpec(spec, entry.key, entry.effective.value));
  }
  // Own options the specification does not list would otherwise be invisible: they are
  // shown, marked, so that they can be removed.
  if (spec) {
    // This runs only when a specification exists. Each own general option whose key the spec does
    // not know, or does not allow in the general part, is appended as failing with the source
    // ownGeneral.
    for (const configOption& own : config.generalOptions()) {
      const zvOptionSpecRecord* record = spec->find(own.key);
      if (record && (record->sectionMask & ZV_SECTION_GENERAL) != 0) continue;
      appendOption(m, own.key, {own.value, valueSource::ownGeneral, {}}, true);
    }
  }
  return m.take();
}

std::string terminalTemplatesHtml(const GUIConfigFile& config, const versionSpec* spec) {
  markup m;
  // Template links are listed in the configuration's order, so the page list shows their
  // precedence. Null links are skipped.
  for (const auto& link : config.templateLinks())
    if (link) m.append(templateItemHtml(*link, templateItemUse::terminal, spec));
  return m.take();
}

}  // namespace zv
