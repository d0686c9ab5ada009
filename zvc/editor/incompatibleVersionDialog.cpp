// The incompatible-version window: lists what of a list or a configuration the chosen
// version's specification refuses, and removes it, takes another version or stops.
#include "htmlview/markup.h"
#include "platform/textConv.h"
#include "zvc/editor/versionChoice.h"
#include "zvc/editor/versionDialogs.h"
#include "zvc/register/versions.h"
#include "zvc/ui/dialog.h"

#include <vector>

namespace zv {
namespace {

constexpr const char* deleteButton = "deleteParams";
constexpr const char* cancelButton = "cancelEditor";

// What failed: with a configuration everything validateConfiguration found, else the
// list's own problems in `general`.
struct findings {
  configurationProblems problems;
  bool fits() const { return problems.empty(); }
};

findings check(const versionSpec* spec, const GUIConfigFile* config, const optionList& list) {
  findings f;
  if (config)
    validateConfiguration(*config, spec, f.problems);
  else
    list.validateOptions(spec, f.problems.general);
  return f;
}

void row(markup& m, std::string_view text, bool bold = false) {
  m.open("tr").open("td");
  if (bold)
    m.element("b", {}, text);
  else
    m.text(text);
  m.close("td").close("tr");
}

// A heading and its items, when there are any.
void itemList(markup& m, std::string_view heading, const std::vector<std::string>& items) {
  if (items.empty()) return;
  m.open("tr").open("td").text(heading).open("ul");
  for (const std::string& item : items) m.element("li", {}, item);
  m.close("ul").close("td").close("tr");
}

std::vector<std::string> keysOf(const std::vector<configOption>& options) {
  std::vector<std::string> keys;
  for (const configOption& o : options) keys.push_back(o.key);
  return keys;
}

std::vector<std::string> pairsOf(const std::vector<configOption>& options) {
  std::vector<std::string> pairs;
  for (const configOption& o : options) pairs.push_back(o.key + "=" + toUtf8(o.value));
  return pairs;
}

void problemLists(markup& m, const std::string& version, const optionProblems& p) {
  itemList(m, "Параметры, которых нет в версии Zelvar " + version + ":", keysOf(p.unknown));
  itemList(m, "Параметры нeсоответствующего типа:", keysOf(p.wrongSection));
  itemList(m, "Параметры с неверным значением:", pairsOf(p.invalid));
}

std::string connectionHeading(const connectionProblems& c) {
  std::string heading = c.which == monitor::second ? "Монитор 2 " : "";
  heading +=
      "Экран " + std::to_string(c.screen + 1) + " Соединение " + std::to_string(c.connection + 1);
  return heading;
}

// The buttons: "Удалить" names the templates and connections too when they failed.
std::vector<dialogButton> buttonsFor(const findings& f) {
  bool more = !f.problems.templates.empty() || !f.problems.connections.empty();
  return {{deleteButton, more ? "Удалить параметры и шаблоны\\соединения" : "Удалить параметры"},
          {cancelButton, "Прервать редактирование", dialogButton::cancel}};
}

std::string bodyHtml(const versionSpec& spec, const findings& f, const GUIConfigFile* config,
                     const std::string& versionSelect) {
  const configurationProblems& p = f.problems;
  markup m;
  m.open("table", {{"id", "contents"}, {"class", "scroll_table"}, {"style", "height:100%"}});
  row(m, "Версия не может быть установлена.");
  m.open("tr").open("td").append("&nbsp;").close("td").close("tr");
  if (!p.general.empty()) {
    m.open("tr").open("td").element("b", {}, "Ошибка:");
    m.text(" в списке указаны несовместимые с версией Zelvar " + spec.name + " параметры.");
    m.close("td").close("tr");
    problemLists(m, spec.name, p.general);
  }
  std::vector<std::string> templates;
  for (const auto& t : p.templates) templates.push_back(t->name());
  itemList(m, "В списке шаблонов указаны шаблоны с несовместимыми параметрами:", templates);
  for (const connectionProblems& c : p.connections) {
    row(m, connectionHeading(c), true);
    const configConnection* connection =
        config ? config->connection(c.screen, c.connection, c.which) : nullptr;
    if (c.libraryConnectionFails)
      row(m, "В соединении " + (connection ? connection->name : std::string()) +
                 " указаны несовместимые параметры.");
    problemLists(m, spec.name, c.corrective);
  }
  // The selector is the version list's own markup.
  m.open("tr").open("td").text("Изменить версию на: ").append(versionSelect);
  m.close("td").close("tr").close("table");
  m.append(dialogButtonsHtml(buttonsFor(f), "option_bottom"));
  return m.take();
}

// Removes what the findings list.
void removeFindings(const findings& f, GUIConfigFile* config, optionList& list) {
  const configurationProblems& p = f.problems;
  auto removeKeys = [](optionList& from, const optionProblems& problems) {
    for (const auto* group : {&problems.unknown, &problems.wrongSection, &problems.invalid})
      for (const configOption& o : *group) from.remove(o.key);
  };
  if (!config) {
    removeKeys(list, p.general);
    return;
  }
  removeKeys(config->generalOptions(), p.general);
  if (!p.templates.empty()) {
    for (const auto& t : p.templates) config->removeTemplateName(t->name());
    config->resolveTemplates();
  }
  for (const connectionProblems& c : p.connections) {
    configConnection* connection = config->connection(c.screen, c.connection, c.which);
    if (!connection) continue;
    if (c.libraryConnectionFails) {
      connection->name.clear();
      connection->link.reset();
    }
    removeKeys(connection->options, c.corrective);
  }
}

}  // namespace

versionFit incompatibleVersionDialog(windowHost& windows, windowId owner,
                                     const installedVersions& versions, const versionSpec*& spec,
                                     GUIConfigFile* config, optionList& list) {
  if (!spec) return versionFit::fits;
  findings found = check(spec, config, list);
  if (found.fits()) return versionFit::fits;

  const versionSpec* shown = spec;
  auto page = [&] {
    std::string select = toUtf8(versions.versionSelectHtml(fromUtf8(versionSelectId), shown));
    return bodyHtml(*shown, found, config, select);
  };
  modalDialog dialog(windows, owner,
                     {"Невозможно установить версию Zelvar " + shown->name,
                      800,
                      400,
                      {"/skin/options.css", "/skin/command-button.css", "/skin/common-body.css"},
                      buttonsFor(found),
                      true});
  if (!dialog.open(dialogDocument(page()), "incompatibleVersionDialog"))
    return versionFit::cancelled;

  versionFit outcome = versionFit::cancelled;
  auto chooseVersion = [&] {
    const versionSpec* chosen = shown;
    if (!readVersionSelector(windows, dialog.window(), versions, chosen)) {
      showVersionChoice(*dialog.doc(), shown);
      return;
    }
    if (chosen == shown) return;
    findings again = chosen ? check(chosen, config, list) : findings{};
    if (!chosen || again.fits()) {
      shown = chosen;
      outcome = versionFit::otherVersion;
      dialog.end(0);
      return;
    }
    shown = chosen;
    found = std::move(again);
    if (elementRef body = dialog.doc()->selectFirst("body")) body->setInnerHtml(page());
  };

  dialog.onButton(deleteButton, [&] {
    removeFindings(found, config, list);
    outcome = versionFit::removed;
    dialog.end(0);
  });
  dialog.onOther([&](uiEvent& e) {
    if (e.kind != eventKind::selectionChanged || !e.source ||
        e.source->attribute("id") != versionSelectId)
      return false;
    chooseVersion();
    return true;
  });
  dialog.run();
  if (outcome != versionFit::cancelled) spec = shown;
  return outcome;
}

}  // namespace zv
