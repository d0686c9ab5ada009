#pragma once
// zvctl's password commands over the same code as the console's dialogs
// (zvc/control/passwordStore). Passwords come from standard input, one per line, never
// from the command line; on a terminal they are read without echo after a prompt on
// standard error. They hold printable ASCII only, as the dialogs' inputs do.
//
//   zvctl digest                  a password; prints its digest
//   zvctl password set MAC        the terminal's password, then (only when the master
//                                 key is chosen) the master password; stores the file
//   zvctl password check MAC      (the master password when the file needs it); exit 0
//                                 when the stored digest decrypts. Never prints it.
//   zvctl password master --verify        the master password; exit 0 when it is right
//   zvctl password master --set [--force] the new master password twice; stores it and
//                                 chooses the master key (--force: a different master
//                                 password set before is replaced)
//   zvctl password builtin        chooses the built-in key
//
// The settings are the per-user store's (ZELVAR_HKCU). One command per process.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace zv::cli {

int digestCommand(std::istream& in, std::ostream& out, std::ostream& err);
// `args` is the whole command line ("password", ...).
int passwordCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace zv::cli
