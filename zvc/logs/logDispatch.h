#pragma once
// The routing of log records on the user-interface thread: each line of a boot
// service goes to that service's log and, when it names a terminal in its bracket
// prefix, also to that terminal's log with the bracket rewritten to the service's
// name; a service's "reread" line makes the console read that terminal again instead
// of being shown; a terminal's own line goes to that terminal's log, found by its
// address, the ARP table or the MAC it was captured under, and may carry the
// terminal's product version or host name. A terminal first seen here is created,
// persisted and registered.
//
// Bracket prefix: "[" at the start and "]" within the first 33 characters; the text
// between (at most 31 characters) is a dotted IPv4 address or a MAC ("00:11:22:33:44:55");
// 127.0.0.1 names no terminal.
//
// What needs the rest of the console (re-reading a terminal's files, refreshing its
// row, registering a new terminal, the installed versions) comes in through hooks.
//
// User-interface thread only: the register and the logs are its own.

#include "common/mac.h"
#include "common/pipeMessage.h"
#include "zvc/logs/logRecord.h"
#include "zvc/logs/logView.h"
#include "zvc/register/arpLookup.h"
#include "zvc/register/terminalReports.h"
#include "zvc/register/terminals.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::string_view lostLogNotice =
    "Часть лога была потеряна. Нужно перезагрузить терминал, чтобы";

// The four service logs and one log per terminal record.
class logSet {
 public:
  explicit logSet(logviewControl::clockSource now = {}) : now_(std::move(now)) {
    for (auto& log : services_) log = std::make_unique<logviewControl>(now_);
  }
  // TFTP, DHCP, HTTP or HTTPS; null for any other source.
  logviewControl* service(logSource source);
  // The terminal's log, made on first use; it lives as long as the set.
  logviewControl& of(const terminal& t);
  // The terminal's log when it has one, else null.
  logviewControl* find(const terminal& t) const;
  // Called once for every log made, so the view can connect its change notification.
  std::function<void(logviewControl&)> made;

 private:
  logviewControl::clockSource now_;
  std::unique_ptr<logviewControl> services_[4];
  std::map<const terminal*, std::unique_ptr<logviewControl>> terminals_;
};

// What a bracket prefix names.
struct bracketPrefix {
  std::size_t close = 0;            // index of the "]"
  std::optional<uint32_t> address;  // network order
  std::optional<macAddress> mac;
};
std::optional<bracketPrefix> parseBracketPrefix(std::string_view line);

// The name a service's lines carry into a terminal's log; empty for other sources.
std::string_view serviceName(logSource source);

struct logDispatchHooks {
  arpSource arp;
  // A re-read request for a registered terminal: its files and DHCP settings are read
  // again, its row refreshed and, when it is the terminal shown, its page rendered.
  std::function<void(terminal&)> reread;
  // The terminal was stored after a change: its row is refreshed.
  std::function<void(terminal&)> changed;
  // Persists, reads and registers a terminal made here (the MAC is valid); the
  // register's terminal, or null when that failed.
  std::function<terminal*(std::unique_ptr<terminal>)> registerTerminal;
  // The name of the installed version with this number, or nullopt.
  std::function<std::optional<std::string>(uint32_t numeric)> installedVersion;
};

class logDispatcher {
 public:
  logDispatcher(terminalRegister& terminals, logSet& logs, logDispatchHooks hooks)
      : terminals_(terminals), logs_(logs), hooks_(std::move(hooks)) {}

  // Routes one record; a record of another kind or source is an internal error and
  // dropped.
  void dispatchLogRecord(std::span<const uint8_t> record);

  void serviceLine(logSource source, std::string_view line);
  void terminalLine(uint32_t address, std::string_view line);
  void terminalText(const macAddress& mac, std::string_view text);

 private:
  bool handleReread(std::string_view line);
  void copyToTerminal(logSource source, std::string_view line);
  void parseTerminalLine(terminal& t, std::string_view line);
  terminal* findByAddress(uint32_t address) const;
  terminal* create(const macAddress& mac, uint32_t address);
  void storeAndRefresh(terminal& t);

  terminalRegister& terminals_;
  logSet& logs_;
  logDispatchHooks hooks_;
};

class installedVersions;
// The name of the installed version with this number (the first in the table), or
// nullopt: what the product line of a terminal's log is matched against.
std::optional<std::string> installedVersionName(const installedVersions& versions,
                                                uint32_t numeric);

// Lines the console writes itself: a kind 1 record with address 0 into a service's
// log, a kind 2 record into a terminal's (UTF-16 text converted to UTF-8 first).
using recordPoster = std::function<void(logRecord)>;
void postServiceLine(const recordPoster& post, logSource source, std::string_view text);
void postTerminalLine(const recordPoster& post, const macAddress& mac, std::string_view text);
void postTerminalLine(const recordPoster& post, const macAddress& mac, std::u16string_view text);

// A new terminal as the log makes it: persisted with its directory and files, its
// files and DHCP settings read, hidden when `ownMac` says its MAC is one of the
// server's own interfaces, then added to the register. Null when it cannot be saved or
// registered.
terminal* registerNewTerminal(terminalRegister& terminals, std::unique_ptr<terminal> t,
                              const std::function<bool(const macAddress&)>& ownMac);

}  // namespace zv
