/*
 * Tests the simulator's configuration and remote-shell parsers directly, then run the zvtermsim
 * binary in two ways. The first way is inside a network namespace of its own, where console-side
 * sockets broadcast discovery datagrams, send commands and wake-on-LAN packets, and read a log
 * stream. The second is as a virtual-channel peer on an abstract socket. simulatorChecks does not
 * assert: each failed check adds a line to a report, which runInNetworkNamespace hands back with
 * the return code for RootTerminalSim to compare. The namespace test is skipped without the ip
 * tool or without the right to make a namespace.
 */
#include "tools/terminalSim.h"

#include "platform/textConv.h"
#include "platform/virtualChannel.h"
#include "testsupport/networkNamespace.h"
#include "testsupport/testSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace zv {
namespace {

using json = nlohmann::json;
using namespace std::string_view_literals;

// Configurations the simulator must refuse, each with the reason it gives.
TEST(TerminalSim, RefusesBadConfigurations) {
  // A valid terminal. Listing it twice makes the second copy, index 1, the one the "used twice"
  // refusal names.
  const std::string good = R"({"mac":"00:1A:2B:00:00:01","address":"10.77.1.1"})";
  // `reason` only has to appear somewhere in the error text, so "terminal 0" matches any message
  // about the first terminal.
  struct refusal {
    std::string json;
    std::string reason;
  } cases[] = {
      {"[1,2]", "not a JSON object"},
      {"{\"terminals\": [", "not a JSON object"},
      {R"({"terminals":[{"mac":"00:1A:2B:00:00","address":"10.77.1.1"}]})", "bad mac"},
      {R"({"terminals":[{"mac":"FF:FF:FF:FF:FF:FF","address":"10.77.1.1"}]})", "bad mac"},
      {R"({"terminals":[{"mac":"00:1A:2B:00:00:01","address":"10.77.1"}]})", "bad address"},
      {R"({"terminals":[)" + good + "," + good + "]}", "terminal 1: address 10.77.1.1 used twice"},
      {R"({"terminals":[{"mac":"00:1A:2B:00:00:01","address":"10.77.1.1","hello":"loud"}]})",
       "bad hello mode"},
      {R"({"terminals":[{"mac":"00:1A:2B:00:00:01","address":"10.77.1.1","platform":256}]})",
       "bad platform"},
      {R"({"terminals":[{"mac":"00:1A:2B:00:00:01","address":"10.77.1.1","logScript":"none"}]})",
       "cannot read"},
      {R"({"terminals":[{"mac":7,"address":"10.77.1.1"}]})", "terminal 0"},
      {R"({"wolPorts":[9,70000],"terminals":[]})", "wolPorts out of range"},
      {R"({"terminals":[]})"
       "x",
       "not a JSON object"},
  };
  for (const refusal& c : cases) {
    std::string error;
    // With the base directory "/nonexistent", the relative logScript "none" resolves to a file
    // that cannot exist, which gives the "cannot read" refusal.
    EXPECT_FALSE(parseSimConfig(c.json, "/nonexistent", error)) << c.json;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << " -> " << error;
  }
}

// The remote-shell request arrives in pieces, and what is not one is refused.
TEST(TerminalSim, ReadsShellRequests) {
  // The cases show several rules. User names other than zvc are accepted. An empty command is
  // complete. A nonzero first field is refused. maxShellRequest bytes with no terminator is
  // refused. Bytes after the fourth NUL are ignored.
  struct request {
    std::string bytes;
    shellRequestStatus status;
    std::string command;
  } cases[] = {
      {std::string("0\0zvc\0zvc\0restart\0"sv), shellRequestStatus::complete, "restart"},
      {std::string("0\0zvc\0zvc\0restart"sv), shellRequestStatus::incomplete, ""},
      {std::string("0\0zvc\0"sv), shellRequestStatus::incomplete, ""},
      {std::string("0\0a\0b\0\0"sv), shellRequestStatus::complete, ""},
      {std::string("1023\0zvc\0zvc\0restart\0"sv), shellRequestStatus::refused, ""},
      {std::string(maxShellRequest, 'x'), shellRequestStatus::refused, ""},
      {"0" + std::string(4, '\0') + "trailing", shellRequestStatus::complete, ""},
  };
  for (const request& c : cases) {
    // The sentinel is compared only when the status is complete, so this test does not check what
    // a refused or incomplete parse leaves in `command`.
    std::string command = "unchanged";
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                   c.bytes.size());
    EXPECT_EQ(parseShellRequest(bytes, command), c.status) << c.bytes;
    if (c.status == shellRequestStatus::complete) {
      EXPECT_EQ(command, c.command);
    }
  }
}

