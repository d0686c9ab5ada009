#include "zvc/logs/logCapture.h"

#include "common/installPaths.h"
#include "platform/files.h"
#include "testsupport/networkNamespace.h"
#include "testsupport/testSupport.h"
#include "tools/helloWriter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace zv {
namespace {

using bytes = std::vector<uint8_t>;

const macAddress termMac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x77}};

// Frames a message as exchange reads it: type byte, length low byte first, payload; message(3,
// "zz") gives 3, 2, 0, 0, 0, 'z', 'z'.
bytes message(uint8_t type, std::string_view payload) {
  bytes out{type};
  const uint32_t n = uint32_t(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A terminal's log stream: accepts one connection, sends its bytes and closes.
class streamPeer {
 public:
  // `hold`: the connection stays open after the bytes until the other side closes it.
  explicit streamPeer(bytes toSend, bool hold = false) : bytes_(std::move(toSend)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 in the zeroed address lets the kernel choose; getsockname reads the chosen port back,
    // and any failure aborts.
    a.sin_addr.s_addr = inet_addr("127.0.0.9");
    socklen_t size = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, hold] {
      // Only one connection is accepted; if the destructor shuts the listening socket first,
      // accept fails and the thread ends without writing.
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      (void)!::write(c, bytes_.data(), bytes_.size());
      char sink[64];
      // With hold, reading goes on until the capture side closes or shuts its socket, so the
      // capture keeps waiting for a next message.
      while (hold && ::read(c, sink, sizeof sink) > 0) {
      }
      ::close(c);
    });
  }
  ~streamPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  bytes bytes_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // storeIdentity writes under these directories, and the tests read the stored files back from
    // them.
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    for (const std::string* d : {&paths().terminalsDir, &paths().logsDir, &paths().dhcpDir})
      makeDirectories(*d);
    capture.emplace();
  }
  void TearDown() override {
    capture.reset();
    resetInstallationPaths();
  }
  // Runs a capture of the terminal at 127.0.0.9 against the peer's bytes.
  int run(bytes stream, const signingKey& trusted) {
    // The peer lives until runWith returns; its destructor then joins its thread.
    streamPeer peer(std::move(stream));
    return runWith(peer.port(), trusted, inet_addr("127.0.0.9"));
  }
  int runWith(uint16_t port, const signingKey& trusted, uint32_t address) {
    // Reset per run, so each case of a table sees only its own lines and counts.
    lines.clear();
    changed = ended = 0;
    captureHooks hooks;
    hooks.key = trusted.publicKey();
    hooks.port = port;
    hooks.terminalLog = [&](const macAddress& mac, std::string_view text) {
      EXPECT_EQ(mac, termMac);
      lines.emplace_back(text);
    };
    hooks.terminalChanged = [&](const macAddress&) { ++changed; };
    hooks.ended = [&](const macAddress&) { ++ended; };
    // An empty ARP table: with address 0 the lookup finds nothing, and the capture ends with the
    // cannot-determine line.
    hooks.arp = [] { return std::optional<std::vector<arpEntry>>(std::vector<arpEntry>{}); };
    terminalID copy(termMac);
    copy.ip = address;
    return runCapture(copy, hooks);
  }

  test::tempDir dir;
  std::optional<test::logCapture> capture;
  const signingKey key = signingKey::generate();
  std::vector<std::string> lines;
  int changed = 0, ended = 0;
};

helloFields fields(const macAddress& mac) {
  helloFields f;
  f.version = "6.2.63";
  f.host = "kassa-9";
  f.mac = mac;
  f.platform = 1;
  return f;
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A signed stream: the hello stored and reported, text messages handed on whole, an
// empty one adds nothing, an unknown type is named and the stream goes on.
TEST_F(LogCapture, SignedStreamFillsTheTerminalsLog) {
  // The peer closes after the last message, which ends the capture with the closed line. The empty
  // message hands nothing on, and type 3 is named while its payload is skipped.
  const bytes stream = concat({writeHelloFrame(fields(termMac), &key), message(1, "boot ok\n"),
                               message(1, ""), message(3, "zz"), message(1, "строка два\n")});
  EXPECT_EQ(run(stream, key), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"boot ok\n", "Unsupported ZVC message 3.",
                                             "строка два\n", "[zvc.exe] Соединение закрыто."}));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ended, 1);
  // The merged hello is stored under the terminal's directory; ip stays the address that was
  // connected to.
  const std::string d = paths().terminalsDir + termMac.directoryName() + "/";
  EXPECT_EQ(test::readFile(d + "host"), "kassa-9");
  EXPECT_EQ(test::readFile(d + "version"), "6.2.63");
  EXPECT_EQ(test::readFile(d + "ip"), "127.0.0.9");
  EXPECT_EQ(test::readFile(d + "iszelvar"), "1");
}

