#pragma once
// The terminal's side of the hello: what a simulated terminal, a test or a benchmark
// sends where a real terminal would. Builds the announcement (UDP 779) and the first
// frame of the log stream (TCP 779), signed with an Ed25519 key pair of the
// deployment, and the scrambled last-login field.
//
// A signing key file is the 64-byte libsodium secret key (seed and public half) as 128
// hexadecimal digits and a line end; it is written with mode 0600 and refused when
// anyone but its owner may read it. Secret bytes are wiped when a key goes away.
//
// Pure functions and values; any thread.

#include "common/mac.h"
#include "common/zvcProtocol.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

class signingKey {
 public:
  // A fresh key pair from the system's random source.
  static signingKey generate();
  // Reads a key file; nullopt, with the reason in `error`, when it cannot be read, is
  // readable by others, or is not a key.
  static std::optional<signingKey> load(const std::string& path, std::string& error);
  // Writes the key file (mode 0600, replaced whole).
  bool save(const std::string& path) const;

  signingKey(const signingKey& other) = default;
  signingKey& operator=(const signingKey& other) = default;
  ~signingKey();

  const helloKey& publicKey() const { return public_; }
  std::array<uint8_t, helloSignatureSize> sign(const std::vector<uint8_t>& message) const;

 private:
  signingKey() = default;
  std::array<uint8_t, 64> secret_{};
  helloKey public_{};
};

// What a terminal says about itself.
struct helloFields {
  std::string version;  // "6.2.63"; empty: none
  std::string host;     // empty: none
  macAddress mac;
  uint32_t dhcpServer = 0;   // network order; 0: no tag 1
  uint32_t address = 0;      // network order; 0: no tag 6 (UDP only)
  uint32_t platform = 0;     // tag 5 always sent
  std::u16string lastLogin;  // empty: no tag 8 (UDP only)
};

// The announcement: type byte 2, the body, then tag 7 when a key is given.
std::vector<uint8_t> writeAnnouncement(const helloFields& fields, const signingKey* key);
// The log stream's first frame: 4-byte length and the body (tags 1, 5 and 7 only).
std::vector<uint8_t> writeHelloFrame(const helloFields& fields, const signingKey* key);

// Tag 8's payload for a name, scrambled with the MAC and the tag 6 address bytes
// (network order, as sent).
std::vector<uint8_t> scrambleLastLogin(std::u16string_view name, const macAddress& mac,
                                       uint32_t address);

}  // namespace zv
