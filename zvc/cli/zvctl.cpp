/*
 * Dispatches a zvctl command line by its first word through the commandGroups table. Each group's
 * run function checks the argument count and the second word, then calls the command function
 * declared in the cli headers. A line it does not recognise goes to usage, which prints the usage
 * lines of every group to err and returns 2. The table is therefore both the dispatcher and the
 * source of the usage text.
 */
#include "zvc/cli/zvctl.h"

#include "zvc/cli/configCommands.h"
#include "zvc/cli/configEditCommands.h"
#include "zvc/cli/consoleCommands.h"
#include "zvc/cli/dhcpCommands.h"
#include "zvc/cli/discoverCommands.h"
#include "zvc/cli/helloCommands.h"
#include "zvc/cli/output.h"
#include "zvc/cli/passwordCommands.h"
#include "zvc/cli/pathsCommands.h"
#include "zvc/cli/pipeCommands.h"
#include "zvc/cli/terminalControlCommands.h"
#include "zvc/cli/terminalsCommands.h"
#include "zvc/cli/versionsCommands.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <string_view>

namespace zv {
namespace {

using namespace cli;
using arguments = std::vector<std::string>;

// The commands of config, dhcp and terminal, told apart by their second word and count.
int configCommands(const arguments& args, std::ostream& out, std::ostream& err) {
  // A missing second word becomes an empty view that matches no verb.
  std::string_view verb = args.size() >= 2 ? std::string_view(args[1]) : std::string_view();
  // parse, show and validate take exactly one argument. set, unset and the later verbs get the
  // whole line and check it themselves.
  if (args.size() == 3 && verb == "parse") return configParseCommand(args[2], out);
  if (args.size() == 3 && verb == "show") return configShowCommand(args[2], out);
  if (args.size() == 3 && verb == "validate") return configValidateCommand(args[2], out);
  // One function serves both verbs, told apart by the flag.
  if (verb == "set" || verb == "unset") return configSetCommand(args, verb == "unset", out, err);
  if (verb == "templates") return configTemplatesCommand(args, out, err);
  if (verb == "copy") return configCopyCommand(args, out, err);
  if (verb == "screens") return configScreensCommand(args, out, err);
  if (verb == "text") return configTextCommand(args, out, err);
  return usage(err);
}

int dhcpCommands(const arguments& args, std::ostream& out, std::ostream& err) {
  std::string_view verb = args.size() >= 2 ? std::string_view(args[1]) : std::string_view();
  if (args.size() == 3 && verb == "show") return dhcpShowCommand(args[2], out);
  if (verb == "set" || verb == "unset") return dhcpSetCommand(args, verb == "unset", out, err);
  return usage(err);
}

// add and set take options, so they are dispatched before the exact-count check that the other
// verbs need.
int terminalCommands(const arguments& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 3) return usage(err);
  const std::string& verb = args[1];
  if (verb == "add") return terminalAddCommand(args, out, err);
  if (verb == "set") return terminalSetCommand(args, out, err);
  if (args.size() != 3) return usage(err);
  if (verb == "hide" || verb == "unhide" || verb == "remove")
    return terminalRowCommand(verb, args[2], out);
  if (verb == "wake") return terminalWakeCommand(args[2], out);
  // The four words of terminalControlCommands come last; any other verb is a usage error.
  if (std::optional<terminalCommand> command = terminalCommandOfWord(verb))
    return terminalControlCommand(*command, args[2], out);
  return usage(err);
}

// One group of commands: the first word of its command lines, what runs them (usage
// for a line of the group that it does not know) and its lines of the usage text, in
// the order the text shows them.
struct commandGroup {
  // Matched exactly against the first argument.
  std::string_view name;
  // Receives the whole argument list, including the group's own word at index 0.
  int (*run)(const arguments& args, std::ostream& out, std::ostream& err);
  std::string_view usage;  // lines "zvctl …"; a line that goes on is indented
};

// Each run is either a capture-less lambda or a plain function, so it fits the function-pointer
// field of a constexpr array. The order here is both the lookup order and the order of the usage
// text.
constexpr std::array<commandGroup, 14> commandGroups{{
    {"paths",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       return args.size() == 1 ? pathsCommand(out) : usage(err);
     },
     "zvctl paths"},
    {"versions",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       return args.size() == 1 ? versionsCommand(out) : usage(err);
     },
     "zvctl versions"},
    {"terminals",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       return args.size() == 1 ? terminalsCommand(out) : usage(err);
     },
     "zvctl terminals"},
    {"config", configCommands,
     "zvctl config parse FILE\n"
     "zvctl config show MAC\n"
     "zvctl config validate MAC\n"
     "zvctl config set MAC KEY=VALUE...\n"
     "zvctl config unset MAC KEY...\n"
     "zvctl config templates MAC [--add NAME | --remove NAME]\n"
     "zvctl config copy FROM_MAC TO_MAC [--force]\n"
     "zvctl config screens MAC [--set FILE.json]\n"
     "zvctl config text MAC --test FILE | --save FILE"},
    {"dhcp", dhcpCommands,
     "zvctl dhcp show MAC|defaults\n"
     "zvctl dhcp set MAC|defaults CODE TYPE VALUE\n"
     "zvctl dhcp unset MAC|defaults CODE"},
    {"terminal", terminalCommands,
     "zvctl terminal add MAC [--ip A] [--host H] [--comment C] [--version V]\n"
     "zvctl terminal set MAC [--ip A] [--host H] [--comment C]\n"
     "                   [--boot-type tftp|http|default] [--force]\n"
     "zvctl terminal hide|unhide|remove MAC\n"
     "zvctl terminal wake MAC\n"
     "zvctl terminal reboot|shutdown|update|videomodes MAC"},
    {"find", findCommand, "zvctl find [--mac M] [--ip A] [--host H] [--comment C]"},
    {"hello",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       // hello decode leaves its own options to helloDecodeCommand.
       return args.size() >= 3 && args[1] == "decode" ? helloDecodeCommand(args, out, err)
                                                      : usage(err);
     },
     "zvctl hello decode FILE [--tcp] [--key HEX]"},
    {"discover", discoverCommand, "zvctl discover [--seconds N]"},
    {"console",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       return args.size() == 2 && args[1] == "url" ? consoleUrlCommand(out) : usage(err);
     },
     "zvctl console url"},
    {"pipe",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       // pipe send needs exactly SOURCE and TEXT, so a text with spaces must come as one argument.
       return args.size() == 4 && args[1] == "send" ? pipeSendCommand(args[2], args[3], out)
                                                    : usage(err);
     },
     "zvctl pipe send terminal|tftp|dhcp|http|https|changed TEXT"},
    {"log",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       return args.size() == 4 && args[1] == "save" ? logSaveCommand(args[2], args[3], out)
                                                    : usage(err);
     },
     "zvctl log save tftp|dhcp|http|https|MAC FILE"},
    {"digest",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       // The password is read from standard input, never from the command line.
       return args.size() == 1 ? digestCommand(std::cin, out, err) : usage(err);
     },
     "zvctl digest                       (password on standard input)"},
    {"password",
     [](const arguments& args, std::ostream& out, std::ostream& err) {
       // password checks its own arguments, including their count.
       return passwordCommand(args, std::cin, out, err);
     },
     "zvctl password set|check MAC       (passwords on standard input)\n"
     "zvctl password master --verify | --set [--force]\n"
     "zvctl password builtin"},
}};

}  // namespace

// Prints every group's lines, the first with "usage: " and every later one indented by seven
// spaces so all the lines line up under the first.
int cli::usage(std::ostream& err) {
  std::string_view margin = "usage: ";
  for (const commandGroup& group : commandGroups) {
    std::string_view lines = group.usage;
    while (!lines.empty()) {
      // find returns npos for the last line, and min turns that into the line's length.
      std::size_t end = std::min(lines.find('\n'), lines.size());
      err << margin << lines.substr(0, end) << '\n';
      margin = "       ";
      // min keeps remove_prefix within the view when the last line has no newline.
      lines.remove_prefix(std::min(end + 1, lines.size()));
    }
  }
  // 2 is the usage exit code that the tests expect.
  return 2;
}

// An empty line or an unknown first word prints usage.
int runZvctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return cli::usage(err);
  for (const commandGroup& group : commandGroups)
    if (group.name == args[0]) return group.run(args, out, err);
  return cli::usage(err);
}

}  // namespace zv
