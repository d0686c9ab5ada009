#include "zvc/control/terminalCommands.h"

#include "common/terminalID.h"
#include "platform/ipv4.h"
#include "testsupport/commandPeer.h"
#include "testsupport/testSupport.h"
#include "zvc/ui/messageBox.h"
#include "zvc/ui/terminalLog.h"
#include "zvc/ui/waitCursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zv {
namespace {

using namespace std::string_literals;

uint32_t address(const char* text) {
  return parseIpv4Text(text).value_or(0);
}

const macAddress sample{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

using test::commandPeer;

arpSource tableOf(std::vector<std::pair<const char*, macAddress>> entries, int* reads = nullptr) {
  return [entries, reads] {
    if (reads) ++*reads;
    std::vector<arpEntry> table;
    for (const auto& [ip, mac] : entries)
      table.push_back({address(ip), mac.bytes, arpEntry::completeFlag, "lo"});
    return std::optional<std::vector<arpEntry>>(table);
  };
}

terminalID terminalAt(const char* ip) {
  terminalID t(sample);
  t.ip = address(ip);
  return t;
}

struct loggedLine {
  std::string mac;
  std::string line;
};

class TerminalCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    setTerminalLogHandler([this](const macAddress& mac, std::string_view line) {
      lines.push_back({mac.logText(), std::string(line)});
    });
  }
  void TearDown() override { setTerminalLogHandler({}); }

  test::logCapture log;
  std::vector<loggedLine> lines;
};

const std::string reboot = "[zvc.exe] Терминал сейчас будет перегружен.";
const std::string shutdown = "[zvc.exe] Терминал сейчас будет выключен.";
const std::string later = "[zvc.exe] Терминал будет перегружен при первой возможности.";

// Every reply the terminal may give, one conversation each: the request is the
// remote-shell form, the reply's text (after its status byte) decides, Latin letters
// compared without case, and an expected reply writes its own line into the terminal's
// log.
TEST_F(TerminalCommands, RepliesDecideTheOutcome) {
  struct row {
    terminalCommand command;
    std::optional<std::string> reply;  // nullopt: the peer closes without a word
    commandOutcome outcome;
    std::string line;  // empty: none written
  };
  const row rows[] = {
      {terminalCommand::restart, "\0OK. Going to reboot."s, commandOutcome::accepted, reboot},
      {terminalCommand::restart, "\0ok. going to reboot."s, commandOutcome::accepted, reboot},
      {terminalCommand::restart, "\x01OK. GOING TO REBOOT.\r\n"s, commandOutcome::accepted, reboot},
      {terminalCommand::shutdown, "\0OK. Going to shutdown."s, commandOutcome::accepted, shutdown},
      {terminalCommand::update, "\0OK. Going to reboot when possible."s, commandOutcome::accepted,
       later},
      {terminalCommand::update, "\0ok. going to reboot when possible. (update)"s,
       commandOutcome::accepted, later},
      {terminalCommand::restart, "\0OK. Going to reboot"s, commandOutcome::wrongReply, ""},
      {terminalCommand::restart, "\0Permission denied.\n"s, commandOutcome::wrongReply, ""},
      {terminalCommand::restart, "OK. Going to reboot."s, commandOutcome::wrongReply, ""},
      {terminalCommand::restart, "\0"s, commandOutcome::wrongReply, ""},
      {terminalCommand::shutdown, std::nullopt, commandOutcome::noReply, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reply ? r.reply->substr(1) : "(closed)");
    lines.clear();
    commandPeer peer("127.0.0.2");
    ASSERT_TRUE(peer.bound());
    peer.answer(r.reply);
    commandResult result =
        runTerminalCommand(r.command, terminalAt("127.0.0.2"), false, tableOf({}), peer.port());
    EXPECT_EQ(peer.request(),
              "0\0zvc\0zvc\0"s + std::string(terminalCommandText(r.command)) + '\0');
    EXPECT_EQ(result.outcome, r.outcome);
    EXPECT_EQ(result.address, address("127.0.0.2"));
    EXPECT_EQ(std::string(result.logLine), r.line);
    if (r.line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].mac, "00:1A:2B:3C:4D:5E");
      EXPECT_EQ(lines[0].line, r.line);
    }
  }
  // The exact request of a reboot, byte for byte.
  commandPeer peer("127.0.0.2");
  peer.answer("\0OK. Going to reboot."s);
  runTerminalCommand(terminalCommand::restart, terminalAt("127.0.0.2"), false, tableOf({}),
                     peer.port());
  EXPECT_EQ(peer.request(), std::string("0\0zvc\0zvc\0restart\0", 18));
}

