/*
 * Routes log records to per-service and per-terminal logs and keeps the terminal register in step
 * with what the lines reveal. dispatchLogRecord decodes a record and sends its text to one of
 * three places. Text captured under a MAC goes to terminalText. A terminal's own record goes to
 * terminalLine one line at a time. A service's record goes whole to serviceLine. A service record
 * is first checked for a re-read request, then appended to its service's log and copied to the
 * terminal its bracket prefix names. That terminal is sought by register address, then by MAC,
 * then through the ARP hook, and is created through registerTerminal when still unknown. A
 * terminal's lines may update its version or host name, which is stored and reported through the
 * changed hook.
 */
#include "zvc/logs/logDispatch.h"

#include "common/terminalDHCP.h"
#include "platform/diagnostics.h"
#include "platform/ipv4.h"
#include "platform/textConv.h"
#include "zvc/register/terminalReports.h"
#include "zvc/register/versions.h"

#include <cstring>

namespace zv {

namespace {

// With '[' at index 0 and ']' at most at index 32, the text between them is at most 31 characters.
constexpr std::size_t bracketSearch = 33;
constexpr std::size_t bracketContentLimit = 31;
constexpr std::size_t hostNameLimit = 15;
constexpr std::string_view rereadMark = "] reread";
constexpr std::string_view productPrefix = "| Zelvar ";
constexpr std::string_view supervisorMark = "supervisor.";
constexpr std::string_view initrdMacPrefix = "| initrd: [";
constexpr std::string_view hostPrefix = "| initrd: [hostname] [";
// Six two-digit groups and five separators, as in 00:11:22:33:44:55.
constexpr std::size_t macTextLength = 17;
constexpr uint32_t loopback = 0x0100007F;  // 127.0.0.1 in network order

// Index into logSet's four-entry services_ array; -1 for a source with no service log, which
// logSet::service turns into null.
int serviceIndex(logSource source) {
  switch (source) {
    case logSource::tftp:
      return 0;
    case logSource::dhcp:
      return 1;
    case logSource::http:
      return 2;
    case logSource::https:
      return 3;
    default:
      return -1;
  }
}

// Calls `each` for every non-empty line of a text split at CR and LF.
template <typename F>
void forEachLine(std::string_view text, F&& each) {
  std::size_t start = 0;
  // The `<=` lets a text that does not end in a line break still deliver its last piece. After a
  // CR of a CRLF pair, start lands on the LF, and the empty piece that makes is skipped by the
  // `end > start` test. Example: "a\r\nb" yields "a" and "b" only.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) each(text.substr(start, end - start));
    start = end + 1;
  }
}

// The MAC written in "| initrd: [MAC] " at the start of a terminal's line.
std::optional<macAddress> initrdMac(std::string_view line) {
  // The prefix is matched without regard to case, so "| INITRD: [" qualifies too. "| initrd:
  // [00:11:22:33:44:66 hello" gives nullopt because the two characters after the MAC are " h", not
  // "] ".
  if (!startsWithNoCase(line, initrdMacPrefix)) return std::nullopt;
  const std::string_view rest = line.substr(initrdMacPrefix.size());
  if (rest.size() < macTextLength + 2 || rest.substr(macTextLength, 2) != "] ") return std::nullopt;
  return parseMac(rest.substr(0, macTextLength), ':');
}

}  // namespace

logviewControl* logSet::service(logSource source) {
  const int index = serviceIndex(source);
  return index < 0 ? nullptr : services_[index].get();
}

logviewControl& logSet::of(const terminal& t) {
  // operator[] inserts an empty slot on first use, so a terminal's log is made once and `made` is
  // called once for it. The map is keyed by the terminal object, not by its MAC.
  auto& slot = terminals_[&t];
  if (!slot) {
    slot = std::make_unique<logviewControl>(now_);
    if (made) made(*slot);
  }
  return *slot;
}

logviewControl* logSet::find(const terminal& t) const {
  const auto it = terminals_.find(&t);
  return it == terminals_.end() ? nullptr : it->second.get();
}

std::optional<bracketPrefix> parseBracketPrefix(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.substr(0, bracketSearch).find(']');
  if (close == std::string_view::npos || close - 1 > bracketContentLimit) return std::nullopt;
  const std::string_view content = line.substr(1, close - 1);
  bracketPrefix prefix;
  prefix.close = close;
  if (auto address = parseIpv4Text(content)) {
    if (*address == loopback) return std::nullopt;
    prefix.address = address;
  } else if (auto mac = parseMac(content, ':')) {
    prefix.mac = mac;
  } else {
    return std::nullopt;
  }
  return prefix;
}

std::string_view serviceName(logSource source) {
  switch (source) {
    case logSource::tftp:
      return "TFTP";
    case logSource::dhcp:
      return "DHCP";
    case logSource::http:
      return "HTTP";
    case logSource::https:
      return "HTTPS";
    default:
      return {};
  }
}

