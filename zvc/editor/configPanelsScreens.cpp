// The screens panels: the screens of one monitor as lists of connection items beside the
// connection library, their commands, context menus and drops, and the workplace type.
//
// The page is the working copy of the layout: a drop or a removal changes the page
// first, and collectScreens then reads every list back into the live configuration, so
// that what the page shows and what a save writes are the same thing.

#include "common/errorCFHandler.h"
#include "htmlview/rows.h"
#include "platform/diagnostics.h"
#include "platform/textConv.h"
#include "platform/windowMessages.h"
#include "zvc/editor/configPanels.h"
#include "zvc/editor/libraryItems.h"
#include "zvc/editor/screenEdits.h"
#include "zvc/editor/screensMarkup.h"
#include "zvc/register/terminals.h"
#include "zvc/ui/messageBox.h"

#include <algorithm>
#include <charconv>

namespace zv {
namespace {

// A small positive number from an attribute; 0 for anything else.
int numberAttribute(const element* e, std::string_view name) {
  // std::from_chars must consume the whole text. Trailing characters, a parse error, a negative
  // value or one above 1000 all give 0, and callers read 0 as "no number". For example, "3" gives
  // 3, "3a" gives 0 and "1001" gives 0.
  std::string text = attributeText(e, name);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 1000)
    return 0;
  return value;
}

std::string prefixedId(monitor which, std::string_view id) {
  // The second monitor's element ids are the first monitor's ids with the monitor's prefix in
  // front, so one function serves both panels.
  return std::string(monitorPrefix(which)) + std::string(id);
}

// The screen (0-based) a list or block names: the list's "screen" attribute, else the
// block's class "screenN".
int screenOfBlock(const element* block, monitor which) {
  // A null block names no screen.
  if (!block) return -1;
  const std::string word = prefixedId(which, "screen");
  std::string classes = attributeText(block, "class");
  // Only the start of the class text is tested: it must be the prefixed word "screen" followed by
  // a digit from 1 to 4. For example, "screen3 hiddenscreen" gives 2, while "screen5" or a bare
  // "screen" gives -1.
  if (classes.starts_with(word) && classes.size() > word.size()) {
    char digit = classes[word.size()];
    if (digit >= '1' && digit <= '4') return digit - '1';
  }
  return -1;
}

int screenOf(const element* e, monitor which) {
  // The walk goes from the element up through its parents. At each level a positive "screen"
  // attribute wins, converted from 1-based to 0-based, before the block class is tried. An item
  // with screen="2" therefore yields 1 at once, and reaching the root yields -1.
  for (const element* at = e; at; at = at->parent()) {
    if (int n = numberAttribute(at, "screen"); n > 0) return n - 1;
    if (int n = screenOfBlock(at, which); n >= 0) return n;
  }
  return -1;
}

}  // namespace

// ---- filling -----------------------------------------------------------------------------

void configPanels::fillScreensPanel(monitor which) {
  // Filling needs both a document and a current terminal, because every part is rendered from that
  // terminal's configuration.
  if (!doc_ || !current_) return;
  const GUIConfigFile& config = current_->config;
  // Each part is replaced only if its element exists on the page: the screen blocks, the
  // connection library, the add-connection menu and the menu of screens, which is sized by this
  // monitor's screen count.
  if (elementRef screens = doc_->byId(prefixedId(which, "screens")))
    screens->setInnerHtml(screenBlocksHtml(config, which, current_->spec));
  if (elementRef library = doc_->byId(prefixedId(which, "connections")))
    library->setInnerHtml(connectionLibraryHtml(libraries_, which, librarySpec()));
  if (elementRef menu = doc_->byId(prefixedId(which, "add_connection2screen")))
    menu->setInnerHtml(connectionMenuHtml(libraries_, which));
  if (elementRef menu = doc_->byId(prefixedId(which, "add_source_connection2screen")))
    menu->setInnerHtml(screenMenuHtml(config.screens(which).size(), which));
  // Rebuilding may replace the save and restore buttons, so the stored flag is applied again to
  // give them back their state.
  setScreensFlag(which, screensFlag_[int(which)]);
  // The workplace type controls live with the second monitor's panel, so they are refreshed only
  // when that panel is filled.
  if (which == monitor::second) showWorkplaceType();
}

