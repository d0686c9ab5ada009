#pragma once
// zvctl pipe: writes into the running console's log pipe as a boot service does.

#include <ostream>
#include <string>

namespace zv::cli {

// pipe send SOURCE TEXT: one message of SOURCE (terminal, tftp, dhcp, http, https or
// changed, or the code 1 to 5 or 50) with TEXT as its payload (for changed: the MAC).
int pipeSendCommand(const std::string& source, const std::string& text, std::ostream& out);

}  // namespace zv::cli
