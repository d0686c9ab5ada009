#pragma once
// The terminals list as a screen of the main window: the left column of terminals mode
// with the list, its settings menu, its context menu, the row commands, the add and
// find buttons and the width the user drags the column to. The list itself
// (terminalsList) is made over the first frame and kept for the run; the register's
// terminals loaded before it are offered to it then.
//
// User-interface thread only.

#include "htmlview/windowHost.h"
#include "zvc/register/terminalsList.h"
#include "zvc/ui/screen.h"
#include "zvc/ui/userSettings.h"

#include <functional>
#include <memory>

namespace zv {

struct consoleState;

class terminalsListScreen : public screen {
 public:
  // `broadcastDiscovery` sends the discovery query (the list's refresh), `forget` forgets
  // what other modules keep of a removed terminal; either may be empty.
  terminalsListScreen(windowHost& windows, consoleState& state, userSettings& settings,
                      std::function<void()> broadcastDiscovery, terminalForgetter forget);
  ~terminalsListScreen() override;

  // Null until the first frame is built.
  terminalsList* list() { return list_.get(); }

  std::string_view screenName() const override { return "terminals list"; }
  commandTable commands() override;
  eventTable events() override;
  void attached(screenHost& host) override { host_ = &host; }
  void frameBuilt(consoleMode mode, document& doc) override;
  void resized(uiEvent& e) override;
  void tick(unsigned timer, consoleMode mode) override;

 private:
  void makeList(document& doc);
  bool showContextMenu(uiEvent& e);

  windowHost& windows_;
  consoleState& state_;
  userSettings& settings_;
  std::function<void()> broadcastDiscovery_;
  terminalForgetter forget_;
  screenHost* host_ = nullptr;
  std::unique_ptr<terminalsList> list_;
};

}  // namespace zv