void configPanels::showWorkplaceType() {
  if (!doc_ || !current_) return;
  const int type = workplaceType(current_->config);
  const bool second = type == workplaceSecondMonitor;
  if (elementRef box = doc_->byId("check_second_monitor")) switchStates(*box, stateChecked, second);
  for (const char* id : {"radio_extend_desktop", "radio_second_monitor"}) {
    elementRef radio = doc_->byId(id);
    if (!radio) continue;
    // mine is true for the second-monitor radio when the type is second monitor, and for the
    // extend radio otherwise. Both radios are disabled unless the type is second monitor. For
    // example, with second false, extend is checked, second is unchecked and both are disabled.
    bool mine = (std::string_view(id) == "radio_second_monitor") == second;
    switchStates(*radio, stateChecked, mine);
    switchStates(*radio, stateDisabled, !second);
  }
  // The second monitor's panels and the note that it has no screens are shown as opposites.
  if (elementRef panels = doc_->byId("M2_panels")) panels->setVisible(second);
  if (elementRef note = doc_->byId("div_M2_noscreens")) note->setVisible(!second);
}

int configPanels::chosenWorkplaceType() const {
  // The choice is read from the page, not from the configuration. A missing element gives 0, which
  // runScreensCommand treats as nothing to apply.
  if (!doc_) return 0;
  elementRef box = doc_->byId("check_second_monitor");
  elementRef separate = doc_->byId("radio_second_monitor");
  if (!box || !separate) return 0;
  // Without a second monitor its screens have nowhere to go.
  if (!box->hasState(stateChecked)) return workplaceExtend;
  return separate->hasState(stateChecked) ? workplaceSecondMonitor : workplaceExtend;
}

void configPanels::setScreensFlag(monitor which, bool on) {
  // The flag is stored per monitor index and drives both buttons. commands() reads the same flags
  // to decide whether save and restore do anything.
  screensFlag_[int(which)] = on;
  setButton(prefixedId(which, "save_screens_config"), on);
  setButton(prefixedId(which, "restore_screens_config"), on);
}

void configPanels::screensChangedOnPage(monitor which) {
  // The panel is re-rendered from the configuration first, which renumbers the items' screen and
  // connection attributes. The text panel follows, and the flag is set last so that the rebuilt
  // buttons end up enabled.
  fillScreensPanel(which);
  fillTextPanel();
  setScreensFlag(which, true);
}

void configPanels::showScreenError(const std::string& message, const char* caption) {
  // An empty message is a refusal already reported as an internal error.
  if (message.empty()) return;
  // The error icon is used for errorCaption and a warning icon for any other caption.
  messageBox(message, caption, boxButtons::ok,
             caption == errorCaption ? boxIcon::error : boxIcon::warning);
}

// A screen index out of range gives false. Callers check current_ before calling, since it is
// dereferenced here without a test.
bool configPanels::hiddenAndOccupied(int screen, monitor which) const {
  const std::vector<configScreen>& screens = current_->config.screens(which);
  return screen >= 0 && std::size_t(screen) < screens.size() && screens[screen].hidden &&
         !current_->config.screenIsEmpty(screen, which);
}

// ---- collectScreens ----------------------------------------------------------------------

