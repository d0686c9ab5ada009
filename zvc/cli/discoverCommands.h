#pragma once
// zvctl discover: one discovery query on the confined interfaces (ZELVAR_INTERFACES) or
// all of them, the answers of the following seconds merged into the register's files
// exactly as the console's receiver merges them, and what was found printed.
//
// args: "discover" [--seconds N], N from 1 to 600 (default 3). Needs the discovery port:
// a running console holds it, and then the command fails with that reason.

#include <ostream>
#include <string>
#include <vector>

namespace zv::cli {

int discoverCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zv::cli
