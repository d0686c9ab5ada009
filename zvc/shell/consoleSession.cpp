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
  mainWindowHooks hooks;
  hooks.terminalChanged = [this](const macAddress& mac) { terminalChanged(mac); };
  hooks.logCaptureEnded = [this](const macAddress& mac) { logs_->captureEnded(mac); };
  hooks.saveSettings = [this] { saveSettingsNow(); };
  hooks.pollSession = [this] {
    if (channel_) channel_->poll();
  };
  hooks.session = [this]() -> std::optional<sessionTerminal> {
    if (!channel_ || !channel_->identity()) return std::nullopt;
    return sessionTerminal{channel_->identity()->version, channel_->identity()->mac};
  };
  main_ = std::make_unique<mainWindow>(windows_, loop_, state_.versions, std::move(skinDirectory),
                                       std::move(hooks));
  makeScreens();
}

void consoleSession::registerScreen(screen& s) {
  // A conflict is a fault of the program, not of the installation: it is logged, and
  // the console runs on without that screen.
  if (!main_->addScreen(s)) ZV_INTERNAL_ERROR();
}

void consoleSession::makeScreens() {
  // The frame is built in this order: the panels, the log panel, then the list.
  panels_ = std::make_unique<configPanels>(state_.terminals, state_.libraries, state_.versions,
                                           panelHooks());
  registerScreen(*panels_);
  registerScreen(panels_->video());
  makeDhcpPanel();
  makeLogPanel();
  auto broadcast = [this] {
    if (discovery_ && discovery_->running())
      broadcastDiscovery(interfaceTable(), discovery_->port());
  };
  auto forget = [](const macAddress& mac) { removeTerminalPassword(mac); };
  listScreen_ =
      std::make_unique<terminalsListScreen>(windows_, state_, settings_, broadcast, forget);
  registerScreen(*listScreen_);
  // The panels show the terminal the list makes current.
  state_.selected.observe([this](terminal* t) {
    panels_->showTerminal(t);
    if (dhcpPanel_) dhcpPanel_->showTerminal(t);
    logs_->showTerminal(t);
  });
  // The copy-to window lists the terminals as the list sorts them.
  auto listOrder = [this](const terminal& a, const terminal& b) {
    terminalsList* list = listScreen_->list();
    return list && list->compareTerminals(a, b) < 0;
  };
  copyConfig_ = std::make_unique<copyConfigScreen>(
      windows_, state_.selected, [this](terminal& t) { rowChanged(t); }, listOrder);
  registerScreen(*copyConfig_);
  terminalActionsContext actions{windows_, state_.selected, [this] { return main_->doc(); },
                                 []() -> const interfaceList& { return interfaceTable(); }};
  actions_ = std::make_unique<tableScreen>("terminal actions", terminalActionCommands(actions));
  registerScreen(*actions_);
  zvrcSessionContext rc{.loop = loop_, .windows = windows_, .userStore = userStore_};
  rc.owner = [this] { return main_->window(); };
  rc.openStorageTool = [this] { main_->openTool(passwordStorageToolNumber); };
  zvrc_ = std::make_unique<zvrcSessions>(std::move(rc));
  zvrcScreen_ = std::make_unique<tableScreen>("remote control", zvrc_->commands(state_.selected));
  registerScreen(*zvrcScreen_);
  passwordStorageHooks storage;
  storage.prompts = dialogPasswordPrompts(windows_, [this] { return main_->window(); });
  passwords_ = std::make_unique<passwordStorageTool>(userStore_, std::move(storage));
  registerScreen(*passwords_);
  for (const servicePageEntry& entry : servicePages) {
    serviceLogView log{[] { return serviceLogHtml({}); },
                       [this](logSource source) { logs_->showService(source); }};
    servicePages_.push_back(std::make_unique<servicePage>(entry, std::move(log)));
    registerScreen(*servicePages_.back());
  }
}

consoleSession::~consoleSession() {
  // Viewers write into terminals' logs and their dialogs belong to the main window.
  if (zvrc_) zvrc_->closeAll();
  zvrc_.reset();
  stopDiscovery();
  // The log threads post to the log window and send to the main window: they end first.
  logs_.reset();
  // The main window calls into the screens: the window goes first.
  main_.reset();
  listScreen_.reset();
  panels_.reset();
  dhcpPanel_.reset();
}

bool consoleSession::open(const mainWindowOpener& opener) {
  windowId window = opener(main_->buildDocument(), mainWindowPlacement(settings_, {}));
  if (window == 0) return false;
  main_->attach(window);
  if (dhcpPanel_) dhcpPanel_->setMainWindow(window);
  return true;
}

void consoleSession::rowChanged(terminal& t) {
  if (terminalsList* list = listScreen_->list()) list->updateRow(t);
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

configPanelsHooks consoleSession::panelHooks() {
  configPanelsHooks hooks;
  hooks.editOptions = [this](optionsEditorTarget& target, const versionSpec* spec,
                             const std::string& initialKey) {
    return editOptions(target, spec, initialKey);
  };
  hooks.askFileName = [this](libraryKind kind, const std::string& proposed) {
    return runFileNameDialog(windows_, main_->window(), state_.libraries, kind, proposed);
  };
  hooks.terminalChanged = [this](terminal& t) { rowChanged(t); };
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
  hooks.terminalChanged = [this](terminal& t) { rowChanged(t); };
  hooks.defaultBootType = [this] { return state_.bootMode; };
  hooks.reboot = [](terminal& t) { sendTerminalCommand(terminalCommand::restart, t); };
  dhcpPanel_ = std::make_unique<terminalDhcpPanel>(windows_, state_.terminals, *state_.dhcp,
                                                   std::move(hooks));
  registerScreen(*dhcpPanel_);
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
      rowChanged(*t);
    };
  }
  if (spec)
    return showOptionsEditor(windows_, main_->window(), state_.versions, target, spec, initialKey,
                             hooks);
  return showFreeOptionsEditor(windows_, main_->window(), state_.versions, target, initialKey,
                               hooks);
}

void consoleSession::terminalChanged(const macAddress& mac) {
  // DHCP options the panel is editing stay as the administrator left them.
  const terminalReport report =
      takeTerminalReport(state_.terminals, state_.versions, mac, [this](const terminal& t) {
        return &t == panels_->current() && dhcpPanel_ && dhcpPanel_->marked();
      });
  terminal* t = report.t;
  terminalsList* list = listScreen_->list();
  if (!t || !list || main_->mode() != consoleMode::terminals) return;
  if (!report.known) {
    list->insertRow(*t);
    return;
  }
  list->updateRow(*t);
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
    rowChanged(t);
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
  registerScreen(*logs_);
}

void consoleSession::showTerminalAgain(terminal& t) {
  terminalsList* list = listScreen_->list();
  if (!list) return;
  list->updateRow(t);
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