void configPanels::collectScreens(monitor which) {
  if (!doc_ || !current_) return;
  // Every screen list lives inside this box; without it the page and the configuration cannot be
  // reconciled, so the change is dropped.
  elementRef box = doc_->byId(prefixedId(which, "screens"));
  if (!box) {
    ZV_INTERNAL_ERROR();
    return;
  }
  const GUIConfigFile& live = current_->config;
  std::vector<configScreen> screens;
  // Lists are read in page order, so the order of the blocks on the page becomes the screen order.
  // Reading stops at maxScreens.
  for (elementRef& list : box->selectAll("ul[screen]")) {
    if (screens.size() == maxScreens) {
      ZV_INTERNAL_ERROR();
      break;
    }
    configScreen screen;
    element* block = list->parent();
    // A screen's hidden state comes from its block's "hiddenscreen" class, not from the list
    // itself.
    screen.hidden = block && block->matches(".hiddenscreen");
    for (std::size_t j = 0; j < list->childCount(); ++j) {
      const element* item = list->child(j);
      // An item whose screen and connection attributes are both at least 1 names a connection of
      // the live configuration and is copied whole, options included. For example, screen="2"
      // connection="3" copies screen 1, connection 2. Any other item is new and is resolved by its
      // file name in the library.
      int from = numberAttribute(item, "screen");
      int at = numberAttribute(item, "connection");
      configConnection c;
      if (from < 1 || at < 1) {
        // Just dropped from the library: a new connection to that entry.
        std::string file = attributeText(item, "file");
        // An item with no file name is skipped without a report.
        if (file.empty()) continue;
        connectionPtr entry = libraries_.findLibraryConnection(file);
        if (!entry) {
          ZV_INTERNAL_ERROR();
          continue;
        }
        c.name = entry->name();
        c.link = entry;
      } else {
        const configConnection* old = live.connection(from - 1, at - 1, which);
        if (!old) continue;  // a place that no longer exists: reported, skipped
        c = *old;
      }
      // The cap is checked once the connection is built, so anything past maxConnections on one
      // screen is dropped.
      if (screen.connections.size() == maxConnections) {
        ZV_INTERNAL_ERROR();
        break;
      }
      screen.connections.push_back(std::move(c));
    }
    screens.push_back(std::move(screen));
  }
  // All changes are made on a copy, so the live configuration is replaced only once at the end.
  // Surplus screens are removed from the highest index down, then every collected screen
  // overwrites its index. For example, with 3 screens in the configuration and 2 on the page, only
  // screen 2 is removed before screens 0 and 1 are set.
  GUIConfigFile copy = live;
  for (std::size_t n = copy.screens(which).size(); n-- > screens.size();)
    copy.removeScreen(int(n), which);
  for (std::size_t i = 0; i < screens.size(); ++i) copy.setScreen(int(i), screens[i], which);
  // Normalizing happens before the swap, and screensChangedOnPage then re-renders so that the page
  // matches what a save would write.
  copy.normalizeScreens();
  current_->config = std::move(copy);
  screensChangedOnPage(which);
}

// ---- commands ----------------------------------------------------------------------------

