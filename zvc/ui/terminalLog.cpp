/*
 * Sends each console-written terminal log line to the installed handler, or to the diagnostic log
 * with the MAC in front while none is installed.
 */
#include "zvc/ui/terminalLog.h"

#include "platform/diagnostics.h"

#include <string>
#include <utility>

namespace zv {
namespace {

terminalLogHandler currentHandler;

}  // namespace

void terminalLogLine(const macAddress& mac, std::string_view line) {
  if (currentHandler) {
    currentHandler(mac, line);
    return;
  }
  // The %.*s format is needed because a string_view need not end in a null.
  logMessage("Terminal %s: %.*s", mac.logText().c_str(), int(line.size()), line.data());
}

void setTerminalLogHandler(terminalLogHandler handler) {
  currentHandler = std::move(handler);
}

}  // namespace zv
