#include "zvc/control/zvrcSession.h"

#include "common/installPaths.h"
#include "htmlview/recordingHost.h"
#include "platform/clock.h"
#include "platform/textConv.h"
#include "testsupport/testSupport.h"
#include "zvc/ui/terminalLog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <thread>

namespace zv {
namespace {

const macAddress mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
const macAddress otherMac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}};
constexpr uint32_t loopback = 0x0100007F;  // 127.0.0.1 in network byte order
const char* const passwordTitle = "Пароль для удаленного управления";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Remote-control sessions against zvrcsim: a main window, a browser stand-in that
// answers the dialogs, an installation whose keys directory the sessions fill, and the
// terminal's log lines collected.
class ZvrcSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    test::writeFile(dir / "password", "secret\n");
    main = windows.openWindow({"Zelvar Center", 1200, 900, 0, false, {}, false}, "<body></body>");
    browser.attach();
    loop.pump();
    setTerminalLogHandler([this](const macAddress& m, std::string_view line) {
      logged.emplace_back(m, std::string(line));
    });
    ASSERT_TRUE(writePasswordSettings(store, {true, keyType::builtIn}));
  }
  void TearDown() override {
    sessions.reset();
    setTerminalLogHandler({});
    resetInstallationPaths();
  }

  void start(std::vector<std::string> simArguments, std::size_t queued = 64) {
    std::vector<std::string> viewer = {ZV_ZVRCSIM, "--events", events};
    viewer.insert(viewer.end(), simArguments.begin(), simArguments.end());
    zvrcSessionContext context{
        .loop = loop, .windows = windows, .userStore = store, .owner = [this] { return main; }};
    context.viewer = viewer;
    context.grace = std::chrono::milliseconds(300);
    context.queuedMessages = queued;
    sessions = std::make_unique<zvrcSessions>(std::move(context));
  }
  // Handles the loop until `done` holds (real time passes; the fake clock does not).
  bool until(const std::function<bool()>& done,
             std::chrono::seconds limit = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (loop.pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::vector<std::string> eventLines() { return lines(test::readFile(events)); }
  std::size_t count(std::string_view prefix) {
    std::size_t n = 0;
    for (const std::string& line : eventLines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Answers the next password dialog with `password` after `delay` of the fake clock.
  void answerPasswordDialog(std::string password, std::chrono::seconds delay = {}) {
    browser.onWindow(passwordTitle, [this, password, delay](windowId w) {
      clock.advance(delay);
      browser.input(w, "#ZVRCPassword", password);
      browser.click(w, "#password_ok");
    });
  }

  test::tempDir dir;
  std::string events = dir / "events";
  registryStore store{dir / "hkcu.conf"};
  fakeClock clock;
  eventLoop loop{clock};
  windowHost windows{loop};
  recordingHost browser{windows};
  test::loopWatchdog watchdog{loop, std::chrono::seconds(60)};
  windowId main = 0;
  std::vector<std::pair<macAddress, std::string>> logged;
  std::unique_ptr<zvrcSessions> sessions;
};

// With nothing stored the user is asked; the viewer that asked is told the session is
// over and a new one gets the digest. The terminal rejects it once: the box, the
// question again, the wait until 11 s after the rejection (the user took 3 s, so the
// wait dialog stays 8 s), a third viewer, acceptance, and the digest is stored: the
// file decrypts to the digest of what was typed. The viewer's lines are in the log.
// No viewer ever saw another descriptor of the console or the digest on its command
// line.
TEST_F(ZvrcSessions, RejectedOnceAskedAgainAcceptedAndStored) {
  start({"--password-file", dir / "password", "--reject", "1", "--say", "Подключение к терминалу"});
  answerPasswordDialog("secret");
  browser.answerBox("Указан неверный пароль", boxAnswer::ok);
  answerPasswordDialog("secret", std::chrono::seconds(3));
  // The clock moves only in tasks, once the wait dialog waits with its timer.
  bool openAfter7 = false;
  browser.onWindow("Внимание", [&](windowId w) {
    EXPECT_NE(browser.text(w, "body").find("подождите 10 секунд"), std::string::npos);
    loop.postTask([&, w] {
      clock.advance(std::chrono::seconds(7));
      loop.postTask([&, w] {
        openAfter7 = windows.isOpen(w);
        clock.advance(std::chrono::seconds(1));
      });
    });
  });

  sessions->openSession(mac, loopback);
  ASSERT_TRUE(until([&] {
    return count("accepted") == 1 && test::exists(terminalPasswordPath(mac));
  })) << test::readFile(events);
  EXPECT_TRUE(openAfter7);  // and closed at 8 s: the clock went no further

  loadedPassword stored = loadTerminalPassword(mac, {});
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.digest, passwordDigest("secret"));
  const std::vector<std::string> expected = {"end", "attempt 1 right", "rejected",
                                             "end", "attempt 2 right", "accepted"};
  std::vector<std::string> seen;
  for (const std::string& line : eventLines()) {
    if (line.rfind("start ", 0) == 0) {
      EXPECT_NE(line.find(" descriptors=0 "), std::string::npos) << line;
      EXPECT_NE(line.find("address=127.0.0.1"), std::string::npos) << line;
      EXPECT_NE(line.find("window=" + std::to_string(main)), std::string::npos) << line;
    } else {
      seen.push_back(line);
    }
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(count("start "), 3u);
  EXPECT_EQ(test::readFile(events).find(passwordDigest("secret").view()), std::string::npos);
  EXPECT_TRUE(sessions->running(mac));
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0], std::make_pair(mac, std::string("Подключение к терминалу")));
  EXPECT_EQ(browser.pendingScripts(), 0u);
  EXPECT_EQ(browser.unscriptedBoxes(), 0u);

  sessions->closeAll();
  EXPECT_EQ(sessions->viewers(), 0u);
  EXPECT_EQ(eventLines().back(), "end");
}

// After a rejection: what the box and the password dialog are answered decides
// whether the stored file stays, whether the wait dialog shows and whether a new viewer
// starts.
TEST_F(ZvrcSessions, AfterARejection) {
  struct row {
    boxAnswer box;
    const char* password;        // nullptr: the dialog is cancelled
    std::chrono::seconds delay;  // before the dialog is answered
    bool fileKept, waitShown;
    std::size_t viewers;  // started in all
  };
  const std::vector<row> rows = {
      {boxAnswer::cancel, nullptr, {}, true, false, 1},
      {boxAnswer::ok, nullptr, {}, false, false, 1},
      {boxAnswer::ok, "secret", std::chrono::seconds(12), false, false, 2},
  };
  int index = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(index++);
    ::unlink(events.c_str());
    // A wrong digest is stored: the first viewer gets it without a question.
    ASSERT_TRUE(saveTerminalPassword(mac, passwordDigest("wrong"), store, {}));
    start({"--password-file", dir / "password"});
    browser.answerBox("Указан неверный пароль", r.box);
    bool waitShown = false;
    if (r.box == boxAnswer::ok) {
      if (r.password)
        answerPasswordDialog(r.password, r.delay);
      else
        browser.onWindow(passwordTitle, [&](windowId w) { browser.click(w, "#password_cancel"); });
    }
    browser.onWindow("Внимание", [&](windowId) { waitShown = true; });
    sessions->openSession(mac, loopback);
    ASSERT_TRUE(until([&] {
      return count("rejected") == 1 && count("start ") == r.viewers &&
             (r.viewers == 1 ? !sessions->running(mac) : count("accepted") == 1) &&
             test::exists(terminalPasswordPath(mac)) == (r.fileKept || r.password);
    })) << test::readFile(events);
    EXPECT_EQ(test::exists(terminalPasswordPath(mac)), r.fileKept || r.password);
    EXPECT_EQ(waitShown, r.waitShown);
    EXPECT_EQ(count("attempt 1 wrong"), 1u);
    sessions.reset();
    browser.onWindow("Внимание", [](windowId) {});  // drop an unused script
    removeTerminalPassword(mac);
  }
}