// ---- In a namespace of its own ----

constexpr int terminalCount = 20;
// Terminal i gets versions[i % 3], so the three versions repeat across the twenty terminals.
const char* const versions[] = {"6.2.63", "6.1.10", "6.3.1"};

// 18 bytes fit "00:1A:2B:00:01:XX" (17 characters) and its NUL. Indexes up to 0x82 still print as
// two hex digits.
std::string macText(int i) {
  char text[18];
  std::snprintf(text, sizeof text, "00:1A:2B:00:01:%02X", i);
  return text;
}

json terminalsConfig(const std::string& scriptPath) {
  json terminals = json::array();
  for (int i = 0; i < terminalCount; ++i) {
    // Platform 1 + i % 4 cycles through 1 to 4, which stays inside the 0 to 255 range the parser
    // checks.
    json t{{"mac", macText(i)},          {"address", "10.77.1." + std::to_string(i + 1)},
           {"version", versions[i % 3]}, {"host", "ws-" + std::to_string(100 + i)},
           {"platform", 1 + i % 4},      {"dhcpServer", "10.77.0.1"}};
    // Terminals 1, 4, 7 and so on get a Cyrillic last login, which the discovery check compares
    // after toUtf8.
    if (i % 3 == 1) t["lastLogin"] = "Иванова";
    // The JSON null for "update" becomes a nullopt reply, so terminal 3 closes that connection
    // without answering.
    if (i == 3) t["replies"] = {{"shutdown", "Not now."}, {"update", nullptr}};
    if (i == 7) {
      t["logScript"] = scriptPath;
      t["unsupportedMessage"] = true;
    }
    terminals.push_back(t);
  }
  // These three get MACs 00:1A:2B:00:01:80 to 82 and no host, platform or last login.
  const char* modes[] = {"unsigned", "malformed", "silent"};
  for (int i = 0; i < 3; ++i)
    terminals.push_back({{"mac", macText(0x80 + i)},
                         {"address", "10.77.2." + std::to_string(i + 1)},
                         {"version", "6.2.63"},
                         {"hello", modes[i]}});
  return {{"terminals", terminals}};
}

