/*
 * Finds the reporting machine in the register with findSame or registers it: a machine with a
 * valid MAC and no directory yet is saved as a fresh terminal, and anything else is loaded from
 * disk. An already registered terminal has its files read again, keeping DHCP options that have
 * unsaved edits. The terminal is then counted online, and an address shared with another terminal
 * is logged.
 */
#include "zvc/register/terminalReports.h"

#include "common/terminalDHCP.h"
#include "common/terminalID.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "zvc/register/versions.h"

namespace zv {

void reloadTerminalRecord(terminal& t, const installedVersions& versions) {
  t.loadIdentity();
  loadHidden(t);
  // After loadIdentity, so the specification matches the version just read.
  t.spec = versions.findVersionSpec(t.version);
  loadComment(t);
  loadWolPort(t);
}

void rereadTerminalFiles(terminal& t, const installedVersions& versions) {
  reloadTerminalRecord(t, versions);
  readTerminalDhcp(t, t.dhcp, t.bootType);
}

terminalReport takeTerminalReport(terminalRegister& terminals, const installedVersions& versions,
                                  const macAddress& mac,
                                  const std::function<bool(const terminal&)>& dhcpEdited) {
  terminalReport report;
  report.t = terminals.findSame(terminalID(mac));
  report.known = report.t != nullptr;
  if (!report.known) {
    if (mac.isValid() && !isDirectory(existingTerminalDirectory(mac))) {
      // A machine nobody has registered yet (a boot service saw it first): it is
      // registered with a directory of its own, as a new terminal is.
      auto fresh = std::make_unique<terminal>(mac, terminals.libraries());
      // Saved before it is added, so a terminal without a directory never enters the register;
      // report.t stays null.
      if (!saveTerminal(*fresh, false)) return report;
      report.t = terminals.addTerminal(std::move(fresh));
    } else {
      // Null when the MAC is already registered.
      report.t = terminals.loadTerminal(mac);
    }
    if (!report.t) return report;
  } else {
    terminal& t = *report.t;
    if (dhcpEdited && dhcpEdited(t)) {
      reloadTerminalRecord(t, versions);  // DHCP options with unsaved edits stay
    } else {
      rereadTerminalFiles(t, versions);
    }
  }
  terminal& t = *report.t;
  // onlineTick counts this down once per tick and clears the row's class at zero.
  t.onlineCountdown = 3;
  // Address 0 means none and is not checked.
  if (t.ip != 0) {
    for (const terminal* other : terminals.all()) {
      if (other != &t && other->ip == t.ip) {
        logMessage("Non-unique IP: %s.", ipv4Text(t.ip).c_str());
        // One message per report, however many terminals share the address.
        break;
      }
    }
  }
  return report;
}

}  // namespace zv
