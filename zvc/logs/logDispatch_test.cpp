/*
 * Tests the log dispatcher against a real terminal register in a temporary installation tree.
 * SetUp points the installation paths at a temporary directory, makes the terminals directory and
 * a single TFTP version directory, 4.5.80, then scans versions; TearDown resets the paths. The
 * fixture's hooks record every re-read and change and serve the test's arp vector as the ARP
 * table. New terminals are registered through registerNewTerminal, with serverMac as the server's
 * own MAC. Each test feeds records through dispatchLogRecord, then checks the service logs, the
 * terminal logs and the register.
 */
#include "zvc/logs/logDispatch.h"

#include "common/installPaths.h"
#include "platform/files.h"
#include "platform/ipv4.h"
#include "platform/textConv.h"
#include "testsupport/testSupport.h"
#include "zvc/register/versions.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

const macAddress knownMac{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const macAddress otherMac{{0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};
const macAddress serverMac{{0x00, 0x50, 0x56, 0x00, 0x00, 0x01}};

// Dereferences unconditionally, so it is only given address literals that parse.
uint32_t ip(const char* text) {
  return *parseIpv4Text(text);
}

class LogDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    makeDirectories(paths().terminalsDir);
    makeDirectories(paths().tftpRoot + "4.5.80/pi2");
    versions.scanVersions(paths());
  }
  void TearDown() override { resetInstallationPaths(); }

  // Registers a terminal directly and saves it, bypassing the dispatcher and its hooks, so nothing
  // is recorded in changed or reread.
  terminal& add(const macAddress& mac, uint32_t address) {
    auto t = std::make_unique<terminal>(mac, libraries);
    t->ip = address;
    EXPECT_TRUE(saveTerminal(*t, false));
    return *terminals.addTerminal(std::move(t));
  }
  std::vector<std::u16string> texts(const logviewControl* log) const {
    std::vector<std::u16string> out;
    if (log)
      for (const logLine& line : log->lines()) out.push_back(line.text);
    return out;
  }
  // Empty both for an unregistered MAC and for a registered terminal with no log yet, since
  // logs.find makes none.
  std::vector<std::u16string> logOf(const macAddress& mac) const {
    const terminal* t = terminals.findByMac(mac);
    return t ? texts(logs.find(*t)) : std::vector<std::u16string>{};
  }
  // Service records carry address 0; the terminal they concern is named only by the bracket prefix
  // in the text.
  void service(logSource source, std::string_view text) {
    dispatcher.dispatchLogRecord(makeSourceRecord(source, 0, text));
  }
  void fromTerminal(uint32_t address, std::string_view text) {
    dispatcher.dispatchLogRecord(makeSourceRecord(logSource::terminal, address, text));
  }

  test::tempDir dir;
  test::logCapture diagnostics;
  configLibraries libraries;
  // An installed-versions table with callbacks that do nothing. The version tests rely on
  // scanVersions in SetUp listing 4.5.80.
  installedVersions versions{[](const std::string&) { return nullptr; },
                             [](const std::string&, const std::string&) {}};
  terminalRegister terminals{libraries};
  logSet logs;
  std::vector<arpEntry> arp;
  std::vector<const terminal*> reread, changed;
  // Declared after every member its hooks use, so terminals, logs and the recording vectors exist
  // when it is built.
  logDispatcher dispatcher{
      terminals, logs,
      logDispatchHooks{
          .arp = [this] { return std::optional(arp); },
          .reread = [this](terminal& t) { reread.push_back(&t); },
          .changed = [this](terminal& t) { changed.push_back(&t); },
          .registerTerminal =
              [this](std::unique_ptr<terminal> t) {
                return registerNewTerminal(terminals, std::move(t),
                                           [](const macAddress& m) { return m == serverMac; });
              },
          .installedVersion = [this](uint32_t n) { return installedVersionName(versions, n); },
      }};
};

