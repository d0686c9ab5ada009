#pragma once
// The main window: its document, the mode, the timers, the application messages other
// threads send, and the dispatch of the document's events to whoever handles them.
//
// Events reach the window after the behaviours (htmlview/eventRouter.h). The window
// dispatches them to the screens registered with it (zvc/ui/screen.h): button and menu
// item clicks by the id of their source through the screens' command tables, the other
// behaviour events by kind and element id through their event tables. A button click
// whose id is no command, double clicks, Enter and context menus look for the nearest
// ancestor with a handler for their kind; Ctrl+S and Ctrl+Z (either letter case) run the
// commands "save_config" and "restore_config". Typing, mouse events nobody took, scrolls,
// sizing, timers, panel messages, the frame's rebuilds and the leave check go to every
// screen that wants them, in the order they were registered. The window's own screen
// holds the mode buttons and the tools panel.
//
// Timers: 7 (5 s) refreshes the version caption; 11 (60 s) and 13 (1 hour) go to the
// screens. Application messages: WM_APP + 0 (the log listener died), + 10 (a log
// capture ended), + 11 (a terminal changed; the payload is one MAC or a batch of them), + 14
// (another console takes over: the loop ends at once with code 0, without the leave check or saving
// the settings); + 2 to + 9 go to the screens; + 1 is an internal error here.
//
// User-interface thread only.

#include "common/mac.h"
#include "htmlview/events.h"
#include "htmlview/windowHost.h"
#include "platform/eventLoop.h"
#include "zvc/shell/mainFrame.h"
#include "zvc/tools/toolsPanel.h"
#include "zvc/ui/screen.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zv {

class installedVersions;

// The terminal from which the console's remote session was opened.
struct sessionTerminal {
  std::string version;
  macAddress mac;
};

// "Zelvar v.6.2.63 on 00.1A.2B.3C.4D.5E"; empty without a version.
std::string versionCaptionText(const std::optional<sessionTerminal>& session);

// What the console around the window plugs in. Every member may be empty.
struct mainWindowHooks {
  std::function<std::optional<sessionTerminal>()> session;
  // Polls the remote session's virtual channel: when the window opens and every 5 s,
  // before the caption is refreshed.
  std::function<void()> pollSession;
  std::function<void(const macAddress&)> terminalChanged;
  std::function<void(const macAddress&)> logCaptureEnded;
  // Before the window closes, after the leave check.
  std::function<void()> saveSettings;
  // Ends the console at once (WM_APP + 14); empty: the loop ends with code 0.
  std::function<void(int code)> exitNow;
};

class mainWindow : public screenHost {
 public:
  mainWindow(windowHost& windows, eventLoop& loop, const installedVersions& versions,
             std::string skinDirectory, mainWindowHooks hooks);
  ~mainWindow() override;
  mainWindow(const mainWindow&) = delete;
  mainWindow& operator=(const mainWindow&) = delete;

  // Registers a screen (before the window opens); false when one of its ids belongs to
  // a screen registered before (logged; the screen then gets nothing).
  bool addScreen(screen& s);
  toolsPanel& tools() { return tools_; }

  // The skeleton with the edit menus and the frame in terminals mode, ready to open.
  std::unique_ptr<document> buildDocument();
  // Takes over the opened window: event handler, procedure, version caption, timers.
  void attach(windowId window);

  windowId window() const override { return window_; }
  document* doc() const override;
  consoleMode mode() const override { return mode_; }
  void setMode(consoleMode mode);
  void buildMainFrame();
  void refreshVersionCaption();
  // The leave check of the current terminal: every screen is asked (true without one).
  bool mayLeaveTerminal() override;
  void openTool(int tool) override;
  void openTerminals() override;
  void refreshToolPage() override { tools_.renderTool(); }
  void selectPanel(std::string_view panel) override;
  // The close control: leave check, settings, then the window closes and the loop ends.
  bool closeRequested();

  // Runs a command as if its button was clicked (`from`: the click, whose source the
  // action gets); false for an id no screen owns.
  bool runCommand(const std::string& id) override { return runCommand(id, nullptr); }
  bool runCommand(const std::string& id, const uiEvent* from);
  bool knowsCommand(const std::string& id) const { return screens_.command(id) != nullptr; }
  void post(unsigned message) override;

  // The window's event handler (public for tests of the dispatch).
  bool handleEvent(uiEvent& e);

 private:
  std::intptr_t procedure(message& m);
  void timer(unsigned id);
  bool dispatchById(eventKind kind, element* from, uiEvent& e, bool walkUp);
  void mouseToScreens(uiEvent& e);

  windowHost& windows_;
  eventLoop& loop_;
  const installedVersions& versions_;
  std::string skin_;
  mainWindowHooks hooks_;
  windowId window_ = 0;
  std::unique_ptr<document> pending_;  // built by buildDocument until attach
  consoleMode mode_ = consoleMode::terminals;
  screenDispatch screens_;
  std::unique_ptr<tableScreen> modeButtons_;
  toolsPanel tools_;
  std::optional<std::pair<std::string, std::string>> lastSession_;  // version, MAC text
  bool captionKnown_ = false;
};

}  // namespace zv