void logDispatcher::dispatchLogRecord(std::span<const uint8_t> record) {
  // A record that cannot be read is reported as an internal error and dropped.
  const auto view = readLogRecord(record);
  if (!view) {
    ZV_INTERNAL_ERROR();
    return;
  }
  if (view->kind == logRecordKind::terminalLine) {
    terminalText(view->mac, view->text);
    return;
  }
  const auto source = logSource(view->source);
  // A terminal's own record is split so each line can be matched for a version, host name or MAC;
  // sources with a service log go on whole.
  if (source == logSource::terminal) {
    forEachLine(view->text, [&](std::string_view line) { terminalLine(view->address, line); });
  } else if (logs_.service(source)) {
    // The bracket prefix and the re-read mark belong to the record as a whole: a record
    // of several lines goes to one terminal's log, or is a re-read request, together.
    serviceLine(source, view->text);
  } else {
    ZV_INTERNAL_ERROR();
  }
}

void logDispatcher::serviceLine(logSource source, std::string_view line) {
  logviewControl* log = logs_.service(source);
  if (!log) {
    ZV_INTERNAL_ERROR();
    return;
  }
  // A re-read request is consumed here and reaches neither the service's log nor any terminal's.
  if (handleReread(line)) return;
  log->appendText(line);
  copyToTerminal(source, line);
}

void logDispatcher::terminalText(const macAddress& mac, std::string_view text) {
  // Every terminal with this MAC gets the text; an unknown MAC creates nothing and the text goes
  // nowhere.
  for (terminal* t : terminals_.all()) {
    if (t->mac == mac) logs_.of(*t).appendText(text);
  }
}

terminal* logDispatcher::findByAddress(uint32_t address) const {
  // Address 0 means none, so it must not match a terminal whose IP is still 0.
  if (address == 0) return nullptr;
  for (terminal* t : terminals_.all()) {
    if (t->ip == address) return t;
  }
  return nullptr;
}

bool logDispatcher::handleReread(std::string_view line) {
  // The mark may be anywhere, but the prefix must open the record, so "plain\r\n[MAC] reread" is
  // ordinary text. An address prefix consumes the line even when no terminal has that address. A
  // MAC prefix re-reads a registered terminal, or registers a valid unknown MAC with address 0
  // without re-reading it; an invalid MAC is still consumed.
  if (line.find(rereadMark) == std::string_view::npos) return false;
  const auto prefix = parseBracketPrefix(line);
  if (!prefix) return false;
  if (prefix->address) {
    if (terminal* t = findByAddress(*prefix->address); t && hooks_.reread) hooks_.reread(*t);
    return true;
  }
  if (terminal* t = terminals_.findByMac(*prefix->mac)) {
    if (hooks_.reread) hooks_.reread(*t);
  } else if (prefix->mac->isValid()) {
    create(*prefix->mac, 0);
  }
  return true;
}

void logDispatcher::copyToTerminal(logSource source, std::string_view line) {
  const auto prefix = parseBracketPrefix(line);
  if (!prefix) return;
  const std::string rewritten =
      "[" + std::string(serviceName(source)) + "]" + std::string(line.substr(prefix->close + 1));
  // Lookup order: the register by address, then the register by MAC, and only after both fail the
  // ARP hook.
  terminal* t = prefix->address ? findByAddress(*prefix->address) : nullptr;
  if (!t && prefix->mac) t = terminals_.findByMac(*prefix->mac);
  if (t) {
    logs_.of(*t).appendText(rewritten);
    return;
  }
  // For an address prefix the MAC comes from ARP alone, so an address ARP does not know leaves mac
  // empty and the line reaches no terminal.
  std::optional<macAddress> mac = prefix->mac;
  if (prefix->address) {
    mac = findMacByAddress(*prefix->address, hooks_.arp);
    if (mac) {
      // A registered terminal seen at a new address takes that address. The address is stored and
      // reported through changed, and the terminal gets the line.
      if (terminal* known = terminals_.findByMac(*mac)) {
        known->ip = *prefix->address;
        known->storeIp();
        if (hooks_.changed) hooks_.changed(*known);
        logs_.of(*known).appendText(rewritten);
        return;
      }
    }
  }
  if (!mac || !mac->isValid()) return;
  // Created with the prefix's address, or 0 for a MAC prefix; the line is appended only when
  // registration returns a terminal.
  if (terminal* made = create(*mac, prefix->address.value_or(0)))
    logs_.of(*made).appendText(rewritten);
}

