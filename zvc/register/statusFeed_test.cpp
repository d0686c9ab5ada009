#include "zvc/register/statusFeed.h"

#include "common/DHCPIgnoreMACs.h"
#include "common/installPaths.h"
#include "platform/files.h"
#include "platform/mailslot.h"
#include "platform/sockets.h"
#include "testsupport/testSupport.h"
#include "tools/helloWriter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace zv {
namespace {

uint32_t address(const char* text) {
  return inet_addr(text);
}

const macAddress macA{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

class StatusFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    makeDirectories(paths().terminalsDir);
    makeDirectories(paths().dhcpDir);
    makeDirectories(paths().logsDir);
    setMailslotNamespace("zelvar-feed-" + std::to_string(::getpid()) + "/");
    capture.emplace();  // after the paths, which move the log
  }
  void TearDown() override {
    capture.reset();
    setMailslotNamespace("");
    resetInstallationPaths();
  }
  std::string fileOf(const macAddress& mac, const char* name) {
    return test::readFile(paths().terminalsDir + mac.directoryName() + "/" + name);
  }

  test::tempDir dir;
  std::optional<test::logCapture> capture;
  const test::logCapture& log() const { return *capture; }
};

zv5Hello hello(std::string version, std::string host, uint32_t dhcpServer) {
  zv5Hello h;
  h.version = std::move(version);
  h.host = std::move(host);
  h.mac = macA;
  h.dhcpServer = dhcpServer;
  h.platform = 3;
  return h;
}