bool configPanels::runScreensCommand(const std::string& id, monitor which, uiEvent& e) {
  if (!doc_ || !current_) return false;
  GUIConfigFile& config = current_->config;
  if (id == "apply_type") {
    int type = chosenWorkplaceType();
    // The type is applied only when the page's choice is known and differs from the configuration.
    // The second monitor's panel is refilled because it holds the type controls and that monitor's
    // screens.
    if (type != 0 && type != workplaceType(config)) {
      applyWorkplaceType(config, type);
      fillScreensPanel(monitor::second);
      fillTextPanel();
      setScreensFlag(monitor::second, true);
    }
    return true;
  }
  if (id == "check_second_monitor" || id == "radio_extend_desktop" ||
      id == "radio_second_monitor") {
    // The type takes effect with "apply_type" or the save; without a second monitor there
    // is nothing to choose.
    elementRef box = doc_->byId("check_second_monitor");
    // These three controls only enable or disable the radios; the configuration is untouched until
    // "apply_type" or a save.
    bool on = box && box->hasState(stateChecked);
    for (const char* radio : {"radio_extend_desktop", "radio_second_monitor"})
      if (elementRef r = doc_->byId(radio)) switchStates(*r, stateDisabled, !on);
    return true;
  }
  if (id == "add_screen" || id == "screen_new") {
    screenEdit edit = addScreen(config, which);
    // The comma expression shows the refusal and still reports the command as handled.
    if (!edit.ok) return showScreenError(edit.message, warningCaption), true;
    screensChangedOnPage(which);
    return true;
  }
  if (id == "screen_remove") {
    const std::vector<configScreen>& screens = config.screens(which);
    // Removal is refused when there are no screens, or when the first monitor has a single screen
    // and that screen is empty.
    bool nothingLeft = screens.empty() || (which == monitor::first && screens.size() == 1 &&
                                           config.screenIsEmpty(0, which));
    if (nothingLeft) return showScreenError(noMoreScreensMessage, warningCaption), true;
    int screen = contextScreen_;
    // The screen the menu was opened on is removed; an out-of-range value falls back to the last
    // screen. For example, with 3 screens and contextScreen_ at -1, the list "connections_list3"
    // (prefixed) is taken.
    if (screen < 0 || std::size_t(screen) >= screens.size()) screen = int(screens.size()) - 1;
    if (elementRef list =
            doc_->byId(prefixedId(which, "connections_list") + std::to_string(screen + 1)))
      if (element* block = list->parent()) block->remove();
    collectScreens(which);
    return true;
  }
  if (id.starts_with("screen_hidden")) {
    // The id arrives without the monitor prefix: "screen_hidden" has 13 characters, and the one
    // after it is the 1-based digit. For example, "screen_hidden2" gives 1. Any other length gives
    // -1, which is ignored.
    int screen = id.size() == 14 ? id[13] - '1' : -1;
    if (screen < 0 || screen >= int(config.screens(which).size())) return true;
    // The wanted state is the checkbox's new checked state. When the edit is refused, the box is
    // unchecked again so the page does not show a state the configuration lacks.
    bool hidden = e.source && e.source->hasState(stateChecked);
    screenEdit edit = setScreenHidden(config, screen, which, hidden);
    if (!edit.ok) {
      if (e.source) switchStates(*e.source, stateChecked, false);
      showScreenError(edit.message, errorCaption);
      return true;
    }
    screensChangedOnPage(which);
    return true;
  }
  if (id == "menuConn" || id == "menuScreen") {
    // From a screen's menu the item names the connection; from a library connection's
    // menu the item names the screen.
    std::string name = id == "menuConn" ? attributeText(e.source.get(), "file")
                                        : attributeText(contextItem_.get(), "file");
    // menuConn takes the screen the screen's menu was opened on. menuScreen reads the 1-based
    // "screen" attribute of the menu item, so a missing attribute gives -1 and the command does
    // nothing.
    int screen = id == "menuConn" ? contextScreen_ : numberAttribute(e.source.get(), "screen") - 1;
    if (name.empty() || screen < 0) return true;
    screenEdit edit = addConnectionToScreen(config, screen, which, name);
    if (!edit.ok) return showScreenError(edit.message, errorCaption), true;
    screensChangedOnPage(which);
    return true;
  }
  if (id == "connectionVsCorrection_new") {
    // The event source is used when it lies inside a screen list; otherwise the item the menu was
    // opened on is used. If neither names a screen, contextScreen_ is the fallback, and
    // newCorrectiveConnection checks its range.
    int screen = screenOf(
        e.source && e.source->closest("ul[screen]") ? e.source.get() : contextItem_.get(), which);
    if (screen < 0) screen = contextScreen_;
    newCorrectiveConnection(screen, which);
    return true;
  }
  if (id == "connectionVsCorrection_edit" || id == "connectionVsCorrection_delete") {
    elementRef item = contextItem_;
    // The event source takes precedence over the context item when it carries a connection
    // attribute. The item must still be attached to the page, since a rebuild replaces the
    // elements.
    if (e.source && e.source->attribute("connection")) item = e.source;
    if (!item || !item->isConnected() || !item->attribute("connection")) return true;
    if (id == "connectionVsCorrection_edit") {
      editCorrectiveOptions(numberAttribute(item.get(), "screen") - 1,
                            numberAttribute(item.get(), "connection") - 1, which);
    } else {
      // Deletion happens on the page first; collectScreens then writes the remaining items back
      // into the configuration.
      item->remove();
      contextItem_ = {};
      collectScreens(which);
    }
    return true;
  }
  // Ids without this prefix are not screen commands, and false lets the caller try other handlers.
  if (!id.starts_with("connections_source_")) return false;
  libraryUi ui = libraryHooks(libraryKind::connections);
  if (id == "connections_source_new") {
    createLibraryEntry(libraries_, libraryKind::connections, librarySpec(), ui);
    return true;
  }
  // The library commands act on the item the context menu was opened on; with no file name they do
  // nothing.
  std::string name = attributeText(contextItem_.get(), "file");
  if (name.empty()) return true;
  if (id == "connections_source_edit") {
    if (editLibraryEntry(libraries_, libraryKind::connections, name, librarySpec(), ui)) {
      // An edited library connection can appear on either monitor, so both panels are refilled.
      fillScreensPanel(monitor::first);
      fillScreensPanel(monitor::second);
    }
  } else if (id == "connections_source_copy") {
    copyLibraryEntry(libraries_, libraryKind::connections, name, librarySpec(), ui);
  } else if (id == "connections_source_remove") {
    deleteLibraryEntry(libraries_, libraryKind::connections, name, ui, registerHooks());
  }
  return true;
}