// What ends a capture, and what the terminal's log says then.
TEST_F(LogCapture, RefusedStreams) {
  const signingKey stranger = signingKey::generate();
  const macAddress other{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x78}};
  bytes tooLong = writeHelloFrame(fields(termMac), &key);
  // A first prefix byte of 128 makes helloFrameLength refuse the frame. The result is an internal
  // error with no line in the terminal's log and nothing stored.
  tooLong[0] = 128;
  struct testCase {
    const char* name;
    bytes stream;
    std::vector<std::string> lines;
    bool failed;  // ends with "Internal logging error at line ..."
    int changes;  // reports of the terminal: after a hello that was taken
  } cases[] = {
      {"address of another terminal",
       concat({writeHelloFrame(fields(other), &key), message(1, "never\n")}),
       {"ERROR! Seems that IP 127.0.0.9 is used by", "ERROR! two terminals:",
        "ERROR! first 00:1A:2B:3C:4D:77", "ERROR! second 00:1A:2B:3C:4D:78"},
       false,
       0},
      {"signed by a stranger",
       writeHelloFrame(fields(termMac), &stranger),
       {"Signature check failed."},
       true,
       0},
      {"frame length 128", tooLong, {}, true, 0},
      {"message past the limit",
       concat({writeHelloFrame(fields(termMac), &key), bytes{1, 0, 0, 0x20, 0x03}}),
       {},
       true,
       1},
      {"message cut short",
       concat({writeHelloFrame(fields(termMac), &key), bytes{1, 100, 0, 0, 0, 'a'}}),
       {},
       true,
       1},
  };
  // A changes value of 0 marks a hello refused before storing. The other cases fail after the
  // hello was stored and reported.
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int error = run(c.stream, key);
    std::vector<std::string> expected = c.lines;
    if (c.failed)
      expected.push_back("Internal logging error at line " + std::to_string(error) + ".");
    EXPECT_EQ(error != 0, c.failed);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(changed, c.changes);
    EXPECT_EQ(ended, 1);
    // A hello that was refused changes no file.
    if (c.changes == 0) {
      EXPECT_FALSE(isDirectory(paths().terminalsDir + termMac.directoryName()));
    }
  }
}

// No terminal at the address, or no address at all.
TEST_F(LogCapture, NoTerminalToReach) {
  int port = 0;
  {
    // The peer is made and destroyed to get a port that had a listener and now has none, so the
    // connect is refused.
    streamPeer closed({});  // a port nobody listens on once the peer is gone
    port = closed.port();
  }
  EXPECT_EQ(runWith(uint16_t(port), key, inet_addr("127.0.0.9")), 0);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[zvc.exe] Не удалось подключиться к 127.0.0.9:779."}));
  // Address 0 takes the ARP path instead of connecting; runWith reset the counters, so ended
  // counts this run alone.
  EXPECT_EQ(runWith(uint16_t(port), key, 0), 0);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[zvc.exe] Невозможно определить IP по МАКу терминала."}));
  EXPECT_EQ(ended, 1);
}

