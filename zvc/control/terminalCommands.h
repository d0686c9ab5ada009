#pragma once
// terminalCommands: the four commands the console sends to a terminal ("restart",
// "shutdown", "update", "ask_videomodes") as a remote-shell request on TCP port 514,
// and what becomes of the answer.
//
// The terminal is reached at its recorded address; when no connection can be made
// there, at the one address the server's ARP table gives for its MAC, if that differs.
// The connected socket gets 3000 ms limits for sending and receiving; the reply is one
// receive of at most 1024 bytes, its text taken from the second byte on. A reply that
// starts (Latin letters compared without case) with one of the expected phrases writes
// that phrase's line into the terminal's log (zvc/ui/terminalLog.h); anything else is a
// wrong reply. Asking for video modes takes the reply text as it is.
//
// runTerminalCommand is the exchange alone and says how it ended (zvctl reports that as
// its error); sendTerminalCommand is what the console's buttons run: the wait cursor
// while the network is asked, then a box "Внимание" for every failure.
//
// User-interface thread: a command blocks it for at most 300 ms per address tried and
// the two 3000 ms limits.

#include "common/zvcProtocol.h"
#include "zvc/register/arpLookup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

struct terminalID;

inline constexpr uint16_t terminalCommandPort = 514;

enum class commandOutcome {
  refused,       // not one of the four commands (an internal error)
  noAddress,     // the terminal has no recorded address
  noConnection,  // neither the recorded address nor the ARP table's answered
  sendFailed,    // the request did not go out whole
  noReply,       // nothing was received
  wrongReply,    // the reply is none of the expected ones
  accepted,      // an expected reply, or any reply when the reply text was asked for
};

struct commandResult {
  commandOutcome outcome = commandOutcome::refused;
  std::string reply;     // the reply text, when one was received
  uint32_t address = 0;  // the address connected to (network order), 0 when none
  // The line written into the terminal's log for an expected reply; empty otherwise.
  std::string_view logLine;
};

// The text of a failure's box: "IP терминала не определен. …" and the others; empty for
// `accepted` and `refused`.
std::string_view commandOutcomeMessage(commandOutcome outcome);

// The terminal log line of an expected reply text, nullopt for any other text.
std::optional<std::string_view> expectedReplyLine(std::string_view replyText);

// The exchange without any box. `keepReply`: the reply text is what the caller wants
// (video modes) and is accepted as it is; otherwise an expected reply is accepted and
// its line written into the terminal's log. `port` is 514 except in tests.
commandResult runTerminalCommand(terminalCommand kind, const terminalID& t, bool keepReply,
                                 const arpSource& arp, uint16_t port = terminalCommandPort);

// The console's command: the wait cursor during the exchange, the system's ARP table,
// a box "Внимание" for every failure. With `reply`, the reply text is handed over there.
// True when the command was sent and its reply received and accepted.
bool sendTerminalCommand(terminalCommand kind, const terminalID& t, std::string* reply = nullptr);

}  // namespace zv