void configPanels::newCorrectiveConnection(int screen, monitor which) {
  const std::vector<configScreen>& screens = current_->config.screens(which);
  if (screen < 0 || std::size_t(screen) >= screens.size()) return;
  // A hidden screen that already has real connections accepts no new one.
  if (screens[screen].hidden && !realConnections(screens[screen]).empty()) {
    showScreenError(hiddenScreenMessage, errorCaption);
    return;
  }
  GUIConfigFile copy = current_->config;
  configScreen target = copy.screens(which)[screen];
  if (target.connections.size() >= maxConnections) {
    ZV_INTERNAL_ERROR();
    return;
  }
  // The placeholder of an empty screen becomes the new connection.
  if (copy.screenIsEmpty(screen, which)) target.connections.clear();
  target.connections.emplace_back();
  int connection = int(target.connections.size()) - 1;
  copy.setScreen(screen, target, which);
  // The new connection exists only in the copy, so the live configuration changes only if the
  // editor accepts the options and the copy is written.
  editConnectionOptions(std::move(copy), screen, connection, which, "Новые");
}

void configPanels::editCorrectiveOptions(int screen, int connection, monitor which) {
  const configConnection* c = current_->config.connection(screen, connection, which);
  if (!c) return;  // reported as an internal error
  editConnectionOptions(current_->config, screen, connection, which, toUtf8(connectionLabel(*c)));
}

void configPanels::editConnectionOptions(GUIConfigFile copy, int screen, int connection,
                                         monitor which, const std::string& title) {
  // The copy is taken by value. The editor gets a separate option list plus a pointer to the copy,
  // and never the live configuration.
  configConnection* c = copy.connection(screen, connection, which);
  // No connection at that place, or no options editor hook, means nothing is done.
  if (!c || !hooks_.editOptions) return;
  optionList options = c->options;
  optionsEditorTarget editor;
  editor.list = &options;
  editor.config = &copy;
  editor.screen = screen;
  editor.connection = connection;
  editor.which = which;
  editor.fileKind = optionsOfConnection;
  editor.title = title;
  if (!hooks_.editOptions(editor, current_->spec, {})) return;
  // A changed list is written at once, as the general options are.
  copy.setScopeOptions(options, screen, connection, which);
  if (!writeConfiguration(std::move(copy))) fillScreensPanel(which);
}

// ---- mouse -------------------------------------------------------------------------------

