#pragma once
// zvctl terminal reboot|shutdown|update|videomodes MAC: a command sent to a registered
// terminal the way the console's buttons send it (the recorded address, then the ARP
// table's), with the console's texts as the errors. The register is only read.

#include "zvc/control/terminalCommands.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace zv::cli {

// The command of a command-line word: "reboot", "shutdown", "update", "videomodes".
std::optional<terminalCommand> terminalCommandOfWord(const std::string& word);

// Prints the reply ({"ok":true,"mac","command","address","reply"} and, for an expected
// reply, the "line" written into the terminal's log); 1 with the error otherwise.
// `port` is 514 except in tests.
int terminalControlCommand(terminalCommand command, const std::string& macText, std::ostream& out,
                           uint16_t port = terminalCommandPort);

}  // namespace zv::cli