// A second "terminal_zvrc" tells the first viewer by the 0 byte that its session is
// over and starts another; a terminal without an address gets the box and no viewer;
// closeAll ends every viewer, one that ignores the 0 byte and SIGTERM too, and reaps it.
TEST_F(ZvrcSessions, OneSessionPerTerminalAndCloseAllEndsEveryViewer) {
  start({"--no-request"});
  sessions->openSession(mac, loopback);
  ASSERT_TRUE(until([&] { return count("start ") == 1; }));
  sessions->openSession(mac, loopback);
  ASSERT_TRUE(until([&] { return count("start ") == 2 && count("end") == 1; }));
  EXPECT_TRUE(until([&] { return sessions->viewers() == 1; }));

  browser.answerBox("Не указан корректный IP терминала.", boxAnswer::ok);
  for (uint32_t ip : {0u, 0xFFFFFFFFu}) sessions->openSession(otherMac, ip);
  EXPECT_EQ(browser.boxes().size(), 2u);
  EXPECT_FALSE(sessions->running(otherMac));
  EXPECT_EQ(sessions->viewers(), 1u);

  std::string hangingEvents = dir / "hanging";
  zvrcSessionContext context{
      .loop = loop, .windows = windows, .userStore = store, .owner = [this] { return main; }};
  context.viewer = {ZV_ZVRCSIM, "--events", hangingEvents, "--no-request", "--ignore-end"};
  context.grace = std::chrono::milliseconds(200);
  zvrcSessions hanging(std::move(context));
  hanging.openSession(otherMac, loopback);
  // The simulator creates its events file before it writes the first line into it.
  std::string start;
  ASSERT_TRUE(until([&] {
    std::string text = test::readFile(hangingEvents);
    start = text.substr(0, text.find('\n'));
    return text.find('\n') != std::string::npos && start.find("pid=") != std::string::npos;
  }));
  const pid_t pid = std::stoi(start.substr(start.find("pid=") + 4));

  auto began = std::chrono::steady_clock::now();
  hanging.closeAll();
  sessions->closeAll();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
  EXPECT_EQ(hanging.viewers(), 0u);
  EXPECT_EQ(sessions->viewers(), 0u);
  EXPECT_EQ(::kill(pid, 0), -1);  // gone and reaped: no zombie left
  EXPECT_EQ(count("end"), 2u);
}

