#include "zvc/logs/logListener.h"

#include "platform/ipv4.h"
#include "platform/mailslot.h"
#include "testsupport/simulatedService.h"
#include "testsupport/testSupport.h"
#include "zvc/register/statusFeed.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <regex>

namespace zv {
namespace {

using namespace std::chrono_literals;

// What the listener hands over, as the log window would receive it.
class recordSink {
 public:
  logListenerHooks hooks(bool keep = false) {
    logListenerHooks h;
    h.post = [this, keep](logRecord record) {
      std::lock_guard hold(lock_);
      std::optional<logRecordView> view = readLogRecord(record.bytes);
      ASSERT_TRUE(view);
      ASSERT_EQ(view->kind, logRecordKind::sourceLine);
      EXPECT_EQ(view->address, 0u);
      lines_.push_back(std::to_string(view->source) + " " + std::string(view->text));
      if (keep) kept_.push_back(std::move(record));
      changed_.notify_all();
    };
    h.terminalChanged = [this](const macAddress& mac) {
      std::lock_guard hold(lock_);
      lines_.push_back("changed " + mac.logText());
      changed_.notify_all();
    };
    h.died = [this] {
      std::lock_guard hold(lock_);
      lines_.push_back("died");
      changed_.notify_all();
    };
    return h;
  }
  // The lines once there are `count` of them (or what came within two seconds).
  std::vector<std::string> wait(std::size_t count, std::chrono::milliseconds patience = 2s) {
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, patience, [&] { return lines_.size() >= count; });
    return lines_;
  }
  void clear() {
    std::lock_guard hold(lock_);
    lines_.clear();
  }
  void release() {
    std::lock_guard hold(lock_);
    kept_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<logRecord> kept_;
};

std::string message(uint16_t source, std::string_view payload) {
  std::string bytes(2, '\0');
  bytes[0] = char(source & 0xFF);
  bytes[1] = char(source >> 8);
  return bytes + std::string(payload);
}

bool sendRaw(pipeClient& client, const std::string& bytes) {
  int error = 0;
  return client.send(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                     error);
}

std::unique_ptr<pipeClient> connectPipe() {
  int error = 0;
  return pipeClient::connect(consolePipeName, error);
}

// The error line of a dropped connection, whatever line of the reader found the fault.
bool isErrorLine(const std::string& line, int source) {
  return std::regex_match(line, std::regex(std::to_string(source) +
                                           " ZVCENTER: Internal error in loglistener:[0-9]+\\."));
}

class LogListener : public ::testing::Test {
 protected:
  void SetUp() override { setMailslotNamespace(prefix()); }
  static std::string prefix() { return "zelvar-loglistener-" + std::to_string(::getpid()) + "/"; }
  void TearDown() override { setMailslotNamespace(""); }
  std::unique_ptr<logListener> start(logListenerConfig config = {}, bool keep = false) {
    auto listener = logListener::start(sink.hooks(keep), std::move(config));
    for (int i = 0; i < 200 && listener && !listener->serving(); ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(listener && listener->serving());
    return listener;
  }

  test::logCapture log;
  recordSink sink;
};

// Each connection's messages, the lines they give and whether the console hangs up:
// lengths at and past the limits, a source that changes, a short "terminal changed",
// sources without a log, text with a zero byte.
TEST_F(LogListener, MessagesFollowTheRulesOfTheirConnection) {
  const std::string max(pipeMessageMax - 2, 'm');
  struct connectionCase {
    const char* name;
    std::vector<std::string> messages;
    std::vector<std::string> lines;  // "!N" stands for the error line in the log of N
    bool dropped;
  } cases[] = {
      {"three bytes after a line", {message(2, "boot"), message(2, "x")}, {"2 boot", "!2"}, true},
      {"three bytes first", {message(3, "x")}, {"!3"}, true},
      {"one byte", {std::string(1, '\x02')}, {}, true},
      {"four bytes", {message(4, "ab")}, {"4 ab"}, false},
      {"2000 bytes", {message(5, max)}, {"5 " + max}, false},
      {"2001 bytes", {message(5, "ab"), message(5, max + "x")}, {"5 ab", "!5"}, true},
      {"past the buffer", {message(2, std::string(6000, 'x'))}, {"!2"}, true},
      {"another source", {message(2, "ab"), message(3, "cd")}, {"2 ab", "!2"}, true},
      {"short terminal change", {message(1, "t1"), message(50, "12345")}, {"1 t1", "!1"}, true},
      {"unknown source", {message(7, "what")}, {}, true},
      {"unknown source later", {message(3, "x1"), message(0, "x2")}, {"3 x1", "!3"}, true},
      {"zero byte", {message(2, std::string("ab\0cd", 5))}, {"2 ab"}, false},
      {"several lines", {message(3, "one\r\ntwo")}, {"3 one\r\ntwo"}, false},
  };
  auto listener = start();
  for (const connectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    sink.clear();
    auto client = connectPipe();
    ASSERT_TRUE(client);
    for (const std::string& m : c.messages) sendRaw(*client, m);
    const bool closed = client->closedByServer(c.dropped ? 2000ms : 100ms);
    EXPECT_EQ(closed, c.dropped);
    std::vector<std::string> got = sink.wait(c.lines.size(), 500ms);
    ASSERT_EQ(got.size(), c.lines.size()) << (got.empty() ? "" : got.back());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (c.lines[i][0] == '!')
        EXPECT_TRUE(isErrorLine(got[i], std::stoi(c.lines[i].substr(1)))) << got[i];
      else
        EXPECT_EQ(got[i], c.lines[i]);
    }
    sink.clear();
    client.reset();
    // A connection that stayed open says goodbye in its log when the service hangs up.
    if (!c.dropped) {
      std::vector<std::string> bye = sink.wait(1);
      ASSERT_EQ(bye.size(), 1u);
      EXPECT_EQ(bye[0].substr(2), "Connection closed.");
    }
  }
  EXPECT_TRUE(log.contains("log pipe: dropped the connection of pid")) << log.text();
}

// A "terminal changed" message names its terminal and waits for the console; it does
// not fix the connection's source, and addresses of no terminal are passed over.
TEST_F(LogListener, TerminalChangedNamesTheTerminal) {
  auto listener = start();
  auto client = connectPipe();
  ASSERT_TRUE(client);
  const macAddress mac{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
  const macAddress none{{0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};
  int error = 0;
  ASSERT_TRUE(client->send(makeTerminalChangedMessage(none), error));
  ASSERT_TRUE(client->send(makeTerminalChangedMessage(mac), error));
  sendRaw(*client, message(3, "after"));
  std::vector<std::string> got = sink.wait(2);
  EXPECT_EQ(got, (std::vector<std::string>{"changed 00:11:22:33:44:55", "3 after"}));
  EXPECT_FALSE(client->closedByServer(100ms));
}

// Eight services at once are served; a ninth is closed at once, and a slot that frees
// up serves the next one.
TEST_F(LogListener, NinthConnectionIsRefused) {
  auto listener = start();
  std::vector<std::unique_ptr<pipeClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(connectPipe());
    ASSERT_TRUE(clients.back());
    sendRaw(*clients.back(), message(2, "client " + std::to_string(i)));
  }
  ASSERT_EQ(sink.wait(8).size(), 8u);
  auto ninth = connectPipe();
  ASSERT_TRUE(ninth);  // the kernel's queue takes it; the console closes it
  EXPECT_TRUE(ninth->closedByServer(2000ms));
  EXPECT_TRUE(log.contains("all connections are in use")) << log.text();
  for (auto& c : clients) EXPECT_FALSE(c->closedByServer(0ms));

  clients.pop_back();
  ASSERT_EQ(sink.wait(9).size(), 9u);  // its "Connection closed."
  // The reader frees its slot after it has handed over its last record: on a loaded
  // machine that may take a while, so the next service keeps trying (up to 20 s).
  std::unique_ptr<pipeClient> next;
  for (int i = 0; i < 400 && !next; ++i) {
    next = connectPipe();
    if (!next) continue;
    sendRaw(*next, message(2, "next"));
    if (next->closedByServer(50ms)) next.reset();
  }
  ASSERT_TRUE(next);
  EXPECT_EQ(sink.wait(10).back(), "2 next");
}

// Records that the window has not freed yet hold the readers back: however much a
// service sends, the memory in flight stays within the budget.
TEST_F(LogListener, RecordsInFlightStayWithinTheBudget) {
  logListenerConfig config;
  config.budgetBytes = 3 * (6 + 100 + 1);
  auto listener = start(config, /*keep=*/true);
  auto client = connectPipe();
  ASSERT_TRUE(client);
  for (int i = 0; i < 10; ++i) sendRaw(*client, message(2, std::string(100, char('a' + i))));
  EXPECT_EQ(sink.wait(10, 300ms).size(), 3u);
  sink.release();
  EXPECT_EQ(sink.wait(6, 1s).size(), 6u);
  sink.release();
  EXPECT_EQ(sink.wait(9, 1s).size(), 9u);
  sink.release();
  EXPECT_EQ(sink.wait(10, 1s).size(), 10u);
}

// Records read back as they were made; what is not a whole record is refused.
TEST(LogRecord, ReadsWhatItMakes) {
  const macAddress mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  const std::vector<uint8_t> lineBytes = makeSourceRecord(logSource::dhcp, 0x0100007F, "lease");
  const std::vector<uint8_t> terminalBytes = makeTerminalRecord(mac, std::string("up\0more", 7));
  auto line = readLogRecord(lineBytes);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->kind, logRecordKind::sourceLine);
  EXPECT_EQ(line->source, 3);
  EXPECT_EQ(line->address, 0x0100007Fu);
  EXPECT_EQ(line->text, "lease");
  auto terminal = readLogRecord(terminalBytes);
  ASSERT_TRUE(terminal);
  EXPECT_EQ(terminal->kind, logRecordKind::terminalLine);
  EXPECT_EQ(terminal->mac, mac);
  EXPECT_EQ(terminal->text, "up");
  const std::vector<uint8_t> wideBytes = makeTerminalRecord(mac, std::u16string_view(u"вход"));
  EXPECT_EQ(readLogRecord(wideBytes)->text, "вход");
  for (const std::string& bad :
       {std::string(), std::string("\x03\0\0\0\0\0\0\0", 8), std::string("\x01\x02\0\0\0\0", 6),
        std::string("\x01\x02\0\0\0\0abc", 9), std::string("\x02\0\0\0\0\0\0", 7)})
    EXPECT_FALSE(readLogRecord(std::span(reinterpret_cast<const uint8_t*>(bad.data()), bad.size())))
        << bad.size();
}

// A pipe that cannot be made is the listener's death.
TEST_F(LogListener, ListenerDiesWithoutItsPipe) {
  int error = 0;
  auto other = pipeServer::create(consolePipeName, error);
  ASSERT_TRUE(other);
  logListenerConfig config;
  config.bindPatience = 200ms;
  auto listener = logListener::start(sink.hooks(), config);
  ASSERT_TRUE(listener);
  EXPECT_EQ(sink.wait(1), std::vector<std::string>{"died"});
  EXPECT_TRUE(log.contains("log pipe zelvar_configurator")) << log.text();
}

class RootLogListener : public LogListener {};

// Only root and the console's own user may write into its logs: a peer of another uid
// is closed before anything it sends is read.
TEST_F(RootLogListener, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  auto listener = start();
  sockaddr_un address;
  socklen_t length = abstractAddress(std::string("pipe/") + consolePipeName, address);
  ASSERT_GT(length, 0u);
  const std::string line = message(2, "intruder");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here: the child of a threaded process.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) ::_exit(4);
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    char byte;
    // The console hangs up (a reset when what was sent lay unread).
    ssize_t got = ::recv(fd, &byte, 1, 0);
    ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(sink.wait(1, 300ms).empty());
  EXPECT_TRUE(log.contains("refused a connection of uid 65534")) << log.text();
}

// The services are asked to connect once the pipe exists, in their fixed order;
// services that are not running are passed over without a word.
TEST_F(LogListener, AnnouncesItselfToTheRunningServices) {
  auto dhcp = mailslot::create("ZVDHCPLogging");
  auto https = mailslot::create("ZVS_Logging");
  ASSERT_TRUE(dhcp && https);
  auto listener = start();
  for (auto* slot : {dhcp.get(), https.get()}) {
    std::string request;
    ASSERT_EQ(slot->read(request, 2s), mailslot::readResult::message);
    EXPECT_EQ(request, "8");
  }
  EXPECT_EQ(log.text(), "");
  EXPECT_FALSE(announceToService(logSource::tftp));
  EXPECT_TRUE(announceToService(logSource::dhcp));
}

// A simulated TFTP service, asked once the pipe exists, sends its script: lines with
// bracket prefixes, a "terminal changed" message, and a malformed message that ends
// its connection; a second announcement brings it back.
TEST_F(LogListener, SimulatedServiceAnswersTheAnnouncement) {
  test::tempDir dir;
  test::writeFile(dir / "tftp.script",
                  "# what a TFTP service says\n"
                  "[192.168.1.20] RRQ pxelinux.0\n"
                  "[00:11:22:33:44:55] reread\r\n"
                  "\n"
                  "@changed 00:11:22:33:44:55\n"
                  "@short\n");
  test::simulatedService tftp(ZV_SERVICESIM, {"tftp", "--script", dir / "tftp.script"}, prefix());
  std::string error;
  ASSERT_TRUE(tftp.start(error)) << error;
  auto listener = start();
  std::vector<std::string> got = sink.wait(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "2 [192.168.1.20] RRQ pxelinux.0");
  EXPECT_EQ(got[1], "2 [00:11:22:33:44:55] reread");
  EXPECT_EQ(got[2], "changed 00:11:22:33:44:55");
  EXPECT_TRUE(isErrorLine(got[3], 2)) << got[3];
  EXPECT_TRUE(tftp.waitFor("refused")) << tftp.said();

  sink.clear();
  ASSERT_TRUE(announceToService(logSource::tftp));
  EXPECT_EQ(sink.wait(4).size(), 4u);
}

// A replayed log arrives whole and in order, no faster than its rate.
TEST_F(LogListener, SimulatedServiceReplaysALog) {
  test::tempDir dir;
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "[10.0.0." + std::to_string(i + 1) + "] line " + std::to_string(i) + "\n";
  test::writeFile(dir / "http.log", text);
  test::simulatedService http(ZV_SERVICESIM,
                              {"http", "--replay", dir / "http.log", "--rate", "200"}, prefix());
  std::string error;
  ASSERT_TRUE(http.start(error)) << error;
  const auto begun = std::chrono::steady_clock::now();
  auto listener = start();
  std::vector<std::string> got = sink.wait(40);
  const auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_EQ(got.size(), 40u);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(got[i], "4 [10.0.0." + std::to_string(i + 1) + "] line " + std::to_string(i));
  EXPECT_GE(took, 190ms);  // 39 gaps of 5 ms
  EXPECT_TRUE(http.waitFor("sent 40")) << http.said();
}

// The simulated DHCP service answers the console's address query with its addresses.
TEST_F(LogListener, SimulatedDhcpServiceAnswersTheAddressQuery) {
  test::simulatedService dhcp(
      ZV_SERVICESIM, {"dhcp", "--address", "10.0.0.1", "--address", "192.168.5.1"}, prefix());
  std::string error;
  ASSERT_TRUE(dhcp.start(error)) << error;
  std::optional<std::vector<uint32_t>> addresses = queryDhcpAddresses();
  ASSERT_TRUE(addresses);
  EXPECT_EQ(*addresses, (std::vector{*parseIpv4Text("10.0.0.1"), *parseIpv4Text("192.168.5.1")}));
}

}  // namespace
}  // namespace zv
