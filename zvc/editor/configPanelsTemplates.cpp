// The templates panel: the options in effect, the terminal's templates, the trash and
// the library, their commands, context menus and drops.

#include <algorithm>
#include <cstring>
#include "common/errorCFHandler.h"
#include "common/installPaths.h"
#include "common/misc3.h"
#include "htmlview/rows.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/textConv.h"
#include "platform/windowMessages.h"
#include "zvc/editor/configEdits.h"
#include "zvc/editor/configPanels.h"
#include "zvc/editor/configText.h"
#include "zvc/editor/libraryItems.h"
#include "zvc/register/terminalForms.h"
#include "zvc/register/terminals.h"
#include "zvc/register/versions.h"
#include "zvc/ui/messageBox.h"

#include <algorithm>

namespace zv {

using namespace configPanelIds;

// ---- the templates panel -----------------------------------------------------------------

std::string configPanels::currentOptionKey() const {
  if (!doc_) return {};
  // The current option is the child marked current. Its id is the key, since appendOption sets id
  // to the key. The result is empty when nothing is marked.
  elementRef options = doc_->byId(optionsWidget);
  if (!options) return {};
  for (std::size_t i = 0; i < options->childCount(); ++i)
    if (options->child(i)->hasState(stateCurrent)) return attributeText(options->child(i), "id");
  return {};
}

const versionSpec* configPanels::librarySpec() const {
  // Library entries are edited against the default specification of versions_, not the current
  // terminal's.
  return versions_.defaultSpec();
}

bool configPanels::editGeneralOptions(const std::string& initialKey) {
  if (!current_ || !hooks_.editOptions) return false;
  // The editor edits a copy of the general options, but target.config points at the live
  // configuration, so the editor can change it directly. The text lines and the spec are saved
  // beforehand to detect such changes.
  optionList copy = current_->config.generalOptions();
  optionsEditorTarget target;
  target.list = &copy;
  target.config = &current_->config;
  target.fileKind = optionsOfConfiguration;
  target.title = macText();
  std::vector<std::u16string> before = current_->config.textLines();
  const versionSpec* specBefore = current_->spec;
  bool edited = hooks_.editOptions(target, current_->spec, initialKey);
  // The editor may have given the terminal another version (or none): the selector
  // below the tabs shows it at once.
  if (current_->spec != specBefore) showTerminalVersion();
  if (!edited) {
    // Removing what does not fit a version also takes templates and connections out of
    // the configuration; such a change waits for the save or restore buttons.
    if (current_->config.textLines() != before) templatesChanged();
    return false;
  }
  // An accepted list replaces the general options at the -1, -1 scope, and the screens are
  // normalized before an immediate save. A failed save refills the panel.
  current_->config.setScopeOptions(copy, -1, -1, monitor::first);
  current_->config.normalizeScreens();
  bool saved = saveTerminalConfig();
  if (!saved) fillTemplatesPanel();
  return saved;
}

void configPanels::showTemplate(const std::string& name) {
  templatePtr entry = libraries_.findTemplate(name);
  if (!entry || !hooks_.editOptions) return;
  // The editor gets a copy and is read-only, so the library template is not changed.
  optionList copy = *entry;
  optionsEditorTarget target;
  target.list = &copy;
  target.fileKind = optionsOfTemplate;
  target.title = entry->name();
  target.readOnly = true;
  hooks_.editOptions(target, current_ ? current_->spec : nullptr, {});
}

void configPanels::templatesChanged() {
  fillTemplatesPanel();
  // Every change to the templates panel enables save and restore through the config flag.
  setConfigFlag(true);
}

void configPanels::rebuildTemplatesFromList() {
  if (!current_ || !doc_) return;
  elementRef list = doc_->byId(templatesList);
  if (!list) return;
  std::vector<std::string> names;
  // Names are read in page order, which is their precedence. A name repeated with any case keeps
  // only its first place; for example "A", "b", "a" gives "A", "b".
  for (std::size_t i = 0; i < list->childCount(); ++i) {
    std::string name = attributeText(list->child(i), "file");
    if (name.empty()) continue;
    // A template listed twice counts once, at its first place.
    bool listed = std::any_of(names.begin(), names.end(),
                              [&](const std::string& n) { return equalsNoCase(n, name); });
    if (!listed) names.push_back(name);
  }
  // A failure text from setTemplateNames is only logged, and the panel is refilled from the
  // configuration either way.
  std::u16string failure = current_->config.setTemplateNames(names);
  if (!failure.empty()) logMessage("Templates of the list: %s", toUtf8(failure).c_str());
  templatesChanged();
}

std::string configPanels::itemFile(const uiEvent& e, std::string_view listId) const {
  // A menu item of "add_template2terminal" names its template itself.
  if (std::string file = attributeText(e.source.get(), "file"); !file.empty()) return file;
  if (contextItem_ && contextItem_->isConnected()) return attributeText(contextItem_.get(), "file");
  if (!doc_) return {};
  if (elementRef list = doc_->byId(listId))
    for (std::size_t i = 0; i < list->childCount(); ++i)
      if (list->child(i)->hasState(stateCurrent)) return attributeText(list->child(i), "file");
  return {};
}

libraryUi configPanels::libraryHooks(libraryKind kind) {
  libraryUi ui;
  ui.askFileName = hooks_.askFileName;
  // Library entries are edited without any terminal configuration, so these edits cannot change a
  // terminal's options.
  ui.editOptions = [this](optionList& options, int fileKind, const versionSpec* spec,
                          const std::string& name) {
    if (!hooks_.editOptions) return false;
    optionsEditorTarget target;
    target.list = &options;
    target.fileKind = fileKind;
    target.title = name;
    return hooks_.editOptions(target, spec, {});
  };
  ui.showMessage = [](const std::u16string& text, const std::u16string& caption) {
    messageBox(toUtf8(text), toUtf8(caption), boxButtons::ok, boxIcon::warning);
  };
  ui.askYesNo = [](const std::u16string& text, const std::u16string& caption) {
    return messageBox(toUtf8(text), toUtf8(caption), boxButtons::yesNo, boxIcon::question) ==
           boxAnswer::yes;
  };
  ui.removeItem = [this, kind](libraryKind, const std::string& name) {
    if (!doc_) return;
    std::vector<std::string_view> lists = {libraryList};
    // Removing a connection clears it from both monitors' library lists. The loop runs backwards
    // so that removals do not shift children not yet visited.
    if (kind == libraryKind::connections) lists = {"connections", "M2_connections"};
    for (std::string_view id : lists)
      if (elementRef library = doc_->byId(id))
        for (std::size_t i = library->childCount(); i-- > 0;)
          if (equalsNoCase(attributeText(library->child(i), "file"), name))
            library->child(i)->remove();
  };
  // A changed template library refills only the templates panel; any other kind refills both
  // screens panels.
  ui.rebuildLists = [this](libraryKind changed) {
    if (changed == libraryKind::templates) {
      fillTemplatesPanel();
      return;
    }
    fillScreensPanel(monitor::first);
    fillScreensPanel(monitor::second);
  };
  return ui;
}

terminalRegisterHooks configPanels::registerHooks() {
  terminalRegisterHooks hooks;
  hooks.configurations = [this] {
    std::vector<terminalConfigRef> refs;
    for (terminal* t : terminals_.all()) {
      terminalConfigRef ref;
      ref.macText = toUtf8(t->mac.displayText());
      ref.config = &t->config;
      // Only the current terminal can have unsaved edits.
      ref.editedUnsaved = t == current_ && hasUnsavedChanges();
      refs.push_back(std::move(ref));
    }
    return refs;
  };
  hooks.save = [this](const terminalConfigRef& ref) {
    // The terminal is found by the address of its configuration. After saving the current one, its
    // restore point is reset to the saved configuration.
    for (terminal* t : terminals_.all()) {
      if (&t->config != ref.config) continue;
      bool saved = saveConfiguration(*t);
      // The restore point of the current terminal follows what is on disk.
      if (saved && t == current_) restorePoint_.emplace(t->config);
      return saved;
    }
    return false;
  };
  hooks.markEdited = [this](const terminalConfigRef& ref, libraryKind kind) {
    // Only the current terminal's flags are set: templates set the config flag, and anything else
    // sets the first monitor's screens flag.
    if (!current_ || ref.config != &current_->config) return;
    if (kind == libraryKind::templates) {
      setConfigFlag(true);
    } else {
      setScreensFlag(monitor::first, true);
    }
  };
  return hooks;
}

commandTable configPanels::commands() {
  // Save and restore do nothing unless at least one of the three flags is set.
  auto edited = [this] { return configFlag_ || screensFlag_[0] || screensFlag_[1]; };
  auto save = [this, edited](uiEvent&) {
    if (edited()) saveTerminalConfig();
  };
  auto restore = [this, edited](uiEvent&) {
    if (edited()) restoreTerminalConfig();
  };
  // Commands on the current terminal's configuration do nothing without one.
  auto withTerminal = [this](std::function<void(uiEvent&)> run) {
    // The wrapper checks current_ when the command runs, not when the table is built.
    return [this, run = std::move(run)](uiEvent& e) {
      if (current_) run(e);
    };
  };
  auto newOption = withTerminal([this](uiEvent&) { editGeneralOptions({}); });
  auto addTemplate = withTerminal([this](uiEvent& e) { addTemplateFromMenu(e); });
  commandTable rows = {
      {"create_config", [this](uiEvent&) { createConfig(); }},
      {"save_config", save},
      {"save_screens_config", save},
      {"M2_save_screens_config", save},
      {"restore_config", restore},
      {"restore_screens_config", restore},
      {"M2_restore_screens_config", restore},
      {"test_textconfig", [this](uiEvent&) { testTextConfig(true); }},
      {"save_textconfig", [this](uiEvent&) { saveTextConfig(); }},
      {"restore_textconfig", [this](uiEvent&) { restoreTextConfig(); }},
      {"add_option", newOption},
      {"terminals_options_new", newOption},
      {"terminals_options_edit",
       withTerminal([this](uiEvent&) { editGeneralOptions(currentOptionKey()); })},
      {"terminals_options_remove", withTerminal([this](uiEvent&) {
         std::string key = currentOptionKey();
         // The panel is refreshed only when the key was found and removed.
         if (!key.empty() && current_->config.generalOptions().remove(key)) templatesChanged();
       })},
      {"menuTmplt", addTemplate},
      {"templates_source_add", addTemplate},
      {"templates_target_delete", withTerminal([this](uiEvent& e) {
         std::string name = itemFile(e, templatesList);
         // An empty result from removeTemplate is taken as success.
         if (!name.empty() && removeTemplate(current_->config, name).empty()) templatesChanged();
       })},
      {"templates_target_show", withTerminal([this](uiEvent& e) {
         std::string name = itemFile(e, templatesList);
         if (!name.empty()) showTemplate(name);
       })},
      {"templates_source_new", withTerminal([this](uiEvent&) {
         createLibraryEntry(libraries_, libraryKind::templates, librarySpec(), libraryHooks());
       })},
      {"templates_source_edit",
       withTerminal([this](uiEvent& e) { libraryCommand(libraryOp::edit, e); })},
      {"templates_source_copy",
       withTerminal([this](uiEvent& e) { libraryCommand(libraryOp::copy, e); })},
      {"templates_source_remove",
       withTerminal([this](uiEvent& e) { libraryCommand(libraryOp::remove, e); })},
  };
  // The workplace type belongs to the first monitor's panel.
  for (const char* id :
       {"apply_type", "check_second_monitor", "radio_extend_desktop", "radio_second_monitor"})
    rows.push_back({id, withTerminal([this, id = std::string(id)](uiEvent& e) {
                      // These controls are routed as first-monitor commands, since the type lives
                      // on that panel.
                      runScreensCommand(id, monitor::first, e);
                    })});
  // The screens panels' commands, the second monitor's with "M2_" in front.
  for (const auto& side : {std::pair{"", monitor::first}, std::pair{"M2_", monitor::second}}) {
    const char* prefix = side.first;
    monitor which = side.second;
    for (const char* id :
         {"add_screen", "screen_new", "screen_remove", "menuConn", "menuScreen",
          "connectionVsCorrection_new", "connectionVsCorrection_edit",
          "connectionVsCorrection_delete", "connections_source_new", "connections_source_edit",
          "connections_source_copy", "connections_source_remove", "screen_hidden1",
          "screen_hidden2", "screen_hidden3", "screen_hidden4"})
      rows.push_back({std::string(prefix) + id,
                      withTerminal([this, id = std::string(id), which = which](uiEvent& e) {
                        runScreensCommand(id, which, e);
                      })});
  }
  return rows;
}

eventTable configPanels::events() {
  eventTable rows = {
      {eventKind::editValueChanged, "textConfig", [this](uiEvent&) { textEdited(); }},
      {eventKind::elementExpanded, "main_tabs",
       [this](uiEvent& e) {
         if (e.target) selectPanel(*e.target);
       }},
      {eventKind::popupDismissed, "options_version", [this](uiEvent&) { changeTerminalVersion(); }},
      {eventKind::dblclick, "terminals_templates_options",
       [this](uiEvent&) {
         if (current_) editGeneralOptions(currentOptionKey());
       }},
  };
  for (const char* id : {"template", "sourcetemplate", "connection", "M2_connection",
                         "connectionVsCorrection", "M2_connectionVsCorrection"})
    rows.push_back({eventKind::dblclick, id, [this](uiEvent& e) { mouse(e); }});
  return rows;
}

void configPanels::frameBuilt(consoleMode mode, document& doc) {
  // Only the terminals mode builds the panels; any other mode leaves them.
  if (mode == consoleMode::terminals) {
    frameBuilt(doc);
  } else {
    frameLeft();
  }
}

void configPanels::addTemplateFromMenu(uiEvent& e) {
  std::string name = itemFile(e, libraryList);
  bool added = false;
  // An empty name adds nothing, and the panel is refreshed only when a template was actually
  // added.
  std::string failure = name.empty() ? std::string() : addTemplate(current_->config, name, added);
  if (!failure.empty()) logMessage("Template not added: %s", failure.c_str());
  if (added) templatesChanged();
}

void configPanels::libraryCommand(libraryOp op, uiEvent& e) {
  std::string name = itemFile(e, libraryList);
  if (name.empty()) return;
  libraryUi ui = libraryHooks();
  switch (op) {
    case libraryOp::edit:
      if (editLibraryEntry(libraries_, libraryKind::templates, name, librarySpec(), ui))
        fillTemplatesPanel();
      break;
    case libraryOp::copy:
      copyLibraryEntry(libraries_, libraryKind::templates, name, librarySpec(), ui);
      break;
    case libraryOp::remove:
      deleteLibraryEntry(libraries_, libraryKind::templates, name, ui, registerHooks());
      break;
  }
}

// ---- mouse -------------------------------------------------------------------------------

void configPanels::postOrRun(unsigned message) {
  // A message goes first to the post hook, then to the host window if it has one. With neither,
  // panelMessage handles it at once.
  if (hooks_.post) {
    hooks_.post(message);
  } else if (host_ && host_->window() != 0) {
    host_->post(message);
  } else {
    panelMessage(message);
  }
}

bool configPanels::mouse(uiEvent& e) {
  if (!doc_ || !current_ || !e.target) return false;
  // The workplace panels are checked first, and each one's events go to the screens handler with
  // its monitor.
  if (e.target->closest("#panel-workplace1")) return screensMouse(e, monitor::first);
  if (e.target->closest("#panel-workplace2")) return screensMouse(e, monitor::second);
  elementRef panel = e.target->closest("#panel-templates");
  if (!panel) return false;
  if (e.kind == eventKind::contextmenu) {
    // Which menu: the item's or the list's under the pointer.
    const char* menu = nullptr;
    elementRef item = e.target->closest("li");
    if (e.target->closest("#terminals_templates_options")) {
      menu = "options_context";
      // The right-clicked option becomes the only current one, so the options menu's commands act
      // on it through currentOptionKey.
      if (elementRef option = e.target->closest("option")) {
        elementRef options = doc_->byId(optionsWidget);
        for (std::size_t i = 0; options && i < options->childCount(); ++i)
          options->child(i)->setStates(0, stateCurrent);
        option->setStates(stateCurrent, 0);
      }
    } else if (e.target->closest("#templates_list")) {
      menu = item ? "template_target_context" : "templates_target_context";
    } else if (e.target->closest("#templates")) {
      if (!item) {
        menu = "sourcetmpltlist_context";
      } else if (equalsNoCase(attributeText(item.get(), "file"), "all")) {
        menu = "all_template_source_context";
      } else {
        menu = "templates_source_context";
      }
    }
    if (!menu) return false;
    contextItem_ = item;
    if (elementRef popup = doc_->byId(menu)) popup->setStates(statePopup, 0);
    return true;
  }
  if (e.kind == eventKind::dblclick) {
    elementRef item = e.target->closest("li");
    if (!item) return false;
    std::string name = attributeText(item.get(), "file");
    if (item->closest("#templates_list")) {
      showTemplate(name);
    } else if (item->closest("#templates")) {
      libraryUi ui = libraryHooks();
      if (editLibraryEntry(libraries_, libraryKind::templates, name, librarySpec(), ui))
        fillTemplatesPanel();
    }
    return true;
  }
  if (e.kind != eventKind::drop || !e.source) return false;
  std::string dragged = attributeText(e.source.get(), "id");
  bool onTrash = bool(e.target->closest("#trash"));
  bool onList = bool(e.target->closest("#templates_list"));
  elementRef list = doc_->byId(templatesList);
  // A negative index becomes the largest size_t, which std::min clamps to the end of the list.
  std::size_t at = e.index < 0 ? std::size_t(-1) : std::size_t(e.index);
  if (dragged == "template" && e.source->closest("#templates_list")) {
    // A template of the terminal's list is removed by dropping it on the trash, or moved within
    // the list. Both are written back through the rebuildTemplates message.
    if (onTrash) {
      e.source->remove();
      postOrRun(wm::rebuildTemplates);
    } else if (onList && list) {
      // A template moved within the list: its place is its order of precedence.
      list->insert(e.source, std::min(at, list->childCount()));
      postOrRun(wm::rebuildTemplates);
    }
    return true;
  }
  if (dragged == "sourcetemplate" && e.source->closest("#templates")) {
    std::string name = attributeText(e.source.get(), "file");
    if (onTrash) {
      // The "all" entry cannot be deleted from the library by the trash.
      if (equalsNoCase(name, "all")) return true;
      libraryUi ui = libraryHooks();
      if (confirmLibraryDelete(libraryKind::templates, name, ui, registerHooks())) {
        pendingLibraryDelete_ = name;
        postOrRun(wm::deleteTemplate);
      }
    } else if (onList && list) {
      templatePtr entry = libraries_.findTemplate(name);
      if (!entry) return true;
      // The new item's file attribute is the entry's own name, which rebuildTemplatesFromList
      // reads back.
      elementRef copy = doc_->createElement("li");
      list->insert(copy, std::min(at, list->childCount()));
      copy->setAttribute("file", entry->name());
      postOrRun(wm::rebuildTemplates);
    }
    return true;
  }
  return false;
}

void configPanels::panelMessage(unsigned message) {
  // Both template messages rebuild from the page list. Screen messages act on monitor_, which was
  // set when the menu or drop happened.
  if (message == wm::rebuildTemplates || message == wm::refreshTemplates) {
    rebuildTemplatesFromList();
  } else if (message == wm::readScreens) {
    collectScreens(monitor_);
  } else if (message == wm::rebuildAllScreens) {
    // A moved screen renumbers every screen, so the page is read back first and then every panel
    // is filled again.
    collectScreens(monitor_);
    fillScreensPanel(monitor::first);
    fillScreensPanel(monitor::second);
    fillTextPanel();
  } else if (message == wm::rebuildScreens) {
    fillScreensPanel(monitor_);
  } else if (message == wm::deleteConnection) {
    // The pending name is taken and cleared first, so a repeated message finds it empty and
    // deletes nothing.
    std::string name = std::move(pendingConnectionDelete_);
    pendingConnectionDelete_.clear();
    libraryUi ui = libraryHooks(libraryKind::connections);
    if (!name.empty())
      removeLibraryEntry(libraries_, libraryKind::connections, name, ui, registerHooks());
  } else if (message == wm::deleteTemplate) {
    std::string name = std::move(pendingLibraryDelete_);
    pendingLibraryDelete_.clear();
    libraryUi ui = libraryHooks();
    if (!name.empty())
      removeLibraryEntry(libraries_, libraryKind::templates, name, ui, registerHooks());
  }
}

}  // namespace zv