TEST_F(LogDispatch, ServiceLinesCopiedToTheTerminalTheyName) {
  struct example {
    logSource source;
    std::string line;
    std::u16string terminalLine;  // empty: no terminal's log gets it
  };
  const example examples[] = {
      {logSource::tftp, "[192.168.1.20] RRQ zelvar.pxe", u"[TFTP] RRQ zelvar.pxe"},
      {logSource::dhcp, "[192.168.1.20]: offer", u"[DHCP]: offer"},
      {logSource::http, "[00:11:22:33:44:55] GET /a", u"[HTTP] GET /a"},
      {logSource::https, "[00:11:22:33:44:55]", u"[HTTPS]"},
      {logSource::tftp, "[127.0.0.1] local", u""},
      {logSource::tftp, "[not an address] x", u""},
      {logSource::tftp, " [192.168.1.20] late bracket", u""},
      {logSource::tftp, "[192.168.1.20 and far too much text] x", u""},
  };
  for (const example& e : examples) {
    // A fresh terminal record each time, so its log starts empty.
    add(knownMac, ip("192.168.1.20"));
    service(e.source, e.line);
    // Every line, copied or not, lands unchanged in its service's log.
    ASSERT_GT(logs.service(e.source)->count(), 0U);
    const logviewControl& own = *logs.service(e.source);
    EXPECT_EQ(own.line(own.count() - 1).text, fromUtf8(e.line)) << e.line;
    const auto expected = e.terminalLine.empty() ? std::vector<std::u16string>{}
                                                 : std::vector<std::u16string>{e.terminalLine};
    EXPECT_EQ(logOf(knownMac), expected) << e.line;
    // Removing the terminal keeps the register at one terminal with knownMac for the next row.
    terminals.remove(terminals.findByMac(knownMac));
  }
}

// A record of several lines is one record: its prefix names the terminal for every
// line, and a re-read request hides the whole record; a mark past the first line is no
// request.
TEST_F(LogDispatch, MultiLineRecordsAreDispatchedWhole) {
  terminal& known = add(knownMac, ip("127.0.0.21"));
  // The terminal's copy has the bracket rewritten on the first line only, with the second line
  // after it; the service's log keeps the record as sent.
  service(logSource::dhcp, "[127.0.0.21] first\r\nsecond");
  EXPECT_EQ(logOf(knownMac), (std::vector<std::u16string>{u"[DHCP] first", u"second"}));
  // The MAC prefix opens the record, so the whole record, "shown?" included, is a re-read request
  // and reaches no log.
  service(logSource::dhcp, "[00:11:22:33:44:55] reread\r\nshown?");
  EXPECT_EQ(reread, std::vector<const terminal*>{&known});
  // Here the mark is on the second line and the record opens with "plain", so no prefix is parsed
  // and the record is shown.
  service(logSource::dhcp, "plain\r\n[00:11:22:33:44:55] reread");
  EXPECT_EQ(reread.size(), 1U);
  EXPECT_EQ(texts(logs.service(logSource::dhcp)),
            (std::vector<std::u16string>{u"[127.0.0.21] first", u"second", u"plain",
                                         u"[00:11:22:33:44:55] reread"}));
}

TEST_F(LogDispatch, UnknownAddressThroughTheArpTable) {
  terminal& known = add(knownMac, ip("10.0.0.5"));
  arp = {arpEntry{ip("10.0.0.7"), knownMac.bytes, arpEntry::completeFlag, "eth0"},
         arpEntry{ip("10.0.0.8"), otherMac.bytes, arpEntry::completeFlag, "eth0"}};

  // A known terminal behind a new address takes the address.
  service(logSource::tftp, "[10.0.0.7] RRQ a");
  EXPECT_EQ(known.ip, ip("10.0.0.7"));
  // The new address is persisted in the terminal's "ip" file and reported once through changed.
  EXPECT_EQ(test::readFile(terminalDirectory(knownMac) + "ip"), "10.0.0.7");
  EXPECT_EQ(changed, std::vector<const terminal*>{&known});
  EXPECT_EQ(logOf(knownMac), std::vector<std::u16string>{u"[TFTP] RRQ a"});

  // A MAC no terminal has makes a terminal with the address.
  service(logSource::http, "[10.0.0.8] GET b");
  const terminal* made = terminals.findByMac(otherMac);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ip, ip("10.0.0.8"));
  // The directory shows registration saved the new terminal to disk.
  EXPECT_TRUE(isDirectory(terminalDirectory(otherMac)));
  EXPECT_EQ(logOf(otherMac), std::vector<std::u16string>{u"[HTTP] GET b"});

  // Nothing in the table: only the service's log.
  service(logSource::tftp, "[10.0.0.9] RRQ c");
  EXPECT_EQ(terminals.size(), 2U);
  EXPECT_EQ(texts(logs.service(logSource::tftp)).size(), 2U);
}

