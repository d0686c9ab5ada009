#include "tools/serviceSim.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

std::string bytesOf(const simItem& item) {
  return std::string(item.message.begin(), item.message.end());
}

// Each script item gives exactly the message it names, malformed ones included, and
// what names nothing is refused with its reason.
TEST(ServiceSim, ScriptItemsAreTheMessagesTheyName) {
  const bootService& dhcp = *bootServiceOf(logSource::dhcp);
  using namespace std::string_literals;
  struct item {
    std::string line;
    std::string bytes;  // empty: refused, with `reason` in the error
    std::string reason;
  } cases[] = {
      {"[00:11:22:33:44:55] reread", "\x03\0[00:11:22:33:44:55] reread"s, ""},
      {"ab", "\x03\0ab"s, ""},
      {"a", "", "2 to 1998 bytes"},
      {"@terminal | initrd: [hostname] [term01].", "\x01\0| initrd: [hostname] [term01]."s, ""},
      {"@changed 00:11:22:33:44:55", "\x32\0\x00\x11\x22\x33\x44\x55"s, ""},
      {"@changed 00:11:22", "", "needs a MAC"},
      {"@source 7 odd", "\x07\0odd"s, ""},
      {"@source 70000 x", "", "0 to 65535"},
      {"@short", "\x03\0!"s, ""},
      {"@long 5", "\x03\0LLL"s, ""},
      {"@long 65537", "", "2 to 65536"},
      {"@raw 02 00 41", "\x02\0A"s, ""},
      {"@raw 0", "", "hexadecimal"},
      {"@shout", "", "unknown item @shout"},
  };
  for (const item& c : cases) {
    std::string error;
    std::optional<simItem> got = parseSimLine(dhcp, c.line, error);
    if (c.bytes.empty()) {
      EXPECT_FALSE(got) << c.line;
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " -> " << error;
    } else {
      ASSERT_TRUE(got) << c.line << " -> " << error;
      EXPECT_EQ(bytesOf(*got), c.bytes) << c.line;
    }
  }
  std::string error;
  auto script = parseSimScript(dhcp, "# comment\r\n\r\none\r\n@pause 20\nlast", error);
  ASSERT_TRUE(script) << error;
  ASSERT_EQ(script->size(), 3u);
  EXPECT_EQ(script->at(1).pause, std::chrono::milliseconds(20));
  EXPECT_FALSE(parseSimScript(dhcp, "fine\n@pause x\n", error));
  EXPECT_EQ(error.substr(0, 7), "line 2:");
  // At most 31 addresses, then the zero entry: one mailslot message.
  EXPECT_EQ(dhcpAddressReplyBytes(std::vector<uint32_t>(40, 0x0100000A)).size(), 128u);
}

}  // namespace
}  // namespace zv