// The address tried: none without a recorded one; the ARP table's when the recorded one
// does not answer and exactly one entry names the MAC; never a second time the same.
TEST_F(TerminalCommands, AddressesTried) {
  int reads = 0;
  commandResult none = runTerminalCommand(terminalCommand::restart, terminalAt("0.0.0.0"), false,
                                          tableOf({{"127.0.0.4", sample}}, &reads), 1);
  EXPECT_EQ(none.outcome, commandOutcome::noAddress);
  EXPECT_EQ(reads, 0);

  // An outdated address: the terminal moved to the address its ARP entry shows.
  commandPeer moved("127.0.0.4");
  ASSERT_TRUE(moved.bound());
  moved.answer("\0OK. Going to shutdown."s);
  commandResult found = runTerminalCommand(
      terminalCommand::shutdown, terminalAt("127.0.0.3"), false,
      tableOf({{"127.0.0.5", macAddress{{0, 1, 2, 3, 4, 5}}}, {"127.0.0.4", sample}}),
      moved.port());
  EXPECT_EQ(found.outcome, commandOutcome::accepted);
  EXPECT_EQ(found.address, address("127.0.0.4"));
  EXPECT_TRUE(moved.request().has_value());
  EXPECT_TRUE(log.contains("Connection with 127.0.0.3:" + std::to_string(moved.port())));
  EXPECT_TRUE(log.contains("Found in ARP table for IP 127.0.0.4"));

  // Two entries claim the MAC: the lookup fails and only the recorded address is tried.
  commandPeer ambiguous("127.0.0.4");
  log.clear();
  commandResult twice =
      runTerminalCommand(terminalCommand::restart, terminalAt("127.0.0.3"), false,
                         tableOf({{"127.0.0.4", sample}, {"127.0.0.6", sample}}), ambiguous.port());
  ambiguous.answer("\0OK. Going to reboot."s, 200);
  EXPECT_EQ(twice.outcome, commandOutcome::noConnection);
  EXPECT_EQ(twice.address, 0u);
  EXPECT_FALSE(ambiguous.request().has_value());
  EXPECT_FALSE(log.contains("Connection with 127.0.0.4:")) << log.text();
  EXPECT_FALSE(log.contains("Connection with 127.0.0.6:")) << log.text();

  // The table gives the recorded address again: it is not tried twice.
  uint16_t port = 0;
  {
    commandPeer gone("127.0.0.3");  // a port on which nothing listens once it is gone
    port = gone.port();
  }
  log.clear();
  commandResult same = runTerminalCommand(terminalCommand::restart, terminalAt("127.0.0.3"), false,
                                          tableOf({{"127.0.0.3", sample}}), port);
  EXPECT_EQ(same.outcome, commandOutcome::noConnection);
  std::string text = log.text();
  std::string attempt = "Connection with 127.0.0.3:" + std::to_string(port);
  EXPECT_EQ(text.find(attempt), text.rfind(attempt)) << text;
  EXPECT_TRUE(lines.size() == 1 && lines[0].line == shutdown);
}

// The console's command shows each failure in a box "Внимание" with the wait cursor gone,
// and the cursor while the network is asked.
TEST_F(TerminalCommands, FailuresShowTheirBoxes) {
  std::vector<std::string> events;
  setMessageBoxHandler(
      [&](const std::string& text, const std::string& caption, boxButtons buttons, boxIcon) {
        events.push_back(caption + "|" + text + (buttons == boxButtons::ok ? "|OK" : "|?"));
        return boxAnswer::ok;
      });
  setWaitCursorHandler([&](bool wait) { events.push_back(wait ? "wait" : "arrow"); });
  std::string reply = "untouched";
  EXPECT_FALSE(sendTerminalCommand(terminalCommand::restart, terminalAt("0.0.0.0"), &reply));
  EXPECT_EQ(reply, "untouched");
  std::vector<std::string> expected{
      "wait", "arrow",
      "Внимание|IP терминала не определен. Скорее всего, терминал не работает в сети.|OK"};
  // Nothing listens on 127.0.0.9:514. The command falls back to the system's ARP table,
  // which must not know the sample MAC: it would then be sent off this machine.
  if (!findAddressByMac(sample, systemArpSource())) {
    EXPECT_FALSE(sendTerminalCommand(terminalCommand::shutdown, terminalAt("127.0.0.9")));
    expected.insert(expected.end(), {"wait", "arrow",
                                     "Внимание|Невозможно подключиться к терминалу. Скорее "
                                     "всего, терминал не работает в сети.|OK"});
  }
  setMessageBoxHandler({});
  setWaitCursorHandler({});
  EXPECT_EQ(events, expected);
  EXPECT_EQ(commandOutcomeMessage(commandOutcome::accepted), "");
  EXPECT_EQ(commandOutcomeMessage(commandOutcome::refused), "");
}

}  // namespace
}  // namespace zv