int udpSocketOn(const char* address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = inet_addr(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return -1;
  return fd;
}

void sendTo(int fd, const std::string& bytes, const char* address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = inet_addr(address);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// The 3-second receive limit bounds every later recv on this socket, so a peer that stays silent
// ends a read with an error instead of hanging the test.
int connectTo(const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = inet_addr(address.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends bytes to a terminal's port: the reply's bytes, or "(closed)" when none came.
std::string exchange(const std::string& address, uint16_t port, const std::string& request) {
  // "(no connection)" tells a refused connect apart from a connection closed without a reply.
  const int fd = connectTo(address, port);
  if (fd < 0) return "(no connection)";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // A single recv: the reply is whatever arrived first, up to maxCommandReply bytes.
  char reply[maxCommandReply];
  const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
  ::close(fd);
  // An orderly close (0) and a receive timeout (-1) both give "(closed)".
  return n > 0 ? std::string(reply, std::size_t(n)) : "(closed)";
}

std::string command(const std::string& address, const std::string& text) {
  // For "restart" this sends "0\0zvc\0zvc\0restart\0" to port 514. The "sv" literal keeps the
  // embedded NULs, which a plain char pointer would cut off at the first one.
  return exchange(address, 514, std::string("0\0zvc\0zvc\0"sv) + text + std::string(1, '\0'));
}

// The announcements of one query, by source address.
std::map<std::string, std::vector<std::vector<uint8_t>>> discover(int receiver, int sender) {
  // Not queries: longer, another byte, too long to receive whole.
  sendTo(sender, std::string("\x01\x01", 2), "255.255.255.255", 779);
  // A single byte that is not the query byte.
  sendTo(sender, "\x02", "255.255.255.255", 779);
  sendTo(sender, std::string(4000, '\x01'), "10.77.255.255", 779);
  // The only real query. The events check later expects exactly one query event, so none of the
  // three datagrams above may be logged.
  sendTo(sender, "\x01", "255.255.255.255", 779);
  std::map<std::string, std::vector<std::vector<uint8_t>>> seen;
  pollfd entry{receiver, POLLIN, 0};
  // Collection ends once a whole second passes with nothing received.
  while (::poll(&entry, 1, 1000) == 1) {
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        ::recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    // The console hears its own broadcasts too.
    const std::string source = inet_ntoa(from.sin_addr);
    // Datagrams of zero length or from the console's own address are dropped before counting.
    if (n > 0 && source != test::simulatedTerminals::consoleAddress)
      seen[source].emplace_back(buffer, buffer + n);
  }
  return seen;
}

// Reads the log stream until `wanted` bytes came or the peer stops sending.
std::vector<uint8_t> readStream(int fd, std::size_t wanted) {
  // Returns fewer than `wanted` bytes when the peer closes or the 3-second receive limit runs out.
  // It may return more, since each recv takes up to 4096 bytes.
  std::vector<uint8_t> got;
  uint8_t buffer[4096];
  while (got.size() < wanted) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// `check` returns its condition. That lets a step give up early with return 1 when later steps
// would be meaningless, or skip one terminal with continue.
int simulatorChecks(std::string& report) {
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) report += what + "\n";
    return ok;
  };
  // A fresh key for each run. The announcements and the hello frame are verified against its
  // public key.
  const signingKey key = signingKey::generate();
  test::tempDir dir;
  test::writeFile(dir / "log.txt", "line one\nline two\r\nстрока три\n");
  const json config = terminalsConfig(dir / "log.txt");
  test::simulatedTerminals terminals(ZV_TERMSIM, config, key);
  std::string error;
  if (!check(terminals.start(error), "start: " + error)) return 1;
  // Answers go to the querier's port 779, so the console's receiver listens there on every
  // address. The sender uses an ephemeral port on the console's address.
  const int receiver = udpSocketOn("0.0.0.0", 779);
  const int sender = udpSocketOn(test::simulatedTerminals::consoleAddress, 0);
  if (!check(receiver >= 0 && sender >= 0, "cannot bind the console's sockets")) return 1;

  // Discovery: one announcement per terminal, each from its own address.
  auto seen = discover(receiver, sender);
  const auto& list = config["terminals"];
  // 23 terminals minus the silent one gives 22 answering addresses.
  check(seen.size() == list.size() - 1, "answering addresses: " + std::to_string(seen.size()));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string address = list[i]["address"];
    const std::string mode = list[i].value("hello", "signed");
    // A missing address yields an empty list. Binding the const reference to that temporary keeps
    // it alive for the loop body.
    const auto& got = seen.contains(address) ? seen.at(address) : decltype(seen)::mapped_type();
    if (mode == "silent") {
      check(got.empty(), "the silent terminal answered");
      continue;
    }
    // Exactly one announcement per terminal also shows that the three non-query datagrams were not
    // answered.
    if (!check(got.size() == 1, address + " sent " + std::to_string(got.size()))) continue;
    std::string reason;
    const auto hello = readZV5Hello(got[0], helloVariant::udp, key.publicKey(), &reason);
    // The malformed announcement is one byte short of holding its signature, so it must be
    // rejected, and its other fields are not compared.
    if (mode == "malformed") {
      check(!hello, "the malformed announcement was accepted");
      continue;
    }
    if (!check(hello.has_value(), address + ": " + reason)) continue;
    check(hello->isSigned == (mode == "signed"), address + ": signed is wrong");
    check(hello->mac.logText() == list[i]["mac"], address + ": mac " + hello->mac.logText());
    check(hello->address == inet_addr(address.c_str()), address + ": address field");
    check(hello->version == list[i]["version"], address + ": version " + hello->version);
    // Host, platform, DHCP server and last login are compared only for signed terminals.
    if (mode != "signed") continue;
    check(hello->host == list[i]["host"], address + ": host " + hello->host);
    check(hello->platform == list[i]["platform"], address + ": platform");
    check(hello->dhcpServer == inet_addr("10.77.0.1"), address + ": dhcp server");
    // Terminals without "lastLogin" are expected to send an empty one.
    check(toUtf8(hello->lastLogin) == list[i].value("lastLogin", ""), address + ": last login");
  }
  const auto queries = terminals.events();
  check(queries.size() == 1 && queries[0] == json{{"event", "query"}, {"from", "10.77.0.1"}},
        "query events: " + json(queries).dump());

  // Requests that are not served end without a reply and harm nobody.
  const std::string third = list[3]["address"], fifth = list[5]["address"];
  // 2000 bytes is more than maxShellRequest (512), so the simulator closes without a reply.
  check(exchange(third, 514, std::string(2000, 'x')) == "(closed)", "an endless request");
  check(exchange(third, 514, std::string("1023\0zvc\0zvc\0restart\0"sv)) == "(closed)",
        "a request for an error channel");

  // Commands: the usual replies, a terminal's own, none, and a refusal of the unknown.
  check(command(third, "restart") == std::string("\0OK. Going to reboot.", 21), "restart");
  // 35 is the status byte plus the 34 characters of the text.
  check(command(fifth, "update") == std::string("\0OK. Going to reboot when possible.", 35),
        "update");
  // 9 is the status byte plus "Not now.", terminal 3's own reply.
  check(command(third, "shutdown") == std::string("\0Not now.", 9), "shutdown replaced");
  check(command(third, "update") == "(closed)", "update without a reply");
  const std::string unknown = command(fifth, "format");
  // The only thing checked is a nonzero first byte, which is the status that marks an unknown
  // command.
  check(!unknown.empty() && unknown[0] != 0, "unknown command: " + unknown);
  check(terminals.waitForEvent({{"event", "command"},
                                {"mac", list[3]["mac"]},
                                {"command", "restart"},
                                {"from", "10.77.0.1"}}),
        "no restart event");

  // Wake-on-LAN: only a well-formed packet for one of the terminals counts.
  std::string packet(6, '\xFF'), stranger = packet;
  // `packet` repeats the MAC of terminal 5 (00:1A:2B:00:01:05). `stranger` repeats
  // 00:1A:2B:00:09:05, which belongs to no terminal.
  for (int i = 0; i < 16; ++i) {
    packet += std::string("\x00\x1A\x2B\x00\x01\x05", 6);
    stranger += std::string("\x00\x1A\x2B\x00\x09\x05", 6);
  }
  sendTo(sender, stranger, "10.77.255.255", 9);
  // 101 bytes is one short of the 102 that six 0xFF bytes and sixteen MACs take, so this is not a
  // magic packet.
  sendTo(sender, packet.substr(0, 101), "10.77.255.255", 9);
  sendTo(sender, packet, "10.77.255.255", 9);
  check(terminals.waitForEvent({{"event", "wol"}, {"mac", macText(5)}, {"port", 9}}), "no wol");
  int wakes = 0;
  for (const json& e : terminals.events()) wakes += e["event"] == "wol";
  // Exactly one wake event shows that the stranger's packet and the truncated packet were not
  // counted.
  check(wakes == 1, "wol events: " + std::to_string(wakes));

  // The log stream: a signed hello frame, then the script with one odd message.
  const int stream = connectTo(list[7]["address"], 779);
  if (!check(stream >= 0, "no log stream")) return 1;
  // At least the 4-byte length prefix of the hello frame. More may come in the same read.
  std::vector<uint8_t> bytes = readStream(stream, 4);
  if (!check(bytes.size() >= 4, "no hello frame")) return 1;
  const auto length = helloFrameLength(std::span<const uint8_t, 4>(bytes.data(), 4));
  if (!check(length.has_value(), "hello frame length")) return 1;
  const std::vector<std::pair<int, std::string>> expected{
      {1, "line one\n"}, {2, "unsupported"}, {1, "line two\n"}, {1, "строка три\n"}};
  // The expected size is the prefix, the frame, and a header plus payload for each message. The
  // "\r\n" line is expected to arrive ending in "\n".
  std::size_t total = 4 + *length;
  for (const auto& [type, text] : expected) total += logMessageHeaderSize + text.size();
  if (bytes.size() < total) {
    auto more = readStream(stream, total - bytes.size());
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  // Equality also shows that nothing beyond the script arrived in the reads so far.
  check(bytes.size() == total, "stream bytes " + std::to_string(bytes.size()));
  std::string reason;
  const auto frame = readZV5Hello(std::span(bytes).subspan(4, *length), helloVariant::tcp,
                                  key.publicKey(), &reason);
  check(frame && frame->isSigned && frame->mac.logText() == macText(7), "frame: " + reason);
  // std::min keeps subspan inside the buffer when the stream came up short.
  std::span<const uint8_t> rest =
      std::span(bytes).subspan(std::min<std::size_t>(bytes.size(), 4 + *length));
  for (const auto& [type, text] : expected) {
    logStreamMessage message;
    // Stops at the first message that does not parse, since the offsets of later messages would be
    // wrong.
    if (!check(parseLogMessage(rest, message) == logFrameStatus::complete, "message of " + text))
      break;
    check(
        message.type == type && std::string(message.payload.begin(), message.payload.end()) == text,
        "message " + text);
    rest = rest.subspan(message.size);
  }
  pollfd open{stream, POLLIN, 0};
  // No data and no close within 200 ms: after the script, the stream stays open and quiet.
  check(::poll(&open, 1, 200) == 0, "the log stream did not stay open");
  ::close(stream);
  check(terminals.waitForEvent({{"event", "logstream"}, {"mac", macText(7)}}), "no logstream");
  ::close(receiver);
  ::close(sender);
  // Returns 0 even when checks failed. The failures travel in `report`, which the caller expects
  // to be empty.
  return 0;
}

// With --vchannel the first terminal answers on the virtual channel's socket: its
// identity, its wizard settings, and on request its log behind its signed hello.
TEST(TerminalSim, AnswersOnTheVirtualChannel) {
  test::tempDir dir;
  const signingKey key = signingKey::generate();
  // Saved so the spawned binary can load the same key through --key.
  ASSERT_TRUE(key.save(dir / "key"));
  test::writeFile(dir / "log.txt", "booted\nready\n");
  test::writeFile(dir / "sim.json", R"({"terminals":[{"mac":"00:1A:2B:00:00:01",
      "address":"10.77.1.1","version":"5.4.80","host":"ws-1","platform":1,
      "logScript":"log.txt","wizardSettings":"language=ru\r\n"}]})");
  // The process id keeps the abstract socket name of concurrent runs apart.
  const std::string address = "@zvtest/termsim-vc/" + std::to_string(::getpid());
  const std::string config = dir / "sim.json", keyFile = dir / "key";
  const char* argv[] = {ZV_TERMSIM,      "--config",   config.c_str(),  "--key",
                        keyFile.c_str(), "--vchannel", address.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, ZV_TERMSIM, nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  std::unique_ptr<virtualChannel> channel;
  // Retries for up to about five seconds (100 tries, 50 ms apart) while the simulator starts
  // listening.
  for (int i = 0; i < 100 && !channel; ++i) {
    channel = openSocketChannel(address);
    if (!channel) ::usleep(50000);
  }
  ASSERT_TRUE(channel) << "the simulator does not serve " << address;

  using bytes = std::vector<uint8_t>;
  auto text = [](std::string_view t) { return bytes(t.begin(), t.end()); };
  std::vector<bytes> got;
  bytes message;
  // The test expects three messages in answer to this first request, reading each with a 3-second
  // limit.
  ASSERT_TRUE(channel->write(bytes{0x09, 0, 0, 0}));
  for (int i = 0; i < 3 && channel->read(message, 3000) == channelRead::message; ++i)
    got.push_back(message);
  // The test expects five more messages in answer to this request.
  ASSERT_TRUE(channel->write(bytes{0xBE}));
  for (int i = 0; i < 5 && channel->read(message, 3000) == channelRead::message; ++i)
    got.push_back(message);
  channel->close();  // the simulator ends the session and then hears the signal
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);

  // Three messages from the first request plus five from the second.
  ASSERT_EQ(got.size(), 8u);
  bytes identity{0x0A, 0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};
  // Iterating the string_view leaves out the NUL that a plain string literal would add at the end.
  for (char c : "5.4.80#"sv) identity.push_back(uint8_t(c));
  EXPECT_EQ(got[0], identity);
  EXPECT_EQ(got[1], text("language=ru\r\n"));
  EXPECT_EQ(got[2], (bytes{0x0B, 0x00}));
  EXPECT_EQ(got[3], bytes{0xEB});
  const auto hello = readZV5Hello(got[4], helloVariant::tcp, key.publicKey());
  ASSERT_TRUE(hello);
  EXPECT_TRUE(hello->isSigned);
  EXPECT_EQ(hello->mac.logText(), "00:1A:2B:00:00:01");
  // On the channel, the script lines arrive without their line endings.
  EXPECT_EQ(got[5], text("booted"));
  EXPECT_EQ(got[6], text("ready"));
  EXPECT_EQ(got[7], bytes{0x00});
}

// Simulated terminals answer a broadcast query, commands, a wake-on-LAN packet and a
// log-stream connection as the console expects, each as itself.
TEST(RootTerminalSim, AnswersAsTerminals) {
  if (std::system("command -v ip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the ip tool is not installed";
  const test::namespaceRun run = test::runInNetworkNamespace(simulatorChecks);
  // noNamespaceCode means the namespace could not be created, so the test is skipped rather than
  // failed.
  if (run.code == test::noNamespaceCode)
    GTEST_SKIP() << "cannot make a network namespace (needs root or CAP_SYS_ADMIN)";
  EXPECT_EQ(run.code, 0);
  // An empty report means every check in simulatorChecks passed.
  EXPECT_EQ(run.result, "");
}

}  // namespace
}  // namespace zv
