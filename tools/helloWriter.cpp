/*
 * Builds the hello messages a terminal sends, in two framings: an announcement, which is a type
 * byte and then the body, and a TCP frame, which is a four-byte length and then the body. Both
 * bodies come from putBody, whose variant decides which fields appear. A key adds a tag byte and
 * an Ed25519 detached signature over every byte before it. signingKey holds a libsodium key pair,
 * loads its secret from a private hexadecimal file, saves it by writing a temporary file and
 * renaming it, and wipes the secret on destruction.
 */
#include "tools/helloWriter.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zv {
namespace {

using bytes = std::vector<uint8_t>;

void putU32(bytes& out, uint32_t value) {
  // Little-endian: 0x01020304 gives 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Network-order address as it goes on the wire: the bytes in memory order.
void putAddress(bytes& out, uint32_t address) {
  uint8_t raw[4];
  // The bytes are copied in memory order, so an address in network order goes out as a.b.c.d.
  std::memcpy(raw, &address, 4);
  out.insert(out.end(), raw, raw + 4);
}

// A counted text with its terminating zero; a length of 0 for an empty text.
void putText(bytes& out, std::string_view text, std::size_t limit) {
  // An empty text is only a zero length, with no terminator.
  if (text.empty()) {
    putU32(out, 0);
    return;
  }
  // Cut to limit - 1 so that text and zero fit in `limit`, and the length counts the zero: "abc"
  // gives 04 00 00 00 'a' 'b' 'c' 00.
  text = text.substr(0, limit - 1);
  putU32(out, static_cast<uint32_t>(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

void putBody(bytes& out, const helloFields& f, helloVariant variant) {
  putText(out, f.version, variant == helloVariant::udp ? maxUdpVersionLength : maxTcpVersionLength);
  putText(out, f.host, maxHostLength);
  out.insert(out.end(), f.mac.bytes.begin(), f.mac.bytes.end());
  // Optional fields are tagged and left out when zero or empty.
  if (f.dhcpServer != 0) {
    out.push_back(tagDhcpServer);
    putAddress(out, f.dhcpServer);
  }
  out.push_back(tagPlatform);
  out.push_back(static_cast<uint8_t>(f.platform));
  // The TCP variant ends after the platform, with no address or last login.
  if (variant == helloVariant::tcp) return;
  if (f.address != 0) {
    out.push_back(tagAddress);
    putAddress(out, f.address);
  }
  if (!f.lastLogin.empty()) {
    const bytes login = scrambleLastLogin(std::u16string_view(f.lastLogin).substr(0, maxLastLogin),
                                          f.mac, f.address);
    out.push_back(tagLastLogin);
    // The length byte counts bytes, two per unit, after the name is cut to maxLastLogin units.
    out.push_back(static_cast<uint8_t>(login.size()));
    out.insert(out.end(), login.begin(), login.end());
  }
}

void putSignature(bytes& out, const signingKey* key) {
  if (!key) return;
  // The signature covers everything written so far: the type byte in an announcement, and the body
  // without its length prefix in a frame.
  const auto signature = key->sign(out);
  out.push_back(tagSignature);
  out.insert(out.end(), signature.begin(), signature.end());
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

signingKey signingKey::generate() {
  // libsodium must be initialised before use; a failure aborts.
  if (sodium_init() < 0) std::abort();
  signingKey key;
  crypto_sign_keypair(key.public_.data(), key.secret_.data());
  return key;
}

signingKey::~signingKey() {
  sodium_memzero(secret_.data(), secret_.size());
}

std::optional<signingKey> signingKey::load(const std::string& path, std::string& error) {
  if (sodium_init() < 0) std::abort();
  // O_NOFOLLOW refuses a symbolic link at the path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  char text[160];
  ssize_t n = -1;
  // Only a regular file with no group or other permission bits is read, in one read of at most 160
  // bytes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0)
    n = ::read(fd, text, sizeof text);
  else
    error = path + " is not a private file (mode 0600 expected)";
  ::close(fd);
  if (n < 0) {
    if (error.empty()) error = "cannot read " + path;
    return std::nullopt;
  }
  signingKey key;
  std::size_t length = static_cast<std::size_t>(n);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  // Exactly two digits per secret byte; digits of either case are accepted.
  bool good = length == 2 * key.secret_.size();
  for (std::size_t i = 0; good && i < key.secret_.size(); ++i) {
    const int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    good = hi >= 0 && lo >= 0;
    key.secret_[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // Wipes the stack copy of the hexadecimal text.
  sodium_memzero(text, sizeof text);
  if (!good) {
    error = path + " does not hold a signing key (128 hexadecimal digits)";
    return std::nullopt;
  }
  // The public half is derived from the secret rather than stored.
  crypto_sign_ed25519_sk_to_pk(key.public_.data(), key.secret_.data());
  return key;
}

bool signingKey::save(const std::string& path) const {
  // sodium_bin2hex writes the digits and a terminating zero; that zero is then replaced by '\n',
  // so a 64-byte secret gives 128 digits and a newline.
  std::string text(2 * secret_.size() + 1, '\n');
  sodium_bin2hex(text.data(), text.size(), secret_.data(), secret_.size());
  text.back() = '\n';
  const std::string temporary = path + ".new";
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // fchmod sets 0600 even when a .new file already existed, since the mode given to open applies
  // only on creation.
  bool good = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) good = ::close(fd) == 0 && good;
  sodium_memzero(text.data(), text.size());
  // The path is replaced only after a complete write and close, so it holds either the old key or
  // the new one.
  good = good && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!good) ::unlink(temporary.c_str());
  return good;
}

std::array<uint8_t, helloSignatureSize> signingKey::sign(const bytes& message) const {
  std::array<uint8_t, helloSignatureSize> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_.data());
  return signature;
}

bytes writeAnnouncement(const helloFields& fields, const signingKey* key) {
  bytes out{helloAnnouncementType};
  putBody(out, fields, helloVariant::udp);
  putSignature(out, key);
  return out;
}

bytes writeHelloFrame(const helloFields& fields, const signingKey* key) {
  bytes body;
  putBody(body, fields, helloVariant::tcp);
  putSignature(body, key);
  bytes out;
  // The prefix counts the body and signature but not itself.
  putU32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bytes scrambleLastLogin(std::u16string_view name, const macAddress& mac, uint32_t address) {
  uint8_t a[4];
  std::memcpy(a, &address, 4);
  bytes payload;
  const std::size_t units = name.size();
  for (std::size_t i = 0; i < units; ++i) {
    // Units are taken from the end of the name, and each is XORed with a MAC byte as the high byte
    // and an address byte as the low byte: i=0 uses the last unit with mac[5] and a[3], and i=1
    // uses the one before it with mac[0] and a[0].
    const unsigned mask = unsigned(mac.bytes[(i + 5) % 6]) << 8 | a[(i + 3) % 4];
    const unsigned unit = name[units - 1 - i] ^ mask;
    // Each result is written low byte first.
    payload.push_back(static_cast<uint8_t>(unit & 0xFF));
    payload.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return payload;
}

}  // namespace zv
