/*
 * Turns the main window's terminal action ids into a command table whose handlers act on the
 * selection's current terminal. The restart, shutdown and update ids send their terminal command.
 * "WOL" picks a port from the page's "WOL_port" text and the stored port, keeps a changed port and
 * sends the packet. "webinterface" opens the terminal's address in the browser. chooseWolPort is a
 * pure rule, wakeFromPage applies it to the terminal and the disk, and each handler looks up the
 * current terminal only when its event fires.
 */
#include "zvc/control/terminalActions.h"

#include "htmlview/dom.h"
#include "platform/diagnostics.h"
#include "platform/sockets.h"
#include "zvc/control/terminalCommands.h"
#include "zvc/control/wakeOnLan.h"
#include "zvc/register/selection.h"
#include "zvc/register/terminals.h"

#include <array>

namespace zv {
namespace {

// The text of an input without the blanks around it.
std::string_view withoutBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The ids of the command buttons and menu items with their commands.
struct commandId {
  const char* id;
  terminalCommand command;
};
// Both "reboot_terminal" and "terminal_reboot" map to restart, so the button and the menu item
// each get their own row in the table.
constexpr std::array<commandId, 4> commandIds{{
    {"reboot_terminal", terminalCommand::restart},
    {"terminal_reboot", terminalCommand::restart},
    {"shutdown_terminal", terminalCommand::shutdown},
    {"update_terminal", terminalCommand::update},
}};

}  // namespace

// Only spaces are trimmed before parsing. Text that does not parse falls back to wakePort of the
// stored port; for example, "abc" over a stored 0 gives 7.
wolPortChoice chooseWolPort(std::string_view text, uint16_t stored) {
  wolPortChoice choice;
  std::optional<uint16_t> typed = parsePort(withoutBlanks(text));
  if (!typed) {
    choice.port = wakePort(stored);
    return choice;
  }
  choice.port = *typed;
  // Only a port that differs from both the default and the stored one is remembered. Typed 9 over
  // a stored 0 gives port 9 and remember 9; typed 9 over a stored 9 stores nothing.
  if (*typed != defaultWolPort && *typed != stored) choice.remember = *typed;
  return choice;
}

// The new port is set in memory before the save, so a failed save only logs and t.wolPort still
// holds it. The packet is sent either way.
uint16_t wakeFromPage(terminal& t, const document* page, const interfaceList& interfaces) {
  const element* input = page ? page->byId("WOL_port").get() : nullptr;
  wolPortChoice choice = input ? chooseWolPort(input->value(), t.wolPort)
                               : wolPortChoice{wakePort(t.wolPort), std::nullopt};
  if (choice.remember) {
    t.wolPort = *choice.remember;
    if (!saveWolPort(t))
      logMessage("Wake-on-LAN port %d of %s could not be saved.", int(t.wolPort),
                 t.mac.logText().c_str());
  }
  sendWakeOnLan(t.mac, choice.port, interfaces);
  return choice.port;
}

std::string webInterfaceUrl(const terminalID& t) {
  // An address of 0 means none is recorded. The empty URL is what openWebInterface reads as
  // "nothing to open".
  if (t.ip == 0) return {};
  return "http://" + ipv4Text(t.ip);
}

bool openWebInterface(windowHost& windows, const terminalID& t) {
  std::string url = webInterfaceUrl(t);
  if (url.empty()) return false;
  windows.openInBrowser(url);
  return true;
}

commandTable terminalActionCommands(terminalActionsContext context) {
  commandTable actions;
  // The handlers keep pointers to the selection and the window host held by reference in the
  // context, so both must outlive the returned table.
  selection* terminals = &context.selected;
  for (const commandId& row : commandIds) {
    terminalCommand command = row.command;
    // current() is read at each event, so the action follows whichever row is current when clicked
    // and does nothing when there is none.
    actions.push_back({row.id, [terminals, command](uiEvent&) {
                         if (terminal* t = terminals->current()) sendTerminalCommand(command, *t);
                       }});
  }
  // The whole context is copied in, and page and interfaces are called only at event time. If
  // either function is empty, a null page or an empty interface list is used instead.
  actions.push_back({"WOL", [terminals, context](uiEvent&) {
                       terminal* t = terminals->current();
                       // A pseudo-terminal stands for a default configuration, not for a machine.
                       if (!t || t->mac.isPseudo()) return;
                       wakeFromPage(*t, context.page ? context.page() : nullptr,
                                    context.interfaces ? context.interfaces() : interfaceList{});
                     }});
  windowHost* windows = &context.windows;
  actions.push_back({"webinterface", [terminals, windows](uiEvent&) {
                       if (const terminal* t = terminals->current()) openWebInterface(*windows, *t);
                     }});
  return actions;
}

}  // namespace zv