bool configPanels::screensMouse(uiEvent& e, monitor which) {
  const std::string screensId = prefixedId(which, "screens");
  const std::string libraryId = prefixedId(which, "connections");
  if (e.kind == eventKind::contextmenu) {
    // A right-click on an item opens the item's menu; a right-click elsewhere in a list opens the
    // list's menu.
    elementRef item = e.target->closest("li");
    const char* menu = nullptr;
    if (e.target->closest("#" + libraryId)) {
      menu = item ? "connections_source_context" : "sourceconnlist_context";
    } else if (e.target->closest("#" + screensId)) {
      int screen = screenOf(e.target.get(), which);
      // A right-click inside the screens box but outside any screen is not handled.
      if (screen < 0) return false;
      contextScreen_ = screen;
      menu = item ? "connection_context" : "screen_context";
      if (!item) {
        // The menu's checkbox takes the number of the screen it was opened on.
        elementRef popup = doc_->byId(prefixedId(which, "screen_context"));
        // The checkbox's id is rewritten to the prefixed "screen_hiddenN" of this screen. For
        // example, screen 1 gives "screen_hidden2", so its command carries the screen number, and
        // its checked state comes from the configuration.
        if (elementRef box = popup ? popup->selectFirst("button[type=checkbox]") : elementRef()) {
          box->setAttribute("id", prefixedId(which, "screen_hidden") + std::to_string(screen + 1));
          switchStates(*box, stateChecked,
                       current_->config.screens(which)[std::size_t(screen)].hidden);
        }
      }
    }
    if (!menu) return false;
    // Both the monitor and the item are kept for the command that the menu later sends, and for
    // posted messages.
    monitor_ = which;
    contextItem_ = item;
    if (elementRef popup = doc_->byId(prefixedId(which, menu))) popup->setStates(statePopup, 0);
    return true;
  }
  if (e.kind == eventKind::dblclick) {
    elementRef item = e.target->closest("li");
    if (!item) return false;
    // A double-click on a screen's connection opens its options. One on a library connection edits
    // the library entry. Either way the event counts as handled.
    if (item->closest("#" + screensId)) {
      editCorrectiveOptions(numberAttribute(item.get(), "screen") - 1,
                            numberAttribute(item.get(), "connection") - 1, which);
    } else if (item->closest("#" + libraryId)) {
      libraryUi ui = libraryHooks(libraryKind::connections);
      if (editLibraryEntry(libraries_, libraryKind::connections, attributeText(item.get(), "file"),
                           librarySpec(), ui)) {
        fillScreensPanel(monitor::first);
        fillScreensPanel(monitor::second);
      }
    }
    return true;
  }
  if (e.kind != eventKind::drop || !e.source) return false;
  // monitor_ is set before the drop so that readScreens and rebuildScreens, when they are handled,
  // act on this monitor.
  monitor_ = which;
  return screensDrop(e, which);
}

