#include "zvc/shell/consoleSession.h"

#include "common/installPaths.h"
#include "common/netInterfaces.h"
#include "common/terminalDHCP.h"
#include "htmlview/eventRouter.h"
#include "platform/diagnostics.h"
#include "platform/sockets.h"
#include "platform/textConv.h"
#include "platform/windowMessages.h"
#include "zvc/control/terminalActions.h"
#include "zvc/control/terminalCommands.h"
#include "zvc/control/zvrcMasterPassword.h"
#include "zvc/editor/fileNameDialog.h"
#include "zvc/editor/versionDialogs.h"
#include "zvc/editor/videoPanel.h"
#include "zvc/register/consoleState.h"
#include "zvc/register/terminalDialogs.h"
#include "zvc/register/terminalReports.h"
#include "zvc/register/versions.h"
#include "zvc/services/dhcpOptionsDialog.h"
#include "zvc/services/servicePage.h"
#include "zvc/ui/fileChooser.h"
#include "zvc/ui/messageBox.h"

#include <algorithm>
#include <string>

namespace zv {

consoleSession::consoleSession(windowHost& windows, eventLoop& loop, consoleState& state,
                               registryStore& userStore, std::string skinDirectory)
    : windows_(windows), loop_(loop), state_(state), userStore_(userStore) {
  settings_ = loadSettings(userStore_);
  computeColumns(settings_);

  panels_ = std::make_unique<configPanels>(state_.terminals, state_.libraries, state_.versions,
                                           panelHooks());
  makeDhcpPanel();
  makeLogPanel();
  registerToolPages();
  zvrcSessionContext rc{.loop = loop_, .windows = windows_, .userStore = userStore_};
  rc.owner = [this] { return main_ ? main_->window() : windowId(0); };
  rc.openStorageTool = [this] {
    tools_.setCurrentTool(1);
    if (main_) main_->runCommand("tools");
  };
  zvrc_ = std::make_unique<zvrcSessions>(std::move(rc));
  mainWindowHooks hooks;
  hooks.edit = [this](uiEvent& e) {
    if (dhcpPanel_) dhcpPanel_->handleEvent(e);
  };
  hooks.mayLeaveTerminal = [this] { return panels_->confirmLeaveTerminal(); };
  hooks.mouse = [this](uiEvent& e) {
    if (!panels_->mouse(e) && dhcpPanel_) dhcpPanel_->handleEvent(e);
  };
  hooks.panelMessage = [this](unsigned message) { panels_->panelMessage(message); };
  hooks.frameBuilt = [this](consoleMode mode, document& doc) { frameBuilt(mode, doc); };
  hooks.onlineMarking = [this] { return settings_.showOnline; };
  hooks.lastSeenShown = [this] { return settings_.showTime; };
  hooks.onlineTick = [this] {
    if (list_) list_->onlineTick();
  };
  hooks.refreshLastSeen = [this] {
    if (list_) list_->refreshLastSeen();
  };
  hooks.terminalChanged = [this](const macAddress& mac) { terminalChanged(mac); };
  hooks.logCaptureEnded = [this](const macAddress& mac) { logs_->captureEnded(mac); };
  hooks.scroll = [this](uiEvent& e) { logs_->scrolled(e); };
  hooks.saveSettings = [this] { saveSettingsNow(); };
  hooks.pollSession = [this] {
    if (channel_) channel_->poll();
  };
  hooks.session = [this]() -> std::optional<sessionTerminal> {
    if (!channel_ || !channel_->identity()) return std::nullopt;
    return sessionTerminal{channel_->identity()->version, channel_->identity()->mac};
  };
  hooks.listContext = [this](element& target) { return !list_ || list_->onRowContext(target); };
  // A width the user dragged the left column to is kept for the next start.
  hooks.resized = [this](uiEvent& e) {
    if (e.target && e.target->attribute("id") == "col_table")
      settings_.columnWidth = clampColumnWidth(uint32_t(std::max(e.x, 0)));
  };
  main_ = std::make_unique<mainWindow>(windows_, loop_, state_.versions, std::move(skinDirectory),
                                       std::move(hooks));
  wireCommands();
}

consoleSession::~consoleSession() {
  // Viewers write into terminals' logs and their dialogs belong to the main window.
  if (zvrc_) zvrc_->closeAll();
  zvrc_.reset();
  stopDiscovery();
  // The log threads post to the log window and send to the main window: they end first.
  logs_.reset();
  // The main window's hooks call into the list and the panels: the window goes first.
  main_.reset();
  list_.reset();
  panels_.reset();
  dhcpPanel_.reset();
  state_.terminals.offerToList = nullptr;
}

bool consoleSession::open(const mainWindowOpener& opener) {
  windowId window = opener(main_->buildDocument(), mainWindowPlacement(settings_, {}));
  if (window == 0) return false;
  main_->attach(window);
  if (dhcpPanel_) dhcpPanel_->setMainWindow(window);
  return true;
}

bool consoleSession::saveSettingsNow() {
  screenRect window = settings_.window();
  if (std::optional<windowGeometry> g = windows_.mainGeometry()) {
    window = {g->x, g->y, g->width, g->height};
    // Kept on the screen the browser reported, so that the next start opens it there.
    if (g->screenWidth > 0 && g->screenHeight > 0) {
      const screenRect screen[] = {{0, 0, g->screenWidth, g->screenHeight}};
      window = placeOnMonitors(window, screen);
    }
  }
  return saveSettings(userStore_, settings_, window);
}

void consoleSession::frameBuilt(consoleMode mode, document& doc) {
  if (mode == consoleMode::terminals) {
    panels_->frameBuilt(doc);
    if (dhcpPanel_) dhcpPanel_->frameBuilt(doc, main_ ? main_->window() : 0);
    logs_->showTerminal(panels_->current());
    logs_->frameBuilt(doc);
  } else {
    panels_->frameLeft();
    if (dhcpPanel_) dhcpPanel_->frameLeft();
  }
  // The left column is sized by its content unless the user dragged it wider or narrower.
  if (elementRef column = doc.byId("col_table"); column && settings_.columnWidth > 0)
    column->setStyle("width", std::to_string(settings_.columnWidth) + "px");
  if (!list_) {
    terminalsListHooks hooks;
    hooks.reloadTerminal = [this](terminal& t) { reloadTerminalRecord(t, state_.versions); };
    hooks.broadcastDiscovery = [this] {
      if (discovery_ && discovery_->running())
        broadcastDiscovery(interfaceTable(), discovery_->port());
    };
    hooks.groupName = state_.groups.nameLookup();
    hooks.setClipboard = [this](const std::string& text) { windows_.setClipboard(text); };
    hooks.selectPanel = [this](std::string_view panel) { selectPanel(panel); };
    hooks.mayLeave = [this] { return panels_->confirmLeaveTerminal(); };
    hooks.showTerminal = [this](terminal* t) {
      panels_->showTerminal(t);
      if (dhcpPanel_) dhcpPanel_->showTerminal(t);
      logs_->showTerminal(t);
    };
    list_ = std::make_unique<terminalsList>(doc, state_.terminals, settings_, std::move(hooks));
    list_->rebuildDisplayedList();
    state_.terminals.offerToList = [this](terminal& t) { list_->offerTerminal(t); };
  }
  list_->setTerminalsMode(mode == consoleMode::terminals);
  if (mode != consoleMode::terminals) {
    tools_.frameBuilt(doc);
    return;
  }
  list_->rebuildRows();
  list_->rebuildMenu();
}

terminalDialogHooks consoleSession::dialogHooks() {
  terminalDialogHooks hooks;
  hooks.insertRow = [this](terminal& t) {
    if (list_) list_->insertRow(t);
  };
  // The new or found terminal becomes current as a click on its row makes it.
  hooks.makeCurrent = [this](terminal& t) {
    if (list_) list_->makeCurrent(t);
  };
  return hooks;
}

void consoleSession::selectPanel(std::string_view panel) {
  document* doc = main_ ? main_->doc() : nullptr;
  eventRouter* router = main_ ? windows_.router(main_->window()) : nullptr;
  elementRef tabs = doc ? doc->byId("main_tabs") : elementRef();
  if (!tabs) return;
  if (!router) {
    // The window is not open yet: the tab set reads the selected tab when it attaches.
    for (elementRef& e : tabs->selectAll(":root>.strip>[panel], :root>[name]")) {
      bool chosen = e->attribute("panel") == panel || e->attribute("name") == panel;
      if (chosen) {
        e->setAttribute("selected", "");
      } else {
        e->removeAttribute("selected");
      }
    }
    return;
  }
  methodCall call = methodCall::named("select", std::string(panel));
  if (!router->callMethod(*tabs, call))
    logMessage("No tab of the panel %.*s.", int(panel.size()), panel.data());
}

configPanelsHooks consoleSession::panelHooks() {
  configPanelsHooks hooks;
  hooks.editOptions = [this](optionsEditorTarget& target, const versionSpec* spec,
                             const std::string& initialKey) {
    return editOptions(target, spec, initialKey);
  };
  hooks.askFileName = [this](libraryKind kind, const std::string& proposed) {
    return runFileNameDialog(windows_, main_->window(), state_.libraries, kind, proposed);
  };
  hooks.selectTab = [this](std::string_view panel) { selectPanel(panel); };
  hooks.terminalChanged = [this](terminal& t) {
    if (list_) list_->updateRow(t);
  };
  hooks.post = [this](unsigned message) {
    if (main_ && main_->window() != 0) loop_.post(main_->window(), message);
  };
  hooks.dhcpMarked = [this] { return dhcpPanel_ && dhcpPanel_->marked(); };
  hooks.saveDhcp = [this] { return !dhcpPanel_ || dhcpPanel_->savePanel(); };
  hooks.restoreDhcp = [this] {
    if (dhcpPanel_) dhcpPanel_->restorePanel();
  };
  hooks.askVideoModes = [](terminal& t) -> std::optional<std::string> {
    std::string reply;
    if (!sendTerminalCommand(terminalCommand::askVideomodes, t, &reply)) return std::nullopt;
    return reply;
  };
  return hooks;
}

void consoleSession::makeDhcpPanel() {
  // Without the installation's DHCP defaults (a session made by tests) there is no panel.
  if (!state_.dhcp) return;
  terminalDhcpPanelHooks hooks;
  hooks.openOptions = [this](terminal* t, int32_t firstCode) {
    return openDhcpOptionsDialog(windows_, main_->window(), *state_.dhcp, t, firstCode, {});
  };
  hooks.terminalChanged = [this](terminal& t) {
    if (list_) list_->updateRow(t);
  };
  hooks.switchTo = [this](const std::string& command) { main_->runCommand(command); };
  hooks.defaultBootType = [this] { return state_.bootMode; };
  hooks.reboot = [](terminal& t) { sendTerminalCommand(terminalCommand::restart, t); };
  dhcpPanel_ = std::make_unique<terminalDhcpPanel>(windows_, state_.terminals, *state_.dhcp,
                                                   std::move(hooks));
}

bool consoleSession::editOptions(optionsEditorTarget& target, const versionSpec* spec,
                                 const std::string& initialKey) {
  optionsEditorHooks hooks;
  hooks.userStore = &userStore_;
  hooks.affectedTerminals = [this](int fileKind, const std::string& name) {
    std::vector<std::string> macs;
    for (const terminal* t : state_.terminals.all()) {
      bool uses = fileKind == optionsOfTemplate ? t->config.namesTemplate(name)
                                                : t->config.namesConnection(name);
      if (uses) macs.push_back(toUtf8(t->mac.displayText()));
    }
    return macs;
  };
  if (terminal* t = panels_->current(); t && target.config == &t->config) {
    hooks.versionChosen = [this, t](const versionSpec* chosen) {
      t->spec = chosen;
      if (chosen) {
        t->version = chosen->name;
        t->storeVersion();
      } else {
        t->clearVersion();
      }
      if (list_) list_->updateRow(*t);
    };
  }
  if (spec)
    return showOptionsEditor(windows_, main_->window(), state_.versions, target, spec, initialKey,
                             hooks);
  return showFreeOptionsEditor(windows_, main_->window(), state_.versions, target, initialKey,
                               hooks);
}

void consoleSession::wireCommands() {
  mainWindow& m = *main_;
  // Adding and finding leave the current terminal: its unsaved changes are offered first.
  auto add = [this](uiEvent&) {
    if (panels_->leaveBlocked()) return;
    runAddTerminalDialog(windows_, main_->window(), state_, dialogHooks());
  };
  auto find = [this](uiEvent&) {
    if (panels_->leaveBlocked()) return;
    runFindTerminalDialog(windows_, main_->window(), state_, dialogHooks());
  };
  auto copyTo = [this](uiEvent&) {
    terminal* source = panels_->current();
    if (!source || panels_->leaveBlocked()) return;
    copyConfigDialog(windows_, main_->window(), state_.terminals, *source, [this](terminal& t) {
      if (!saveConfiguration(t)) {
        messageBox(toUtf8(saveFailureText("config.zvc")), errorCaption, boxButtons::ok,
                   boxIcon::error);
        return false;
      }
      if (list_) list_->updateRow(t);
      return true;
    });
  };
  m.onCommand("terminal_copyto", copyTo);
  m.onCommand("copyto_terminal", copyTo);
  // The panel's buttons that open a tools page keep the main window's own commands.
  if (dhcpPanel_) {
    for (const std::string& id : terminalDhcpPanel::commandIds()) {
      if (id == "dhcp_interfaces" || id == "dhcp_ranges" || id == "boot_default") continue;
      m.onCommand(id, [this, id](uiEvent& e) { dhcpPanel_->runCommand(id, e); });
    }
    m.on(eventKind::dblclick, "terminals_DHCP", [this](uiEvent& e) { dhcpPanel_->handleEvent(e); });
    m.on(eventKind::selectionChanged, "boot_type",
         [this](uiEvent& e) { dhcpPanel_->handleEvent(e); });
  }
  for (const std::string& id : configPanels::commandIds())
    m.onCommand(id, [this, id](uiEvent& e) { panels_->runCommand(id, e); });
  m.on(eventKind::editValueChanged, "textConfig", [this](uiEvent&) { panels_->textEdited(); });
  for (const std::string& id : videoPanel::commandIds())
    m.onCommand(id, [this, id](uiEvent& e) { panels_->video().runCommand(id, e); });
  // The video panel's controls have ids of the version's choosing: their events reach
  // the panel element.
  for (eventKind kind :
       {eventKind::buttonClick, eventKind::selectionChanged, eventKind::editValueChanged})
    m.on(kind, "panel-video", [this](uiEvent& e) { panels_->video().panelEvent(e); });
  m.on(eventKind::elementExpanded, "main_tabs", [this](uiEvent& e) {
    if (e.target) panels_->selectPanel(*e.target);
  });
  m.on(eventKind::popupDismissed, "options_version",
       [this](uiEvent&) { panels_->changeTerminalVersion(); });
  for (const char* id : {"template", "sourcetemplate", "connection", "M2_connection",
                         "connectionVsCorrection", "M2_connectionVsCorrection"})
    m.on(eventKind::dblclick, id, [this](uiEvent& e) { panels_->mouse(e); });
  m.on(eventKind::dblclick, "terminals_templates_options",
       [this](uiEvent& e) { panels_->runCommand("terminals_options_edit", e); });
  m.onCommand("add_terminal", add);
  m.onCommand("terminal_new", add);
  m.onCommand("find_terminal", find);
  m.onCommand("terminal_find", find);
  auto withList = [this](void (terminalsList::*op)()) {
    return [this, op](uiEvent&) {
      if (list_) (list_.get()->*op)();
    };
  };
  m.onCommand("hide_terminal", withList(&terminalsList::hideCurrent));
  m.onCommand("terminal_hide", withList(&terminalsList::hideCurrent));
  m.onCommand("remove_terminal", withList(&terminalsList::removeCurrent));
  m.onCommand("terminal_remove", withList(&terminalsList::removeCurrent));
  m.onCommand("mac_copy", withList(&terminalsList::copyMac));
  m.onCommand("DHCPignores", [this](uiEvent&) {
    if (list_) list_->setDhcpIgnored(true);
  });
  m.onCommand("DHCPlistens", [this](uiEvent&) {
    if (list_) list_->setDhcpIgnored(false);
  });
  for (const char* id :
       {"showMAC", "showHost", "showIP", "showNote", "showLastlogin", "showOnline", "showTime"}) {
    m.onCommand(id, [this](uiEvent& e) {
      if (list_ && e.source) list_->onColumnClicked(*e.source);
    });
  }
  for (const std::string& id : logPanel::commandIds())
    m.onCommand(id, [this, id](uiEvent& e) { logs_->runCommand(id, e); });
  for (const std::string& id : passwordStorageTool::commandIds())
    m.onCommand(id, [this, id](uiEvent& e) { passwords_->runCommand(id, e); });
  m.on(eventKind::selectionChanged, "utility_widget", [this](uiEvent& e) {
    if (e.target) tools_.selectTool(*e.target);
  });
  m.on(eventKind::selectionChanged, terminalsList::widgetId, [this](uiEvent& e) {
    if (list_ && e.target) list_->onRowSelected(*e.target, false);
  });
  m.on(eventKind::popupReady, "menu_terminals", [this](uiEvent&) {
    // The menu changes the list: unsaved changes of the terminal are offered first.
    if (main_) main_->mayLeaveTerminal();
  });
  m.on(eventKind::popupDismissed, "menu_terminals", [this](uiEvent&) {
    if (list_) list_->applyMenu();
  });
  m.on(eventKind::popupDismissed, "filter_terminals", [this](uiEvent&) {
    if (list_) list_->onFilterChosen();
  });
  terminalActionsContext actions{windows_, state_.terminals, [this] { return main_->doc(); },
                                 []() -> const interfaceList& { return interfaceTable(); }};
  for (auto& [id, run] : terminalActionCommands(actions)) m.onCommand(id, std::move(run));
  for (auto& [id, run] : zvrc_->commands(state_.terminals)) m.onCommand(id, std::move(run));
}

void consoleSession::terminalChanged(const macAddress& mac) {
  // DHCP options the panel is editing stay as the administrator left them.
  const terminalReport report =
      takeTerminalReport(state_.terminals, state_.versions, mac, [this](const terminal& t) {
        return &t == panels_->current() && dhcpPanel_ && dhcpPanel_->marked();
      });
  terminal* t = report.t;
  if (!t || !list_ || !main_ || main_->mode() != consoleMode::terminals) return;
  if (!report.known) {
    list_->insertRow(*t);
    return;
  }
  list_->updateRow(*t);
  if (t == panels_->current()) {
    if (dhcpPanel_) dhcpPanel_->refresh();
    panels_->showTerminalVersion();
  }
}

void consoleSession::startDiscovery(const helloKey& key, uint16_t port) {
  if (discovery_) {
    ZV_INTERNAL_ERROR();
    return;
  }
  discovery_ = std::make_unique<discoveryReceiver>(
      key,
      [this](std::span<const macAddress> macs) {
        // The files are complete when the handler reloads them: wait for it.
        loop_.send(main_->window(), wm::terminalChanged,
                   messagePayload::of(std::vector<macAddress>(macs.begin(), macs.end())));
      },
      cachedDhcpAddressQuery());
  if (!discovery_->start(port)) return;  // the console runs without discovery
  broadcastDiscovery(interfaceTable(), port);
}

namespace {

// Whether the MAC is one of this server's own interfaces (a terminal record made for
// it is hidden).
bool isOwnMac(const macAddress& mac) {
  for (const netInterface& i : interfaceTable())
    if (macAddress{i.mac} == mac) return true;
  return false;
}

}  // namespace

terminal* consoleSession::findOrRegister(const macAddress& mac) {
  if (terminal* t = state_.terminals.findByMac(mac)) return t;
  if (!mac.isValid()) return nullptr;
  return registerNewTerminal(
      state_.terminals, std::make_unique<terminal>(mac, state_.terminals.libraries()), isOwnMac);
}

void consoleSession::makeChannelPoller(const helloKey& key) {
  virtualChannelHooks hooks;
  hooks.key = key;
  hooks.findOrCreateTerminal = [this](const macAddress& mac) { return findOrRegister(mac); };
  hooks.mayChangeConfiguration = [this](const macAddress& mac) {
    terminal* shown = panels_->current();
    return !shown || shown->mac != mac || panels_->confirmLeaveTerminal();
  };
  hooks.refreshTerminal = [this](terminal& t) {
    if (list_) list_->updateRow(t);
    if (&t == panels_->current()) panels_->showTerminal(&t);
  };
  channel_ = std::make_unique<virtualChannelPoller>(state_.terminals.libraries(), std::move(hooks));
}

void consoleSession::makeLogPanel() {
  logPanelHooks hooks;
  hooks.dispatch.arp = systemArpSource();
  hooks.dispatch.reread = [this](terminal& t) {
    rereadTerminalFiles(t, state_.versions);
    showTerminalAgain(t);
  };
  hooks.dispatch.changed = [this](terminal& t) { showTerminalAgain(t); };
  hooks.dispatch.registerTerminal = [this](std::unique_ptr<terminal> t) {
    return registerNewTerminal(state_.terminals, std::move(t), isOwnMac);
  };
  hooks.dispatch.installedVersion = [this](uint32_t numeric) {
    return installedVersionName(state_.versions, numeric);
  };
  hooks.showTime = [this] { return settings_.serverTime; };
  hooks.setShowTime = [this](bool show) { settings_.serverTime = show; };
  hooks.logsDirectory = paths().logsDir;
  hooks.chooseFile = [this](const std::string& proposed) {
    fileChooserOptions options;
    options.mode = fileChooserMode::save;
    options.title = "Сохранить лог";
    std::size_t slash = proposed.rfind('/');
    options.directory = slash == std::string::npos ? "/" : proposed.substr(0, slash + 1);
    options.name = slash == std::string::npos ? proposed : proposed.substr(slash + 1);
    return chooseServerFile(windows_, main_->window(), options);
  };
  logs_ = std::make_unique<logPanel>(loop_, state_.terminals, std::move(hooks));
}

void consoleSession::registerToolPages() {
  passwordStorageHooks hooks;
  hooks.doc = [this] { return main_ ? main_->doc() : nullptr; };
  hooks.rerender = [this] { tools_.renderTool(); };
  hooks.prompts = dialogPasswordPrompts(windows_, [this] { return main_ ? main_->window() : 0; });
  passwords_ = std::make_unique<passwordStorageTool>(userStore_, std::move(hooks));
  toolsPanel::page storage;
  storage.build = [this] { return passwords_->pageHtml(); };
  tools_.setPage(1, std::move(storage));
  for (const servicePageEntry& entry : servicePages) {
    toolsPanel::page page;
    page.build = [&entry] { return servicePageHtml(entry, serviceLogHtml({})); };
    page.shown = [this, &entry](document&) { logs_->showService(entry.source); };
    tools_.setPage(entry.tool, std::move(page));
  }
}

void consoleSession::showTerminalAgain(terminal& t) {
  if (!list_) return;
  list_->updateRow(t);
  if (&t != panels_->current()) return;
  if (dhcpPanel_) dhcpPanel_->refresh();
  panels_->showTerminalVersion();
}

bool consoleSession::startLogs(const helloKey& key, logListenerConfig config,
                               uint16_t capturePort) {
  if (!main_ || main_->window() == 0) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  logs_->enableCaptures(main_->window(), key, capturePort);
  if (!logs_->startListener(main_->window(), std::move(config))) return false;
  // The remote session's channel is polled now and then with the caption's timer.
  makeChannelPoller(key);
  channel_->poll();
  main_->refreshVersionCaption();
  return true;
}

void consoleSession::stopDiscovery() {
  if (discovery_) discovery_->stop([this] { loop_.pump(); });
}

}  // namespace zv
