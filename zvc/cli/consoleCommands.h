#pragma once
// zvctl console: requests to the running console over its control socket.

#include <ostream>
#include <string>

namespace zv::cli {

// console url: a fresh one-time address of the running console.
int consoleUrlCommand(std::ostream& out);

// log save SERVICE|MAC FILE: the running console saves that log (TFTP, DHCP, HTTP,
// HTTPS or a terminal's MAC) to FILE, as the log panel's button does once the file is
// chosen (".txt" appended when missing). A relative FILE is taken from the current
// directory.
int logSaveCommand(const std::string& log, const std::string& file, std::ostream& out);

}  // namespace zv::cli
