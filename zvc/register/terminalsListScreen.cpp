/*
 * Connects the terminals list to the main window. The command and event tables send menu commands,
 * row selections, context menus and popup closings to the terminalsList, and the list handlers do
 * nothing until the list exists. The list is made on the first built frame, with hooks that reach
 * back into the window host, the console state and the screen host. From then on the console
 * state's offerToList hands newly offered terminals to it. Timer ticks drive the online marks and
 * the last-seen refresh, and the dragged column width is kept in the settings.
 */
#include "zvc/register/terminalsListScreen.h"

#include "platform/windowMessages.h"
#include "zvc/register/consoleState.h"
#include "zvc/register/terminalDialogs.h"
#include "zvc/register/terminalReports.h"

#include <algorithm>

namespace zv {

terminalsListScreen::terminalsListScreen(windowHost& windows, consoleState& state,
                                         userSettings& settings,
                                         std::function<void()> broadcastDiscovery,
                                         terminalForgetter forget)
    : windows_(windows),
      state_(state),
      settings_(settings),
      broadcastDiscovery_(std::move(broadcastDiscovery)),
      forget_(std::move(forget)) {}

terminalsListScreen::~terminalsListScreen() {
  // offerToList captures this and dereferences list_, so it is cleared here; otherwise the
  // register would call into a destroyed screen.
  state_.terminals.offerToList = nullptr;
}

commandTable terminalsListScreen::commands() {
  // Turns a terminalsList member function into a command handler. list_ is read when the command
  // fires, not when the table is built, so the handler still works although the list is made after
  // commands() runs.
  auto withList = [this](void (terminalsList::*op)()) {
    return [this, op](uiEvent&) {
      if (list_) (list_.get()->*op)();
    };
  };
  auto ignore = [this](bool on) {
    return [this, on](uiEvent&) {
      if (list_) list_->setDhcpIgnored(on);
    };
  };
  // The dialogs' new or found terminal gets its row and becomes current as a click on
  // its row makes it.
  auto dialogHooks = [this] {
    terminalDialogHooks hooks;
    hooks.insertRow = [this](terminal& t) {
      if (list_) list_->insertRow(t);
    };
    hooks.makeCurrent = [this](terminal& t) {
      if (list_) list_->makeCurrent(t);
    };
    return hooks;
  };
  // Adding and finding leave the current terminal: its unsaved changes are offered first.
  auto add = [this, dialogHooks](uiEvent&) {
    if (host_ && !host_->mayLeaveTerminal()) return;
    runAddTerminalDialog(windows_, host_ ? host_->window() : 0, state_, dialogHooks());
  };
  auto find = [this, dialogHooks](uiEvent&) {
    if (host_ && !host_->mayLeaveTerminal()) return;
    runFindTerminalDialog(windows_, host_ ? host_->window() : 0, state_, dialogHooks());
  };
  commandTable rows = {
      {"add_terminal", add},
      {"terminal_new", add},
      {"find_terminal", find},
      {"terminal_find", find},
      {"hide_terminal", withList(&terminalsList::hideCurrent)},
      {"terminal_hide", withList(&terminalsList::hideCurrent)},
      {"remove_terminal", withList(&terminalsList::removeCurrent)},
      {"terminal_remove", withList(&terminalsList::removeCurrent)},
      {"mac_copy", withList(&terminalsList::copyMac)},
      {"DHCPignores", ignore(true)},
      {"DHCPlistens", ignore(false)},
  };
  // The seven column checkboxes share one handler: the clicked element tells the list which column
  // changed, and an event without a source is ignored.
  for (const char* id :
       {"showMAC", "showHost", "showIP", "showNote", "showLastlogin", "showOnline", "showTime"}) {
    rows.push_back({id, [this](uiEvent& e) {
                      if (list_ && e.source) list_->onColumnClicked(*e.source);
                    }});
  }
  return rows;
}

eventTable terminalsListScreen::events() {
  return {
      {eventKind::selectionChanged, terminalsList::widgetId,
       [this](uiEvent& e) {
         if (list_ && e.target) list_->onRowSelected(*e.target, false);
       }},
      {eventKind::contextmenu, terminalsList::widgetId, [this](uiEvent& e) { showContextMenu(e); }},
      // The menu changes the list: unsaved changes of the terminal are offered first.
      {eventKind::popupReady, "menu_terminals",
       [this](uiEvent&) {
         if (host_) host_->mayLeaveTerminal();
       }},
      {eventKind::popupDismissed, "menu_terminals",
       [this](uiEvent&) {
         if (list_) list_->applyMenu();
       }},
      {eventKind::popupDismissed, "filter_terminals",
       [this](uiEvent&) {
         if (list_) list_->onFilterChosen();
       }},
  };
}

bool terminalsListScreen::showContextMenu(uiEvent& e) {
  document* d = host_ ? host_->doc() : nullptr;
  elementRef menu = d ? d->byId("list_context") : elementRef();
  // Returns false only when the document has no list_context element. When the list refuses to
  // leave the current terminal, the result is still true, but the menu is not opened.
  if (!menu) return false;
  // The menu acts on the row under the pointer: it becomes current first.
  if (list_ && e.target && !list_->onRowContext(*e.target)) return true;
  menu->setStates(statePopup, 0);
  return true;
}

void terminalsListScreen::makeList(document& doc) {
  terminalsListHooks hooks;
  hooks.reloadTerminal = [this](terminal& t) { reloadTerminalRecord(t, state_.versions); };
  hooks.broadcastDiscovery = broadcastDiscovery_;
  hooks.forgetTerminal = forget_;
  hooks.groupName = state_.groups.nameLookup();
  hooks.setClipboard = [this](const std::string& text) { windows_.setClipboard(text); };
  hooks.selectPanel = [this](std::string_view panel) {
    if (host_) host_->selectPanel(panel);
  };
  hooks.mayLeave = [this] { return !host_ || host_->mayLeaveTerminal(); };
  list_ = std::make_unique<terminalsList>(doc, state_.selected, settings_, std::move(hooks));
  list_->rebuildDisplayedList();
  // Set only after the full rebuild: terminals already in the register are listed by
  // rebuildDisplayedList, and later ones arrive one at a time through offerTerminal.
  state_.terminals.offerToList = [this](terminal& t) { list_->offerTerminal(t); };
}

void terminalsListScreen::frameBuilt(consoleMode mode, document& doc) {
  // The left column is sized by its content unless the user dragged it wider or narrower.
  if (elementRef column = doc.byId("col_table"); column && settings_.columnWidth > 0)
    column->setStyle("width", std::to_string(settings_.columnWidth) + "px");
  // Made once; later frames reuse the same list and its rows.
  if (!list_) makeList(doc);
  // The list learns the mode on every frame, including frames of other modes, before the early
  // return skips the row and menu rebuild.
  list_->setTerminalsMode(mode == consoleMode::terminals);
  if (mode != consoleMode::terminals) return;
  list_->frameRebuilt();
  list_->rebuildRows();
  list_->rebuildMenu();
}

void terminalsListScreen::resized(uiEvent& e) {
  // A width the user dragged the left column to is kept for the next start.
  if (e.target && e.target->attribute("id") == "col_table")
    settings_.columnWidth = clampColumnWidth(uint32_t(std::max(e.x, 0)));
}

void terminalsListScreen::tick(unsigned timer, consoleMode mode) {
  if (!list_ || mode != consoleMode::terminals) return;
  // Each timer acts only in terminals mode and only while its own column is shown.
  if (timer == onlineTimer.id && settings_.showOnline) list_->onlineTick();
  if (timer == lastSeenTimer.id && settings_.showTime) list_->refreshLastSeen();
}

}  // namespace zv