void logDispatcher::terminalLine(uint32_t address, std::string_view line) {
  // A terminal registered at this address has its line parsed for version or host name, then
  // appended.
  if (terminal* t = findByAddress(address)) {
    parseTerminalLine(*t, line);
    logs_.of(*t).appendText(line);
    return;
  }
  std::optional<macAddress> mac;
  bool fromLine = false;
  // ARP is consulted only for a non-zero address. A MAC taken from the line's own text is the
  // fallback, and fromLine records that case; only then is the lost-log notice appended, twice,
  // before the line.
  if (address != 0) mac = findMacByAddress(address, hooks_.arp);
  if (!mac) {
    mac = initrdMac(line);
    fromLine = mac.has_value();
  }
  if (!mac || !mac->isValid()) return;
  if (terminal* t = terminals_.findByMac(*mac)) {
    logviewControl& log = logs_.of(*t);
    if (fromLine) {
      log.appendText(lostLogNotice);
      log.appendText(lostLogNotice);
    }
    parseTerminalLine(*t, line);
    log.appendText(line);
    // The terminal takes the record's address when there is one. storeAndRefresh then stores its
    // identity and fires changed.
    if (address != 0) t->ip = address;
    storeAndRefresh(*t);
    return;
  }
  terminal* made = create(*mac, address);
  if (!made) return;
  parseTerminalLine(*made, line);
  logs_.of(*made).appendText(line);
}

void logDispatcher::parseTerminalLine(terminal& t, std::string_view line) {
  // Example: "| zelvar 4.5.80 supervisor." matches the prefix without regard to case. The search
  // for " 4." starts at index 8, the prefix's own trailing blank, and finds it there. The number
  // starts at 9 and stops at the blank before "supervisor.", giving "4.5.80". Only numbers
  // beginning "4." are looked for.
  if (startsWithNoCase(line, productPrefix) &&
      line.find(supervisorMark) != std::string_view::npos) {
    // The prefix's own blank may be the one before the version.
    const std::size_t at = line.find(" 4.", productPrefix.size() - 1);
    if (at != std::string_view::npos) {
      std::string_view number = line.substr(at + 1);
      number = number.substr(0, number.find_first_not_of("0123456789."));
      if (const auto numeric = parseVersion(number)) {
        const auto installed =
            hooks_.installedVersion ? hooks_.installedVersion(*numeric) : std::nullopt;
        // A version the installed table knows is stored, cut to versionLimit, together with its
        // spec. An unknown one clears the stored version and spec, so the terminal shows no
        // version.
        if (installed) {
          t.version = installed->substr(0, terminalID::versionLimit);
          t.spec = terminals_.findSpec ? terminals_.findSpec(t.version) : nullptr;
          t.storeVersion();
        } else {
          t.clearVersion();
          t.spec = nullptr;
        }
        storeAndRefresh(t);
      }
    }
    // A product line never goes on to the host-name check, even when no version was found in it.
    return;
  }
  // Unlike the product prefix, this match is case-sensitive. The name runs up to "]." and must be
  // 1 to 15 characters, so a 16-character name is ignored.
  if (line.starts_with(hostPrefix)) {
    const std::string_view rest = line.substr(hostPrefix.size());
    const std::size_t end = rest.find("].");
    if (end == std::string_view::npos || end == 0 || end > hostNameLimit) return;
    t.setHostFromDhcp(rest.substr(0, end));
    t.storeHost();
    storeAndRefresh(t);
  }
}

void logDispatcher::storeAndRefresh(terminal& t) {
  t.storeIdentity(false);
  if (hooks_.changed) hooks_.changed(t);
}

terminal* logDispatcher::create(const macAddress& mac, uint32_t address) {
  // Null for an invalid MAC or when no registerTerminal hook is set; otherwise the new terminal
  // starts with the given address, 0 for none.
  if (!mac.isValid() || !hooks_.registerTerminal) return nullptr;
  auto t = std::make_unique<terminal>(mac, terminals_.libraries());
  t->ip = address;
  return hooks_.registerTerminal(std::move(t));
}

terminal* registerNewTerminal(terminalRegister& terminals, std::unique_ptr<terminal> t,
                              const std::function<bool(const macAddress&)>& ownMac) {
  // A null terminal, an invalid MAC or an already registered MAC is refused before anything is
  // saved.
  if (!t || !t->mac.isValid() || terminals.findByMac(t->mac)) return nullptr;
  if (!saveTerminal(*t, false)) return nullptr;
  readTerminalDhcp(*t, t->dhcp, t->bootType);
  // A MAC the ownMac callback claims is marked hidden, and that flag is persisted through
  // saveHidden before the terminal joins the register.
  if (ownMac && ownMac(t->mac)) {
    t->hidden = true;
    saveHidden(*t);
  }
  return terminals.addTerminal(std::move(t));
}

std::optional<std::string> installedVersionName(const installedVersions& versions,
                                                uint32_t numeric) {
  // Linear search; when two entries share a number, the first one's name is returned.
  for (const versionEntry& entry : versions.entries()) {
    if (entry.version == numeric) return entry.name;
  }
  return std::nullopt;
}

void postServiceLine(const recordPoster& post, logSource source, std::string_view text) {
  // The record's address is 0 and its ticket is empty.
  if (post) post(logRecord{makeSourceRecord(source, 0, text), {}});
}

void postTerminalLine(const recordPoster& post, const macAddress& mac, std::string_view text) {
  if (post) post(logRecord{makeTerminalRecord(mac, text), {}});
}

void postTerminalLine(const recordPoster& post, const macAddress& mac, std::u16string_view text) {
  if (post) post(logRecord{makeTerminalRecord(mac, text), {}});
}

}  // namespace zv
