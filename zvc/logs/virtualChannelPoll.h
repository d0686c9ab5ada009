#pragma once
// The poll of the remote-desktop virtual channel: when the console runs inside a
// remote session opened from a terminal, the terminal tells over the session's channel
// who it is, hands over the settings its setup wizard made and, from version 5.4.80 on,
// its log.
//
// One poll (every 5 s, from the main window's version-caption timer):
//   1. open the channel (platform/virtualChannel); none: stop;
//   2. send the request 09 00 00 00;
//   3. read for at most readMs in all until an identity arrives: 0x0A, six bytes of a
//      valid MAC, the version text up to "#" (at most 15 characters); a message with an
//      invalid MAC is refused with a line and reading goes on; without one: stop;
//   4. read the settings: each message's bytes up to its first zero, one character
//      each, until the 2-byte end message 0x0B ..;
//   5. the log, for a version of at least 5.4.80: send 0xBE and read the answer: 0 (no
//      log), 0xEB (a hello follows, checked as a TCP hello and recorded nowhere, then
//      the log messages, each written into the terminal's log after "[ZVVCL] ", until
//      the one-byte message 0) or anything else; any other answer, or none, turns the
//      step off for the rest of the run. A version text that is no version number is
//      said once per run;
//   6. settings received: the question; with OK they are merged into the terminal's
//      configuration, unless the terminal is shown and its unsaved edits cannot be left.
//      The same settings from the same terminal are asked about once per run (the
//      terminal offers them at every poll);
//   7. close the channel.
//
// What the terminal sends is hostile: messages are bounded by the channel, the settings
// by settingsLimit characters (longer ones are dropped whole, never imported in part),
// the settings and the log together by `budget` of time per poll, and refused
// identities by a few lines per poll. The question shows the settings as received.
//
// Thread safety: user-interface thread only. A poller holds the run-wide state (the log
// step turned off, the wrong version said) and the identity last seen, for the caption.

#include "common/configLibrary.h"
#include "common/mac.h"
#include "common/zvcProtocol.h"
#include "platform/virtualChannel.h"
#include "zvc/register/terminals.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::string_view channelLogPrefix = "[ZVVCL] ";
inline constexpr std::size_t maxChannelVersion = 15;
// The first version that sends its log over the channel (5.4.80).
inline constexpr uint32_t firstChannelLogVersion = 5 * 65536 + 4 * 256 + 80;
// The name of the settings' temporary copy, in a private temporary directory.
inline constexpr const char* channelSettingsFile = "tmpconfig.zvc";

// The terminal that answered on the channel.
struct channelIdentity {
  macAddress mac;
  std::string version;  // as sent (printable ASCII; anything else shown as '?')
  bool operator==(const channelIdentity&) const = default;
};

// What the poller needs from the console. Every member may be empty.
struct virtualChannelHooks {
  // Opens the session's channel; empty: openVirtualChannel.
  std::function<std::unique_ptr<virtualChannel>()> open;
  // Verifies the hello in front of the log.
  helloKey key{};
  // The registered terminal with this MAC, or a new one registered as for a
  // terminal-changed report; null when it cannot be had.
  std::function<terminal*(const macAddress&)> findOrCreateTerminal;
  // A line for the terminal's log (UTF-8); empty: terminalLogLine.
  std::function<void(const macAddress&, std::string_view)> terminalLog;
  // The settings question (caption "Zelvar", OK and Cancel); true for OK. Empty: a
  // message box without owner.
  std::function<bool(const std::string& text)> askImport;
  // False when the terminal shown has this MAC and its open configuration may not be
  // left (the leave check was asked); empty: always true.
  std::function<bool(const macAddress&)> mayChangeConfiguration;
  // The terminal's configuration was saved: its row and, when shown, its page again.
  std::function<void(terminal&)> refreshTerminal;
};

struct virtualChannelLimits {
  int readMs = virtualChannelReadMs;  // each read; the identity's reads in all
  std::chrono::milliseconds budget{20000};
  std::size_t settingsLimit = 65536;  // characters
};

// The question's text for the settings of a terminal.
std::string importQuestion(const macAddress& mac, std::u16string_view settings);

class virtualChannelPoller {
 public:
  virtualChannelPoller(const configLibraries& libraries, virtualChannelHooks hooks,
                       virtualChannelLimits limits = {});

  // One poll of the session's channel. A poll called while one runs (from the nested
  // loop of the settings question) returns at once.
  void poll();
  // One poll over a channel already open (closed at the end).
  void poll(virtualChannel& channel);

  // The identity of the last poll that had one.
  const std::optional<channelIdentity>& identity() const { return identity_; }
  // The log step is still tried (a failure turns it off for the run).
  bool logStepOn() const { return logStepOn_; }

 private:
  using clock = std::chrono::steady_clock;
  std::optional<channelIdentity> readIdentity(virtualChannel& channel);
  std::optional<std::u16string> readSettings(virtualChannel& channel, const channelIdentity& who,
                                             clock::time_point deadline);
  void logStep(virtualChannel& channel, const channelIdentity& who, clock::time_point deadline);
  void readLog(virtualChannel& channel, const macAddress& mac, clock::time_point deadline);
  void importSettings(const macAddress& mac, std::u16string_view settings);
  void terminalLog(const macAddress& mac, std::string_view line) const;

  const configLibraries& libraries_;
  virtualChannelHooks hooks_;
  virtualChannelLimits limits_;
  std::optional<channelIdentity> identity_;
  bool logStepOn_ = true;
  bool wrongVersionSaid_ = false;
  bool polling_ = false;
  // The settings each terminal last offered, asked about already.
  std::map<macAddress, std::u16string> answered_;
};

}  // namespace zv