// A viewer that writes megabytes of hostile text while the user-interface thread does
// not look: its reader stops at the queue's limit (the viewer waits), memory stays
// flat, and every line reaches the log, bounded and clean.
TEST_F(ZvrcSessions, HostileOutputIsBounded) {
  constexpr long floodLines = 20000;  // about 5 MB
  start({"--say", "first", "--flood", std::to_string(floodLines), "--say-after-accept", "x",
         "--no-request"},
        8);
  const double before = test::residentBytes();
  sessions->openSession(mac, loopback);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reader fills its queue
  EXPECT_LE(loop.queued(), 1u);
  EXPECT_EQ(count("flooded"), 0u);  // the viewer waits on its full pipe
  ASSERT_TRUE(until([&] { return logged.size() == floodLines + 1; })) << logged.size();
#ifndef __SANITIZE_ADDRESS__
  // Under AddressSanitizer freed blocks wait in its quarantine: resident memory tells
  // nothing there, and the queue's bound above is what holds it.
  EXPECT_LT(test::residentBytes() - before, 8.0 * 1024 * 1024);
#else
  (void)before;
#endif
  EXPECT_TRUE(until([&] { return count("flooded") == 1; }));
  for (const auto& [m, line] : logged) {
    ASSERT_LE(line.size(), 255u * 3);
    ASSERT_EQ(toUtf8(fromUtf8(line)), line);
    ASSERT_EQ(line.find_first_of(std::string("\0\n\r\x1b", 4)), std::string::npos);
  }
  EXPECT_EQ(logged[0].second, "first");
  EXPECT_TRUE(sessions->running(mac));
}

}  // namespace
}  // namespace zv
