#pragma once
// terminalActions: what the main window's terminal actions do to the current terminal.
// The buttons "reboot_terminal", "shutdown_terminal" and the command "update_terminal"
// and the list's menu item "terminal_reboot" send their command (terminalCommands.h);
// "WOL" wakes the terminal on the port typed into "WOL_port"; the menu item
// "webinterface" opens the terminal's web interface in a new tab of the browser.
//
// The shell hands the ids and their actions to the main window's command table; each
// action acts on the register's current terminal (a right click in the list makes the
// row it was on current before the menu shows) and does nothing without one.
//
// User-interface thread only.

#include "common/netInterfaces.h"
#include "htmlview/events.h"
#include "htmlview/windowHost.h"
#include "zvc/ui/screen.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

class document;
class selection;
struct terminal;
struct terminalID;

// The port a wake-on-LAN packet goes to, from the text of "WOL_port" and the
// terminal's stored port (0: the default 7). A port other than 7 is remembered; 7 is
// used for this packet only and leaves the stored port as it was. A text that is not a
// decimal port from 1 to 65535 (empty, letters, 0, 70000) changes nothing and the
// packet goes to the stored port.
struct wolPortChoice {
  uint16_t port = 7;
  std::optional<uint16_t> remember;  // the port to store, when it changes
};
wolPortChoice chooseWolPort(std::string_view text, uint16_t stored);

// "WOL": reads "WOL_port" of the page when it has one (the stored port otherwise),
// remembers and saves a new port, then sends the packet on every interface. The port
// it was sent to.
uint16_t wakeFromPage(terminal& t, const document* page, const interfaceList& interfaces);

// "http://a.b.c.d" of the terminal's address; empty without one. Nothing but the four
// decimal numbers of the address goes into it.
std::string webInterfaceUrl(const terminalID& t);
// Opens the web interface in a new tab of the browser; false (nothing opened) when the
// terminal has no address.
bool openWebInterface(windowHost& windows, const terminalID& t);

struct terminalActionsContext {
  windowHost& windows;
  selection& selected;  // the actions act on its current terminal
  // The main window's document, where "WOL_port" is; may give null.
  std::function<const document*()> page;
  // The server's interfaces the packet goes out on.
  std::function<const interfaceList&()> interfaces;
};

// The ids of the terminal actions with what each does (the rows of their screen).
commandTable terminalActionCommands(terminalActionsContext context);

}  // namespace zv