// One capture per terminal; ending the console ends the captures that still wait.
TEST_F(LogCapture, CapturesEndWithTheConsole) {
  // hold keeps the connection open after the message, so the capture waits in its read loop until
  // the console ends it.
  streamPeer peer(concat({writeHelloFrame(fields(termMac), &key), message(1, "up\n")}), true);
  std::atomic<int> ends{0};
  std::atomic<int> pieces{0};
  captureHooks hooks;
  hooks.key = key.publicKey();
  hooks.port = peer.port();
  hooks.terminalLog = [&](const macAddress&, std::string_view) { ++pieces; };
  hooks.ended = [&](const macAddress&) { ++ends; };
  terminalID t(termMac);
  t.ip = inet_addr("127.0.0.9");
  {
    logCaptures captures(hooks);
    ASSERT_TRUE(captures.start(t));
    // A second start for the same MAC is refused while the first capture runs.
    EXPECT_FALSE(captures.start(t));
    // Waits up to three seconds for the first piece, so the hello is handled and the capture is
    // blocked reading before the console ends it.
    for (int i = 0; i < 300 && pieces.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(captures.running(termMac));
  }
  // Destroying logCaptures shut the socket and joined the thread. The capture's read then failed,
  // so it ended once, through the closed-stream path.
  EXPECT_EQ(ends.load(), 1);
  EXPECT_GE(pieces.load(), 1);
}

// A capture from a simulated terminal on the far side of a veth pair, in a namespace of
// the test's own: its signed hello is stored, its lines arrive in order with the
// unsupported message named between them, and a capture ended by the console says so.
int captureFromSimulator(std::string& report) {
  test::tempDir dir;
  // This runs outside the fixture, so it sets up and resets its own installation paths.
  setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
  for (const std::string* d : {&paths().terminalsDir, &paths().logsDir, &paths().dhcpDir})
    makeDirectories(*d);
  test::writeFile(dir / "log.txt", "kernel loaded\nзагрузка завершена\n");
  const signingKey key = signingKey::generate();
  // One simulated terminal; the expected lines below are those of log.txt, with the unsupported
  // message named between them.
  const nlohmann::json config = {{"terminals",
                                  {{{"mac", "00:1A:2B:00:00:0B"},
                                    {"address", "10.77.1.11"},
                                    {"version", "6.2.63"},
                                    {"host", "kassa-11"},
                                    {"platform", 1},
                                    {"logScript", dir / "log.txt"},
                                    {"unsupportedMessage", true}}}}};
  test::simulatedTerminals terminals(ZV_TERMSIM, config, key);
  std::string error;
  if (!terminals.start(error)) {
    report = "start: " + error;
    return 1;
  }
  std::mutex lock;
  std::vector<std::string> lines;
  captureHooks hooks;
  hooks.key = key.publicKey();
  hooks.terminalLog = [&](const macAddress&, std::string_view text) {
    std::lock_guard hold(lock);
    lines.emplace_back(text);
  };
  hooks.arp = [] { return std::optional<std::vector<arpEntry>>(std::vector<arpEntry>{}); };
  terminalID copy(*parseMac("00:1A:2B:00:00:0B", ':'));
  copy.ip = inet_addr("10.77.1.11");
  // The simulator keeps the stream open, as a terminal does: the console ends it.
  std::atomic<int> socket{-1};
  int code = -1;
  std::thread capture([&] { code = runCapture(copy, hooks, &socket); });
  // Waits up to five seconds for the two log lines and the unsupported-message line.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard hold(lock);
      if (lines.size() >= 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The shutdown makes the capture's next read of a type byte fail, which it logs as a closed
  // connection before returning 0.
  if (int fd = socket.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  capture.join();
  const std::vector<std::string> expected = {"kernel loaded\n", "Unsupported ZVC message 2.",
                                             "загрузка завершена\n",
                                             "[zvc.exe] Соединение закрыто."};
  // Each mismatch is added to report; an empty report means the run passed and the function
  // returns 0.
  if (lines != expected) {
    report = "lines:";
    for (const std::string& l : lines) report += " [" + l + "]";
  }
  const std::string d = paths().terminalsDir + copy.mac.directoryName() + "/";
  if (test::readFile(d + "host") != "kassa-11") report += " host not stored";
  if (code != 0) report += " capture ended with " + std::to_string(code);
  resetInstallationPaths();
  return report.empty() ? 0 : 1;
}

TEST(RootLogCapture, FromTheTerminalSimulator) {
  const test::namespaceRun run = test::runInNetworkNamespace(captureFromSimulator);
  // noNamespaceCode means no namespace could be made, so the test is skipped instead of failing.
  if (run.code == test::noNamespaceCode)
    GTEST_SKIP() << "cannot make a network namespace (needs root or CAP_SYS_ADMIN)";
  EXPECT_EQ(run.code, 0) << run.result;
}

}  // namespace
}  // namespace zv
