/*
 * Maps command-line words to terminal commands and sends one command to a registered terminal
 * found in the installation, printing the terminal's reply as JSON. Every lookup and refusal
 * happens before runTerminalCommand contacts the terminal.
 */
#include "zvc/cli/terminalControlCommands.h"

#include "platform/sockets.h"
#include "zvc/cli/installation.h"
#include "zvc/cli/output.h"

#include <array>
#include <string_view>

namespace zv::cli {
namespace {

struct commandWord {
  std::string_view word;
  terminalCommand command;
};
// Only these four words are accepted; "restart" is not one of them, although it names the enum
// value.
constexpr std::array<commandWord, 4> commandWords{{
    {"reboot", terminalCommand::restart},
    {"shutdown", terminalCommand::shutdown},
    {"update", terminalCommand::update},
    {"videomodes", terminalCommand::askVideomodes},
}};

}  // namespace

std::optional<terminalCommand> terminalCommandOfWord(const std::string& word) {
  for (const commandWord& row : commandWords)
    if (row.word == word) return row.command;
  return std::nullopt;
}

int terminalControlCommand(terminalCommand command, const std::string& macText, std::ostream& out,
                           uint16_t port) {
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);
  const terminal* t = findTerminal(*state, macText, out);
  // findTerminal has already written its own error to out.
  if (!t) return 1;
  if (t->mac.isPseudo()) return fail(out, "Not a terminal: " + t->mac.logText());
  bool videomodes = command == terminalCommand::askVideomodes;
  commandResult result = runTerminalCommand(command, *t, videomodes, systemArpSource(), port);
  if (result.outcome != commandOutcome::accepted) {
    std::string_view text = commandOutcomeMessage(result.outcome);
    // An outcome with no console text still fails with a generic refusal.
    return fail(out, text.empty() ? "The command was refused." : std::string(text));
  }
  json document{{"ok", true},
                {"mac", t->mac.logText()},
                {"command", terminalCommandText(command)},
                {"address", ipv4Text(result.address)},
                {"reply", result.reply}};
  // "line" is added only when the command produced a log line, so the video-mode reply prints
  // without one.
  if (!result.logLine.empty()) document["line"] = result.logLine;
  print(out, document);
  return 0;
}

}  // namespace zv::cli