TEST_F(LogDispatch, RereadRequests) {
  terminal& known = add(knownMac, ip("10.0.0.5"));
  service(logSource::dhcp, "[00:11:22:33:44:55] reread");
  // The MAC prefix and the address prefix reach the same registered terminal.
  service(logSource::dhcp, "[10.0.0.5] reread");
  EXPECT_EQ(reread, (std::vector<const terminal*>{&known, &known}));

  service(logSource::dhcp, "[10.0.0.99] reread");  // an unknown address changes nothing
  // An address prefix is consumed even when it names nobody: nothing is created and nothing is
  // shown.
  EXPECT_EQ(terminals.size(), 1U);
  service(logSource::dhcp, "[00:11:22:33:44:66] reread");  // an unknown MAC is registered
  ASSERT_NE(terminals.findByMac(otherMac), nullptr);
  // The re-read request registered the MAC, yet no log exists for it because nothing was appended.
  EXPECT_TRUE(logOf(otherMac).empty());
  service(logSource::dhcp, "[serverhost] reread");  // not a terminal: shown
  // Of the five DHCP records, only the one with an unparsable prefix is shown; the rest were
  // re-read requests.
  EXPECT_EQ(texts(logs.service(logSource::dhcp)),
            std::vector<std::u16string>{u"[serverhost] reread"});
  // Registering an unknown MAC goes through create, not the reread hook, so the count stays at
  // two.
  EXPECT_EQ(reread.size(), 2U);
}

TEST_F(LogDispatch, TerminalLines) {
  terminal& known = add(knownMac, ip("10.0.0.5"));
  // Sent from the registered address, so the line is parsed against that terminal.
  fromTerminal(ip("10.0.0.5"), "| initrd: [hostname] [term01].");
  EXPECT_EQ(known.host, "term01");
  fromTerminal(ip("10.0.0.5"), "| initrd: [hostname] [abcdefghijklmnop].");  // 16: ignored
  EXPECT_EQ(known.host, "term01");
  // The product prefix is matched without regard to case; 4.5.80 is installed, so it is stored and
  // written to the version file.
  fromTerminal(ip("10.0.0.5"), "| zelvar 4.5.80 supervisor.");
  EXPECT_EQ(known.version, "4.5.80");
  EXPECT_EQ(test::readFile(terminalDirectory(knownMac) + "version"), "4.5.80");
  // 4.9.1 has no directory under the TFTP root, so the stored version is cleared.
  fromTerminal(ip("10.0.0.5"), "| Zelvar Linux 4.9.1 supervisor.");  // not installed
  EXPECT_EQ(known.version, "");
  // All four lines were appended, the ignored host-name line included.
  EXPECT_EQ(logOf(knownMac).size(), 4U);

  // Captured under its MAC: the lost-log notice twice, then the line; the address taken.
  fromTerminal(ip("10.0.0.6"), "| INITRD: [00:11:22:33:44:55] boot");
  const std::u16string notice = fromUtf8(lostLogNotice);
  const auto lines = logOf(knownMac);
  ASSERT_EQ(lines.size(), 7U);
  EXPECT_EQ(std::vector(lines.begin() + 4, lines.end()),
            (std::vector<std::u16string>{notice, notice, u"| INITRD: [00:11:22:33:44:55] boot"}));
  EXPECT_EQ(known.ip, ip("10.0.0.6"));
}

