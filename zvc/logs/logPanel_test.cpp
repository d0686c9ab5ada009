#include "zvc/logs/logPanel.h"

#include "common/installPaths.h"
#include "htmlview/eventRouter.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ipv4.h"
#include "platform/mailslot.h"
#include "platform/textConv.h"
#include "testsupport/testSupport.h"
#include "zvc/register/terminals.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace zv {
namespace {

using namespace std::chrono_literals;

const macAddress knownMac{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};

// A log panel on a register of one terminal, its page in a document whose behaviours
// are attached as in a window, and a fake clock for the repaint timer.
class LogPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    setMailslotNamespace("zelvar-logpanel-" + std::to_string(::getpid()) + "/");
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    makeDirectories(paths().terminalsDir);
    auto t = std::make_unique<terminal>(knownMac, libraries);
    t->ip = *parseIpv4Text("192.168.1.20");
    ASSERT_TRUE(saveTerminal(*t, false));
    known = terminals.addTerminal(std::move(t));
    doc.load("<html><body><div id=\"panel-logs\"></div></body></html>");
    panel.frameBuilt(doc);
    panel.showTerminal(known);
    router.settle();
  }
  void TearDown() override {
    resetInstallationPaths();
    setMailslotNamespace("");
  }

  std::string viewText() { return doc.byId("terminal_log")->text(); }
  std::string bar(const char* name) {
    return std::string(doc.byId("log_scrollbar")->attribute(name).value_or(""));
  }
  void viewEvent(eventKind kind, std::int64_t index) {
    uiEvent e;
    e.kind = kind;
    e.target = e.source = doc.byId("terminal_log");
    e.index = index;
    router.dispatch(std::move(e));
  }
  // Runs what the loop holds, the repaint timer's turn included.
  void settle() {
    clock.advance(logRepaintDelay);
    loop.pump();
  }
  std::vector<std::u16string> texts(const logviewControl* log) const {
    std::vector<std::u16string> out;
    if (log)
      for (const logLine& line : log->lines()) out.push_back(line.text);
    return out;
  }

  test::tempDir dir;
  test::logCapture diagnostics;
  fakeClock clock;
  eventLoop loop{clock};
  configLibraries libraries;
  terminalRegister terminals{libraries};
  terminal* known = nullptr;
  logPanel panel{loop, terminals, logPanelHooks{}};
  document doc;
  eventRouter router{doc};
};

// Lines written into the pipe by a service reach both logs through the panel's own
// listener: the service's log as they came, the terminal's with the service's name;
// a 3-byte message ends its connection with the error line.
TEST_F(LogPanel, PipeLinesReachTheLogs) {
  logListenerConfig config;
  config.announce = false;
  ASSERT_TRUE(panel.startListener(loop.createWindow([](message&) { return 0; }), config));
  int error = 0;
  std::unique_ptr<pipeClient> client;
  for (int i = 0; i < 200 && !client; ++i) {
    client = pipeClient::connect(consolePipeName, error);
    if (!client) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(client);
  const std::string line = std::string("\x02\x00", 2) + "[192.168.1.20] RRQ kernel";
  ASSERT_TRUE(
      client->send(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()), error));
  const uint8_t shortMessage[] = {0x02, 0x00, 'x'};
  ASSERT_TRUE(client->send(shortMessage, error));
  EXPECT_TRUE(client->closedByServer(2s));
  logviewControl* tftp = panel.logs().service(logSource::tftp);
  for (int i = 0; i < 200 && tftp->count() < 2; ++i) {
    loop.pump();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(tftp->count(), 2u);
  EXPECT_EQ(toUtf8(tftp->line(0).text), "[192.168.1.20] RRQ kernel");
  EXPECT_TRUE(toUtf8(tftp->line(1).text).starts_with("ZVCENTER: Internal error in loglistener:"));
  EXPECT_EQ(texts(panel.logs().find(*known)), std::vector<std::u16string>{u"[TFTP] RRQ kernel"});
}

// The view draws exactly the rows the browser says fit, the last line at the bottom and
// blank rows above the first; a burst of lines is one repaint, after the timer; the
// wheel goes a page up; the scroll bar counts lines.
TEST_F(LogPanel, ViewDrawsTheRowsInView) {
  viewEvent(eventKind::viewRows, 4);
  logviewControl& log = panel.logs().of(*known);
  EXPECT_EQ(viewText(), "\n\n\n") << "four blank rows";
  log.appendText("a\r\nb");
  EXPECT_EQ(viewText(), "\n\n\n") << "nothing is drawn before the repaint timer";
  settle();
  panel.view().setShowTime(false);
  EXPECT_EQ(viewText(), "\n\na\nb");

  for (int i = 0; i < 30; ++i) log.appendText("line " + std::to_string(i));
  log.appendText("last");
  EXPECT_EQ(viewText(), "\n\na\nb");
  settle();
  EXPECT_EQ(viewText(), "line 27\nline 28\nline 29\nlast");
  EXPECT_EQ(bar("range"), "32");
  EXPECT_EQ(bar("page"), "4");
  EXPECT_EQ(bar("position"), "28");

  viewEvent(eventKind::wheel, -1);
  EXPECT_EQ(viewText(), "line 23\nline 24\nline 25\nline 26");
  // New lines keep a view that was scrolled up where it is.
  log.appendText("later");
  settle();
  EXPECT_EQ(viewText(), "line 23\nline 24\nline 25\nline 26");
  panel.view().scrollBarMoved(0);
  EXPECT_EQ(viewText(), "a\nb\nline 0\nline 1");
  panel.view().scrollToEnd();
  EXPECT_EQ(viewText(), "line 28\nline 29\nlast\nlater");

  panel.view().setShowTime(true);
  EXPECT_TRUE(viewText().ends_with("] later"));
  EXPECT_EQ(viewText().substr(0, 1), "[");
}

// Saving goes by the log's name; ".txt" is added to a name without it; an empty log
// writes nothing; unknown names have no log.
TEST_F(LogPanel, SavesNamedLogs) {
  panel.logs().service(logSource::dhcp)->appendText("offer");
  panel.logs().of(*known).appendText("boot");
  ASSERT_EQ(panel.logNamed("dhcp"), panel.logs().service(logSource::dhcp));
  ASSERT_EQ(panel.logNamed("00:11:22:33:44:55"), panel.logs().find(*known));
  EXPECT_EQ(panel.logNamed("00:11:22:33:44:66"), nullptr);
  EXPECT_EQ(panel.logNamed("ftp"), nullptr);

  std::optional<logPanel::saved> saved = panel.saveTo(panel.logNamed("DHCP"), dir / "dhcp");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->written);
  EXPECT_EQ(saved->path, dir / "dhcp.txt");
  std::optional<std::string> bytes = readFileBytes(dir / "dhcp.txt");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->starts_with("\xFF\xFE"));
  EXPECT_TRUE(bytes->ends_with(std::string("o\0f\0f\0e\0r\0\r\0\n\0", 14)));

  saved = panel.saveTo(panel.logNamed("tftp"), dir / "empty.TXT");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->written);
  EXPECT_EQ(saved->lines, 0u);
  EXPECT_FALSE(readFileBytes(dir / "empty.TXT"));

  saved = panel.saveTo(panel.logNamed("dhcp"), dir / "no-such-dir/x.txt");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->written);
}

}  // namespace
}  // namespace zv