// Who owns the record decides between filling gaps and overwriting.
TEST_F(StatusFeed, MergeFillsGapsForTheDhcpServiceOtherwiseOverwrites) {
  const uint32_t server = address("10.0.0.1");
  const dhcpAddressQuery service = [&] { return std::optional(std::vector{server}); };
  const dhcpAddressQuery none = [] { return std::optional<std::vector<uint32_t>>(); };
  struct testCase {
    const char* name;
    const char* storedHost;
    const char* storedVersion;
    const char* storedIp;
    zv5Hello received;
    const dhcpAddressQuery* query;
    const char* host;
    const char* version;
    const char* ip;
  } cases[] = {
      {"service owns: stored values stay", "kassa", "6.2.1", "10.0.0.9",
       hello("6.2.63", "other", server), &service, "kassa", "6.2.1", "10.0.0.9"},
      {"service owns: gaps filled", "", "", "0.0.0.0", hello("6.2.63", "other", server), &service,
       "other", "6.2.63", "10.0.0.50"},
      {"another server: overwritten", "kassa", "6.2.1", "10.0.0.9",
       hello("6.2.63", "other", address("10.0.0.2")), &service, "other", "6.2.63", "10.0.0.50"},
      {"no service: overwritten", "kassa", "6.2.1", "10.0.0.9", hello("6.2.63", "other", server),
       &none, "other", "6.2.63", "10.0.0.50"},
      {"automatic name never taken", "kassa", "6.2.1", "10.0.0.9",
       hello("6.2.63", "ZVW001A2B3C4D5E", 0), &none, "kassa", "6.2.63", "10.0.0.50"},
      {"automatic name never fills a gap", "", "", "0.0.0.0",
       hello("6.2.63", "zvw001a2b3c4d5e", server), &service, "", "6.2.63", "10.0.0.50"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    terminalID record(macA);
    record.host = c.storedHost;
    record.version = c.storedVersion;
    record.ip = address(c.storedIp);
    mergeHello(record, c.received, address("10.0.0.50"), *c.query);
    EXPECT_EQ(record.host, c.host);
    EXPECT_EQ(record.version, c.version);
    EXPECT_EQ(ipv4Text(record.ip), c.ip);
    EXPECT_EQ(record.platform, 3u);
  }

  // A MAC the DHCP service ignores is not its terminal: the service is not even asked.
  ignoreList ignored;
  ignored.add(macA);
  ASSERT_TRUE(saveIgnoreList(paths().dhcpDir, ignored));
  forgetDhcpIgnoreList();
  int asked = 0;
  terminalID record(macA);
  record.host = "kassa";
  mergeHello(record, hello("6.2.63", "other", server), address("10.0.0.50"), [&] {
    ++asked;
    return std::optional(std::vector{server});
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(record.host, "other");
}

// The DHCP service is asked through its mailslot and answers into the reply mailslot
// the request names; silence and absence both mean no service.
TEST_F(StatusFeed, DhcpAddressQueryOverMailslots) {
  EXPECT_FALSE(queryDhcpAddresses(std::chrono::milliseconds(50)));
  EXPECT_EQ(log().text(), "");

  auto service = mailslot::create(dhcpServiceMailslot);
  ASSERT_TRUE(service);
  std::atomic<bool> answer{true};
  std::string request;
  std::thread peer([&] {
    for (int i = 0; i < 2; ++i) {
      std::string message;
      if (service->read(message, std::chrono::seconds(5)) != mailslot::readResult::message) return;
      request = message;
      if (!answer) continue;
      const uint32_t a = address("10.0.0.1"), b = address("192.168.5.1");
      std::string reply(12, '\0');
      std::memcpy(reply.data(), &a, 4);
      std::memcpy(reply.data() + 4, &b, 4);
      writeMailslot(message.substr(1), reply);
      answer = false;
    }
  });
  auto addresses = queryDhcpAddresses();
  ASSERT_TRUE(addresses);
  EXPECT_EQ(*addresses, (std::vector{address("10.0.0.1"), address("192.168.5.1")}));
  EXPECT_EQ(request.substr(0, 16), "7ZVDHCPReceiver_");
  EXPECT_FALSE(queryDhcpAddresses(std::chrono::milliseconds(100)));
  peer.join();
  EXPECT_TRUE(log().contains("No answer from the DHCP service in 100 ms.")) << log().text();

  // A reply's entries end at a zero entry or at the end; at most 64 are taken.
  std::string full(256, '\x01');
  EXPECT_EQ(parseDhcpAddressReply(full).size(), 64u);
  EXPECT_EQ(parseDhcpAddressReply(std::string("\x0a\x00\x00\x01\0\0\0\0\x0a\0\0\x02", 12)).size(),
            1u);
  EXPECT_EQ(parseDhcpAddressReply(std::string("\x0a\x00", 2)), std::vector{0x0au});
}

// Hellos arriving on the socket become identity files and reports; anything else is
// dropped, quietly when it is no hello, with a line when it is a bad one.
TEST_F(StatusFeed, ReceiverStoresAndReportsHellos) {
  const signingKey key = signingKey::generate();
  std::vector<macAddress> reported;
  std::mutex lock;
  discoveryReceiver receiver(
      key.publicKey(),
      [&](std::span<const macAddress> macs) {
        std::lock_guard guard(lock);
        reported.insert(reported.end(), macs.begin(), macs.end());
      },
      [] { return std::optional<std::vector<uint32_t>>(); });
  ASSERT_TRUE(receiver.start(0));
  EXPECT_FALSE(receiver.start(0));  // once

  socketStream sender;
  ASSERT_TRUE(sender.udpOpen());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(receiver.port());
  to.sin_addr.s_addr = address("127.0.0.1");
  auto send = [&](const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::sendto(sender.handle(), bytes.data(), bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(bytes.size()));
  };
  helloFields f;
  f.version = "6.2.63";
  f.host = "kassa-7";
  f.mac = macA;
  f.platform = 2;
  f.address = address("10.0.0.7");
  f.lastLogin = u"Пётр";
  helloFields plain = f;
  plain.mac = macAddress{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x60}};
  helloFields forged = f;
  forged.mac = macAddress{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x61}};
  const signingKey stranger = signingKey::generate();

  send({1});                                   // a query, from another console
  send({7, 1, 2, 3});                          // not a hello
  send(std::vector<uint8_t>(3000, 2));         // longer than any hello
  send(writeAnnouncement(forged, &stranger));  // signed by a key nobody trusts
  send(writeAnnouncement(plain, nullptr));
  send(writeAnnouncement(f, &key));
  for (int i = 0; i < 500 && receiver.stored() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  receiver.stop();

  EXPECT_EQ(reported, (std::vector{plain.mac, macA}));
  EXPECT_EQ(receiver.received(), 3u);          // the oversized datagram is not read
  EXPECT_EQ(fileOf(macA, "ip"), "127.0.0.1");  // where it came from, not what it says
  EXPECT_EQ(fileOf(macA, "host"), "kassa-7");
  EXPECT_EQ(fileOf(macA, "version"), "6.2.63");
  EXPECT_EQ(fileOf(macA, "platform"), "uefi");
  EXPECT_EQ(fileOf(macA, "iszelvar"), "1");
  EXPECT_EQ(fileOf(macA, "online"), "1");
  EXPECT_EQ(fileOf(macA, "lastlogin"), "\xFF\xFE" + test::utf16le(u"Пётр"));
  EXPECT_EQ(fileOf(plain.mac, "iszelvar"), "");  // unsigned: not known to run the product
  EXPECT_FALSE(isDirectory(paths().terminalsDir + forged.mac.directoryName()));
  const std::string changes = test::readFile(terminalChangeLogPath());
  EXPECT_NE(changes.find("[00:1A:2B:3C:4D:5E] Created."), std::string::npos) << changes;
  EXPECT_TRUE(log().contains("Peer 10.0.0.7: signature check failed.")) << log().text();
  EXPECT_TRUE(log().contains("INTERNAL ERROR")) << log().text();
}

}  // namespace
}  // namespace zv
