#pragma once
// A terminal reported itself (its hello, a boot service's notice, a log stream): the
// register takes the news from the terminal's files. Finds the registered terminal
// that is the same machine or registers a new one from its directory, reads its
// identity, hidden flag, specification, comment, wake-on-LAN port, DHCP options and
// boot type again, counts it online for three minutes and logs "Non-unique IP: %s."
// when another registered terminal has its address. The caller refreshes the list's
// row and the panels.
//
// User-interface thread only (the register is its own).

#include "common/mac.h"
#include "zvc/register/terminals.h"

#include <functional>

namespace zv {

class installedVersions;

// Reads a registered terminal's identity, hidden flag, specification, comment and
// wake-on-LAN port again from its directory (its configuration stays as it is).
void reloadTerminalRecord(terminal& t, const installedVersions& versions);

// A re-read request's work on the register's side: reloadTerminalRecord, then the
// terminal's DHCP options and boot type (the caller refreshes its row and page).
void rereadTerminalFiles(terminal& t, const installedVersions& versions);

struct terminalReport {
  terminal* t = nullptr;  // none when the MAC cannot be registered
  bool known = false;     // registered before this report
};

// `dhcpEdited`: whether the terminal's DHCP options have unsaved edits in memory (then
// they are not read again); may be empty.
terminalReport takeTerminalReport(terminalRegister& terminals, const installedVersions& versions,
                                  const macAddress& mac,
                                  const std::function<bool(const terminal&)>& dhcpEdited);

}  // namespace zv
