/*
 * Turns the text an administrator types for a DHCP option into the bytes stored for its type.
 * Addresses become four bytes, numbers big-endian bytes of their width, strings their UTF-8 with a
 * closing zero byte, and binary the values of blank-separated hex pairs. parseDhcpValue picks the
 * rule by type; an address list is split on commas and handed to parseAddressList. Empty or zero
 * values come back flagged off with no bytes. Option 18's password digest and the hex rendering of
 * binary values are here too.
 */
#include "zvc/services/dhcpValues.h"

#include "common/aes_encrypt.h"
#include "platform/ipv4.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>

namespace zv {
namespace {

// The 10-digit cap means n is at most 9999999999, which fits in uint64_t, so the limit check comes
// after the digits are read. For example, "4294967296" passes the digit loop and is then refused
// against 0xFFFFFFFF; "-1" fails the digit check.
std::optional<uint64_t> decimal(std::string_view text, uint64_t limit) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > limit) return std::nullopt;
  return n;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address in network byte order (as parseIpv4Text gives it) as its four stored bytes.
void appendAddress(std::string& bytes, uint32_t address) {
  const uint32_t hostOrder = ntohl(address);
  for (int shift : {24, 16, 8, 0}) bytes.push_back(char((hostOrder >> shift) & 0xFF));
}

}  // namespace

// Relies on the types from dhcpTypeIp to dhcpTypeBin being consecutive.
int32_t dhcpTypeNamed(std::string_view name) {
  for (int32_t type = dhcpTypeIp; type <= dhcpTypeBin; ++type)
    if (optionTypeName(type) == name) return type;
  return dhcpTypeNone;
}

std::optional<dhcpTypedValue> parseAddressList(const std::vector<std::string>& addresses) {
  dhcpTypedValue value;
  // More than 15 addresses are refused before any is read. An empty list gives no bytes and is
  // flagged off.
  if (addresses.size() > maxListAddresses) return std::nullopt;
  for (const std::string& text : addresses) {
    std::optional<uint32_t> address = parseIpv4Text(text);
    if (!address) return std::nullopt;
    appendAddress(value.bytes, *address);
  }
  value.off = value.bytes.empty();
  return value;
}

std::optional<dhcpTypedValue> parseDhcpValue(int32_t type, std::string_view text) {
  dhcpTypedValue value;
  switch (type) {
    case dhcpTypeIp: {
      if (text.empty()) return dhcpTypedValue{true, {}};
      std::optional<uint32_t> address = parseIpv4Text(text);
      if (!address) return std::nullopt;
      appendAddress(value.bytes, *address);
      return value;
    }
    case dhcpTypeIpList: {
      std::vector<std::string> parts;
      std::size_t at = 0;
      while (at <= text.size() && !text.empty()) {
        std::size_t end = text.find(',', at);
        std::string_view part = text.substr(at, end == std::string_view::npos ? end : end - at);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        at = end + 1;
      }
      return parseAddressList(parts);
    }
    case dhcpTypeStr:
      // The zero byte that ends the string counts in the stored length.
      if (text.empty()) return dhcpTypedValue{true, {}};
      // The text plus its zero byte must fit within putLimit: 62 characters pass, 63 are refused.
      // Text with a zero byte inside is refused.
      if (text.size() + 1 > dhcpOption::putLimit || text.find('\0') != std::string_view::npos)
        return std::nullopt;
      value.bytes = std::string(text) + '\0';
      return value;
    case dhcpTypeU8:
    case dhcpTypeU16:
    case dhcpTypeU32: {
      int width = type == dhcpTypeU8 ? 1 : type == dhcpTypeU16 ? 2 : 4;
      uint64_t limit = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFFu;
      std::optional<uint64_t> n = decimal(text, limit);
      if (!n) return std::nullopt;
      // Zero turns the option off and stores no bytes.
      if (*n == 0) return dhcpTypedValue{true, {}};
      // Most significant byte first, so 1500 as u16 gives 05 DC.
      for (int i = width - 1; i >= 0; --i) value.bytes.push_back(char((*n >> (8 * i)) & 0xFF));
      return value;
    }
    case dhcpTypeBin: {
      std::size_t i = 0;
      while (i < text.size()) {
        if (text[i] == ' ') {
          ++i;
          continue;
        }
        int high = hexDigit(text[i]);
        int low = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        // Each pair must be followed by a blank or the end of the text. "1ab" is refused because
        // 'b' follows "1a", and a lone final digit has no low half.
        bool separated = i + 2 >= text.size() || text[i + 2] == ' ';
        if (high < 0 || low < 0 || !separated) return std::nullopt;
        value.bytes.push_back(char(high * 16 + low));
        // Refused as soon as the bytes exceed putLimit; 64 pairs are refused.
        if (value.bytes.size() > dhcpOption::putLimit) return std::nullopt;
        i += 2;
      }
      value.off = value.bytes.empty();
      return value;
    }
    default:
      return std::nullopt;
  }
}

std::string passwordDigest18(std::string_view password) {
  // Hashes at most the first 16 bytes; if md5Digest fails, the result is an empty string.
  std::optional<std::array<unsigned char, 16>> digest = md5Digest(password.substr(0, 16));
  return digest ? lowerHex(digest->data(), digest->size()) : std::string();
}

std::string binaryText(std::string_view bytes) {
  // Lower-case pairs with a blank between them, so 01 AB gives "01 ab"; no bytes give "".
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(hex[c >> 4]);
    text.push_back(hex[c & 0xF]);
  }
  return text;
}

}  // namespace zv
