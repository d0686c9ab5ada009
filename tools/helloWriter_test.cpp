/*
 * Checks the hello writer against the console's own reader. An announcement and a log-stream frame
 * signed with a fresh key are read back and verified, an unsigned announcement is read as
 * unsigned, and one signed by an untrusted key is refused. A key file is saved, its mode checked
 * and its public half read back, and then load refuses it once others can read it, once it holds
 * no key, and when it does not exist.
 */
#include "tools/helloWriter.h"

#include "common/terminalID.h"
#include "testsupport/testSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace zv {
namespace {

// Every field is set, including a nonzero address and a non-ASCII last login, so the UDP round
// trip carries tags 6 and 8 as well.
helloFields sample() {
  helloFields f;
  f.version = "6.2.63";
  f.host = "kassa-7";
  f.mac = macAddress{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  f.dhcpServer = inet_addr("10.0.0.1");
  f.address = inet_addr("10.0.0.7");
  f.platform = platformUefi;
  f.lastLogin = u"Пётр Иванов";
  return f;
}

// What the writer makes, the console's reader takes back field by field, signed.
TEST(HelloWriter, ConsoleReadsWhatTheTerminalSends) {
  const signingKey key = signingKey::generate();
  const helloFields f = sample();
  std::string reason;
  auto udp = readZV5Hello(writeAnnouncement(f, &key), helloVariant::udp, key.publicKey(), &reason);
  ASSERT_TRUE(udp) << reason;
  EXPECT_EQ(udp->version, f.version);
  EXPECT_EQ(udp->host, f.host);
  EXPECT_EQ(udp->mac, f.mac);
  EXPECT_EQ(udp->dhcpServer, f.dhcpServer);
  EXPECT_EQ(udp->address, f.address);
  EXPECT_EQ(udp->platform, f.platform);
  EXPECT_EQ(udp->lastLogin, f.lastLogin);
  EXPECT_TRUE(udp->isSigned);

  const auto frame = writeHelloFrame(f, &key);
  auto length = helloFrameLength(std::span<const uint8_t, 4>(frame.data(), 4));
  ASSERT_TRUE(length);
  // The 4-byte prefix counts only the body, so the whole frame is that length plus four.
  ASSERT_EQ(*length + 4, frame.size());
  auto tcp = readZV5Hello(std::span(frame).subspan(4), helloVariant::tcp, key.publicKey(), &reason);
  ASSERT_TRUE(tcp) << reason;
  EXPECT_TRUE(tcp->isSigned);
  // The frame carries tags 1, 5 and 7 only, so no address reaches the reader even though the
  // fields hold one.
  EXPECT_EQ(tcp->address, 0u);

  // Unsigned, and signed by a key the console does not trust.
  auto plain = readZV5Hello(writeAnnouncement(f, nullptr), helloVariant::udp, key.publicKey());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->isSigned);
  test::logCapture log;
  const signingKey other = signingKey::generate();
  EXPECT_FALSE(readZV5Hello(writeAnnouncement(f, &other), helloVariant::udp, key.publicKey()));
}

TEST(HelloWriter, KeyFileIsPrivateAndReadsBack) {
  test::tempDir dir;
  const std::string path = dir.path() + "/terminal.key";
  const signingKey key = signingKey::generate();
  ASSERT_TRUE(key.save(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string error;
  auto back = signingKey::load(path, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->publicKey(), key.publicKey());

  ::chmod(path.c_str(), 0644);
  // The mode is now 0644, so load refuses the file and its reason mentions "private".
  EXPECT_FALSE(signingKey::load(path, error));
  EXPECT_NE(error.find("private"), std::string::npos);
  ::chmod(path.c_str(), 0600);
  // With the mode private again, the refusal comes from the content: four hex digits where a key
  // needs 128.
  std::ofstream(path) << "00ff\n";
  EXPECT_FALSE(signingKey::load(path, error));
  EXPECT_FALSE(signingKey::load(dir.path() + "/missing", error));
}

}  // namespace
}  // namespace zv
