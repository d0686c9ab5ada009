#pragma once
// One run of the console's user interface: the per-user settings, the main window and
// the screens it shows (zvc/ui/screen.h), made over the register that start-up loaded
// and registered with the window one by one. The screens follow the current terminal
// through the one selection (zvc/register/selection.h).
//
// The settings are read when the session is made. open() builds the main document with
// the list and has it opened (the console's user interface does it, giving its browser
// window the saved size and position; tests open it in a window host alone) and takes
// the window over. Closing the main window (closeRequested) asks the leave check and
// saves the settings with the geometry the browser last reported.
//
// User-interface thread only.

#include "platform/registry.h"
#include "zvc/control/passwordStorageTool.h"
#include "zvc/control/zvrcSession.h"
#include "zvc/editor/configPanels.h"
#include "zvc/editor/versionDialogs.h"
#include "zvc/logs/logPanel.h"
#include "zvc/logs/virtualChannelPoll.h"
#include "zvc/register/statusFeed.h"
#include "zvc/register/terminalDialogs.h"
#include "zvc/register/terminalsListScreen.h"
#include "zvc/services/servicePage.h"
#include "zvc/services/terminalDhcpPanel.h"
#include "zvc/shell/mainWindow.h"
#include "zvc/ui/userSettings.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

struct consoleState;

// Opens the main window with its document at the placement; 0 when it cannot.
using mainWindowOpener =
    std::function<windowId(std::unique_ptr<document> doc, const screenRect& placement)>;

class consoleSession {
 public:
  consoleSession(windowHost& windows, eventLoop& loop, consoleState& state,
                 registryStore& userStore, std::string skinDirectory);
  ~consoleSession();
  consoleSession(const consoleSession&) = delete;
  consoleSession& operator=(const consoleSession&) = delete;

  // False when the main window could not be opened.
  bool open(const mainWindowOpener& opener);

  mainWindow& main() { return *main_; }
  terminalsList* list() { return listScreen_->list(); }
  configPanels& panels() { return *panels_; }
  userSettings& settings() { return settings_; }
  // Binds the discovery socket, starts its receiver (hellos verified with `key`) and
  // broadcasts the first query;
  // the console runs on without discovery when the port cannot be had. Once.
  void startDiscovery(const helloKey& key, uint16_t port = discoveryPort);
  // Ends the receiver (before the main window goes: it reports to it).
  void stopDiscovery();
  // Starts the log pipe's listener, allows captures of terminals' logs and polls the
  // remote session's virtual channel (hellos checked with `key`). False when the
  // listener's thread cannot start.
  bool startLogs(const helloKey& key, logListenerConfig config = {},
                 uint16_t capturePort = logStreamPort);
  logPanel& logs() { return *logs_; }
  toolsPanel& tools() { return main_->tools(); }
  // Saves the settings with the main window's last reported geometry.
  bool saveSettingsNow();

 private:
  // The screens, in the order the frame is built in, each made and registered.
  void makeScreens();
  void registerScreen(screen& s);
  void terminalChanged(const macAddress& mac);
  configPanelsHooks panelHooks();
  void makeDhcpPanel();
  void makeLogPanel();
  void makeChannelPoller(const helloKey& key);
  // The registered terminal with this MAC, or a new one registered and listed.
  terminal* findOrRegister(const macAddress& mac);
  // The terminal's row and, when it is shown, its page show what its files now say.
  void showTerminalAgain(terminal& t);
  void rowChanged(terminal& t);
  // The options editor as the panels open it.
  bool editOptions(optionsEditorTarget& target, const versionSpec* spec,
                   const std::string& initialKey);

  windowHost& windows_;
  eventLoop& loop_;
  consoleState& state_;
  registryStore& userStore_;
  userSettings settings_;
  std::unique_ptr<mainWindow> main_;
  std::unique_ptr<configPanels> panels_;
  std::unique_ptr<terminalDhcpPanel> dhcpPanel_;  // with the installation's DHCP defaults
  std::unique_ptr<logPanel> logs_;
  std::unique_ptr<terminalsListScreen> listScreen_;
  std::unique_ptr<passwordStorageTool> passwords_;  // tool 1
  std::vector<std::unique_ptr<servicePage>> servicePages_;
  std::unique_ptr<copyConfigScreen> copyConfig_;
  std::unique_ptr<tableScreen> actions_;  // reboot, shutdown, update, wake, web interface
  std::unique_ptr<zvrcSessions> zvrc_;    // remote-control viewers
  std::unique_ptr<tableScreen> zvrcScreen_;
  std::unique_ptr<discoveryReceiver> discovery_;
  std::unique_ptr<virtualChannelPoller> channel_;  // made with the hello key
};

}  // namespace zv
