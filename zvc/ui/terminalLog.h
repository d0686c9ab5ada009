#pragma once
// The line the console itself writes into one terminal's log ("[zvc.exe] Терминал
// сейчас будет перегружен." after a reboot was accepted, and the like).
//
// A terminal's log is shown by the log view of its page; that view takes the lines over
// with setTerminalLogHandler. Until it does (and in programs without a window, zvctl),
// each line goes to the diagnostic log with the terminal's MAC in front, so that it is
// never lost.
//
// User-interface thread only.

#include "common/mac.h"

#include <functional>
#include <string_view>

namespace zv {

// Gets the terminal's MAC and the line in UTF-8.
using terminalLogHandler = std::function<void(const macAddress& mac, std::string_view line)>;

void terminalLogLine(const macAddress& mac, std::string_view line);
// Installs the handler; an empty one restores the diagnostic log.
void setTerminalLogHandler(terminalLogHandler handler);

}  // namespace zv