TEST_F(LogDispatch, TerminalLinesOfUnknownTerminals) {
  struct example {
    std::string line;
    bool created;
  };
  // The first three MACs are never registered. Row four lacks "] " after its MAC and row five has
  // no MAC, so only the last row registers a terminal. Address 0 skips ARP, so the line alone
  // decides.
  const example examples[] = {
      {"| initrd: [44:44:44:44:44:44] hello", false},
      {"| initrd: [00:00:00:00:00:00] hello", false},
      {"| initrd: [FF:FF:FF:FF:FF:FF] hello", false},
      {"| initrd: [00:11:22:33:44:66 hello", false},
      {"no MAC at all", false},
      {"| initrd: [00:11:22:33:44:66] hello", true},
  };
  for (const example& e : examples) {
    fromTerminal(0, e.line);
    EXPECT_EQ(terminals.size(), e.created ? 1U : 0U) << e.line;
  }
  EXPECT_EQ(logOf(otherMac), std::vector<std::u16string>{u"| initrd: [00:11:22:33:44:66] hello"});
  // otherMac is not serverMac, so it is not hidden.
  EXPECT_FALSE(terminals.findByMac(otherMac)->hidden);

  // The server's own interface is registered hidden.
  arp = {arpEntry{ip("10.0.0.1"), serverMac.bytes, arpEntry::completeFlag, "eth0"}};
  // This line holds no MAC: the address resolves through ARP to serverMac, which
  // registerNewTerminal hides, and the terminal keeps the address.
  fromTerminal(ip("10.0.0.1"), "hello");
  ASSERT_NE(terminals.findByMac(serverMac), nullptr);
  EXPECT_TRUE(terminals.findByMac(serverMac)->hidden);
  EXPECT_EQ(terminals.findByMac(serverMac)->ip, ip("10.0.0.1"));
}

TEST_F(LogDispatch, TerminalRecordsAndBadRecords) {
  add(knownMac, 0);
  // A terminal record is matched by MAC; its text arrives as two log lines.
  dispatcher.dispatchLogRecord(makeTerminalRecord(knownMac, "one\r\ntwo"));
  // Text for an unregistered MAC is dropped without registering it.
  dispatcher.dispatchLogRecord(makeTerminalRecord(otherMac, "nobody's"));
  EXPECT_EQ(logOf(knownMac), (std::vector<std::u16string>{u"one", u"two"}));
  EXPECT_EQ(terminals.size(), 1U);

  // Source 7 has no service log, and the three bytes of kind 3 are no routable record; neither
  // appends anything to any log.
  dispatcher.dispatchLogRecord(makeSourceRecord(logSource(7), 0, "x"));
  const std::vector<uint8_t> kind3{3, 0, 0};
  dispatcher.dispatchLogRecord(kind3);
  EXPECT_EQ(logOf(knownMac).size(), 2U);
  for (logSource s : {logSource::tftp, logSource::dhcp, logSource::http, logSource::https})
    EXPECT_EQ(logs.service(s)->count(), 0U);
}

TEST_F(LogDispatch, PostedLines) {
  std::vector<logRecord> posted;
  // Collects the posted records so they can be decoded with readLogRecord.
  const recordPoster post = [&](logRecord r) { posted.push_back(std::move(r)); };
  postServiceLine(post, logSource::dhcp, "Не удалось запустить службу.");
  // The UTF-16 text must come back as UTF-8.
  postTerminalLine(post, knownMac, std::u16string_view(u"текст"));
  ASSERT_EQ(posted.size(), 2U);
  const auto a = readLogRecord(posted[0].bytes);
  const auto b = readLogRecord(posted[1].bytes);
  ASSERT_TRUE(a && b);
  // The service record keeps its source and has address 0.
  EXPECT_EQ(a->source, uint8_t(logSource::dhcp));
  EXPECT_EQ(a->address, 0U);
  EXPECT_EQ(a->text, "Не удалось запустить службу.");
  EXPECT_EQ(b->mac, knownMac);
  EXPECT_EQ(b->text, "текст");
}

}  // namespace
}  // namespace zv