bool configPanels::screensDrop(uiEvent& e, monitor which) {
  const std::string dragged = attributeText(e.source.get(), "id");
  const std::string screensSelector = "#" + prefixedId(which, "screens");
  elementRef box = doc_->selectFirst(screensSelector);
  if (!box) return false;
  const bool onTrash = bool(e.target->closest("#" + prefixedId(which, "trash")));
  const std::size_t count = current_->config.screens(which).size();
  // The screen under the pointer, when it is one of this monitor's.
  elementRef list = e.target->closest("ul[screen]");
  // A negative index becomes the largest size_t, which std::min later clamps to childCount,
  // meaning the end of the list.
  std::size_t at = e.index < 0 ? std::size_t(-1) : std::size_t(e.index);
  // A target that is a direct child of the box is a screen block, so its own list is used.
  if (!list && e.target->parent() == box.get()) {
    // Dropped on a screen's block beside its list (its caption): the end of that list.
    list = e.target->selectFirst("ul[screen]");
    at = std::size_t(-1);
  }
  // A list outside this monitor's box is ignored. So is one whose screen number is out of range,
  // and the drop is then treated as beside the screens.
  if (list && !list->closest(screensSelector)) list = {};
  int target = list ? numberAttribute(list.get(), "screen") - 1 : -1;
  if (target < 0 || std::size_t(target) >= count) {
    target = -1;
    list = {};
  }

  if (dragged == prefixedId(which, "connection") &&
      e.source->closest("#" + prefixedId(which, "connections"))) {
    std::string name = attributeText(e.source.get(), "file");
    // The library entry is not removed during the drop. After confirmation its name is kept and
    // the deleteConnection message removes it in panelMessage.
    if (onTrash) {
      libraryUi ui = libraryHooks(libraryKind::connections);
      if (confirmLibraryDelete(libraryKind::connections, name, ui, registerHooks())) {
        pendingConnectionDelete_ = name;
        postOrRun(wm::deleteConnection);
      }
      return true;
    }
    if (!list) return true;  // dropped beside the screens: nothing placed
    if (hiddenAndOccupied(target, which)) {
      showScreenError(hiddenScreenMessage, errorCaption);
      // Rebuilding restores the page after the refused drop.
      postOrRun(wm::rebuildScreens);
      return true;
    }
    if (realConnections(current_->config.screens(which)[std::size_t(target)]).size() >=
            maxConnections ||
        !libraries_.findLibraryConnection(name)) {
      ZV_INTERNAL_ERROR();
      postOrRun(wm::rebuildScreens);
      return true;
    }
    // The dropped copy of the library item becomes a connection of the screen.
    elementRef copy = doc_->createElement("li");
    const std::string id = prefixedId(which, "connectionVsCorrection");
    copy->setAttribute("class", id);
    copy->setAttribute("id", id);
    copy->setAttribute("file", name);
    list->insert(copy, std::min(at, list->childCount()));
    postOrRun(wm::readScreens);
    return true;
  }
  if (dragged == prefixedId(which, "connectionVsCorrection") &&
      e.source->closest(screensSelector)) {
    if (onTrash) {
      e.source->remove();
      postOrRun(wm::readScreens);
      return true;
    }
    if (!list) return true;
    int from = numberAttribute(e.source.get(), "screen") - 1;
    // Reordering within one screen does not change its count, so the hidden and full checks apply
    // only to moves between screens.
    if (from != target && hiddenAndOccupied(target, which)) {
      showScreenError(hiddenScreenMessage, errorCaption);
      postOrRun(wm::rebuildScreens);
      return true;
    }
    if (from != target &&
        realConnections(current_->config.screens(which)[std::size_t(target)]).size() >=
            maxConnections) {
      ZV_INTERNAL_ERROR();
      postOrRun(wm::rebuildScreens);
      return true;
    }
    // The moved item keeps its old screen and connection attributes, so collectScreens copies the
    // existing connection, with its options, into the new place.
    list->insert(e.source, std::min(at, list->childCount()));
    postOrRun(wm::readScreens);
    return true;
  }
  // A screen is dragged by its list, whose id starts with the prefixed "connections_list", and its
  // parent block must sit directly in the box.
  if (dragged.starts_with(prefixedId(which, "connections_list")) && e.source->parent() &&
      e.source->parent()->parent() == box.get()) {
    // A whole screen moved: its block takes the place of the drop.
    elementRef block(e.source->parent());
    std::size_t place = at;
    if (list && list != e.source) {
      // Dropped on another screen: the moved screen takes its place, so moving down puts
      // it after that screen and moving up before it; counted without the moved block,
      // both are that screen's index.
      for (std::size_t i = 0; i < box->childCount(); ++i)
        if (box->child(i) == list->parent()) place = i;
    } else if (e.target.get() != box.get()) {
      return true;
    }
    // Because screens renumber, every panel and the text panel are rebuilt.
    box->insert(block, std::min(place, box->childCount()));
    postOrRun(wm::rebuildAllScreens);
    return true;
  }
  return false;
}

}  // namespace zv
