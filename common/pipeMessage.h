#pragma once
// The messages the boot services send to the console's log pipe, and the services'
// mailslots through which the console asks them to connect.
//
// A message is 4 to 2000 bytes: a 2-byte little-endian source code, then the payload.
// For the source "terminal changed" (50) the payload is a terminal's 6-byte MAC and the
// message exactly 8 bytes; for the other sources it is UTF-8 text, not terminated,
// possibly several lines separated by CR or LF. Writing the single byte "8" into a
// service's mailslot asks it to connect and send its log; the DHCP service also answers
// "7" followed by the name of a reply mailslot with its server addresses (4 bytes each,
// network order, ended by a zero entry).
//
// Pure functions and constant tables, safe from any thread.

#include "common/mac.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class logSource : uint16_t {
  terminal = 1,
  tftp = 2,
  dhcp = 3,
  http = 4,
  https = 5,
  terminalChanged = 50,
};

constexpr std::size_t pipeMessageMin = 4;
constexpr std::size_t pipeMessageMax = 2000;
constexpr std::size_t terminalChangedSize = 8;
constexpr char announceRequest = '8';
constexpr char addressQueryRequest = '7';

// One boot service: its source code, its name in logs and its mailslot.
struct bootService {
  logSource source;
  const char* name;
  const char* mailslot;
};
// In the order the console announces itself to them.
inline constexpr bootService bootServices[] = {
    {logSource::tftp, "TFTP", "ZVFTPLogging"},
    {logSource::dhcp, "DHCP", "ZVDHCPLogging"},
    {logSource::http, "HTTP", "ZVHTTPLogging"},
    {logSource::https, "HTTPS", "ZVS_Logging"},
};
const bootService* bootServiceOf(logSource source);
// "tftp", "DHCP", ... compared without case.
const bootService* bootServiceNamed(std::string_view name);

// A source code the console knows (1 to 5 and 50).
bool knownLogSource(uint16_t code);

// The source code of a message's first two bytes; nullopt when there are fewer.
std::optional<uint16_t> pipeMessageSource(std::span<const uint8_t> message);

// Builds a message; nullopt when the result would be shorter than 4 or longer than
// 2000 bytes.
std::optional<std::vector<uint8_t>> makePipeMessage(uint16_t source, std::string_view payload);
std::vector<uint8_t> makeTerminalChangedMessage(const macAddress& mac);

}  // namespace zv
