/*
 * Finds boot services in the header's table by source code or by case-insensitive name, checks
 * source codes, and builds or reads the 2-byte little-endian source prefix of log-pipe messages.
 */
#include "common/pipeMessage.h"

#include "platform/textConv.h"

#include <cstring>

namespace zv {

const bootService* bootServiceOf(logSource source) {
  for (const bootService& service : bootServices)
    if (service.source == source) return &service;
  return nullptr;
}

const bootService* bootServiceNamed(std::string_view name) {
  for (const bootService& service : bootServices)
    if (equalsNoCase(name, service.name)) return &service;
  return nullptr;
}

bool knownLogSource(uint16_t code) {
  return (code >= uint16_t(logSource::terminal) && code <= uint16_t(logSource::https)) ||
         code == uint16_t(logSource::terminalChanged);
}

std::optional<uint16_t> pipeMessageSource(std::span<const uint8_t> message) {
  if (message.size() < 2) return std::nullopt;
  // Little-endian: the bytes 0x03 0x00 give 3, the DHCP source.
  return uint16_t(message[0] | (message[1] << 8));
}

std::optional<std::vector<uint8_t>> makePipeMessage(uint16_t source, std::string_view payload) {
  // The 2-byte code counts toward both limits, so the payload may be 2 to 1998 bytes.
  if (payload.size() + 2 < pipeMessageMin || payload.size() + 2 > pipeMessageMax)
    return std::nullopt;
  std::vector<uint8_t> message(2 + payload.size());
  message[0] = uint8_t(source & 0xFF);
  message[1] = uint8_t(source >> 8);
  if (!payload.empty()) std::memcpy(message.data() + 2, payload.data(), payload.size());
  return message;
}

std::vector<uint8_t> makeTerminalChangedMessage(const macAddress& mac) {
  std::vector<uint8_t> message(terminalChangedSize);
  // The code 50 fits in the low byte, so the high byte is 0; six MAC bytes follow, filling the 8
  // bytes.
  message[0] = uint8_t(logSource::terminalChanged);
  message[1] = 0;
  std::memcpy(message.data() + 2, mac.bytes.data(), 6);
  return message;
}

}  // namespace zv
