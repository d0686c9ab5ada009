#pragma once
// Password digests and the AES helper of stored passwords.
//
// Every password the product stores or sends (remote control, the setup password of
// boot media, the HTTPS password) travels as its digest: 32 lower-case hexadecimal
// characters of MD5(MD5(p) || 0x07 || p), p being at most the first 16 bytes of the
// password. The same 16 bytes, as a `keyMaterial`, are the key of the cipher routines:
// AES-256-CBC with PKCS#7 padding, its key and IV made by EVP_BytesToKey (SHA-1, an
// 8-byte salt fixed in the program, 5 rounds) from the 16 bytes. The salt and the
// built-in password are part of the stored files' format: the boot services and older
// consoles read what this module writes, so neither may change.
//
// The master key is one process-wide key material kept in locked memory (never paged
// out, wiped when replaced, cleared or at exit) and used only through the functions
// below, so it is never copied out of that memory.
//
// Thread safety: every function may be called from any thread; the master key is
// guarded by its own mutex.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

constexpr std::size_t keyMaterialSize = 16;
constexpr std::size_t digestLength = 32;
// The cipher routines' output buffer: at most 255 bytes and a terminating 0.
constexpr std::size_t cipherBufferSize = 256;

// 16 bytes made from a password, and whether it holds a key at all. An unset key is
// refused by the cipher routines.
struct keyMaterial {
  std::array<unsigned char, keyMaterialSize> bytes{};
  bool set = false;
};

// One key material in memory of its own that is locked against paging and wiped when
// the object goes. Not copyable; any thread, one at a time.
class lockedKey {
 public:
  lockedKey();
  ~lockedKey();
  lockedKey(const lockedKey&) = delete;
  lockedKey& operator=(const lockedKey&) = delete;

  // False when no memory could be had (the key then stays unset).
  bool usable() const { return key_ != nullptr; }
  keyMaterial* get() { return key_; }
  const keyMaterial* get() const { return key_; }
  bool isSet() const { return key_ && key_->set; }
  void wipe();

 private:
  keyMaterial* key_ = nullptr;
};

// A password digest: 32 lower-case hexadecimal characters and a terminating 0; all
// zero when no digest is known. Wiped when destroyed or cleared.
struct digestText {
  std::array<char, digestLength + 1> chars{};

  digestText() = default;
  digestText(const digestText&) = default;
  digestText& operator=(const digestText&) = default;
  ~digestText() { clear(); }

  bool empty() const { return chars[0] == 0; }
  // The 32 characters (empty when no digest is known).
  std::string_view view() const {
    return empty() ? std::string_view() : std::string_view(chars.data(), digestLength);
  }
  void clear();
  friend bool operator==(const digestText& a, const digestText& b) { return a.chars == b.chars; }
};

// The cipher routines' output: `length` bytes followed by a 0 in a zeroed 256-byte
// buffer, wiped when destroyed.
struct cipherBuffer {
  std::array<unsigned char, cipherBufferSize> bytes{};
  std::size_t length = 0;

  cipherBuffer() = default;
  cipherBuffer(const cipherBuffer&) = delete;
  cipherBuffer& operator=(const cipherBuffer&) = delete;
  ~cipherBuffer() { clear(); }

  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), length}; }
  void clear();
};

// Which bytes a password may hold. The master password and the built-in password are
// printable ASCII (the inputs let nothing else through); a byte above 0x7F there makes
// the derivation fail. Other passwords are taken as they come.
enum class passwordBytes { any, asciiOnly };

// The MD5 digest of the bytes (RFC 1321); nullopt only when the library fails.
std::optional<std::array<unsigned char, 16>> md5Digest(std::string_view bytes);
// Lower-case hexadecimal, high nibble first.
std::string lowerHex(const unsigned char* bytes, std::size_t size);

// The key material of a password: the bytes up to a 0 byte, at most 16 of them. False
// (and `out` unset) when a byte is refused or the digest fails.
bool deriveKeyMaterial(std::string_view password, keyMaterial& out,
                       passwordBytes rule = passwordBytes::any);
// The digest of a password as text; empty when the digest fails.
digestText passwordDigest(std::string_view password);
// The digest a text names: exactly 32 lower-case hexadecimal characters.
std::optional<digestText> digestFromText(std::string_view text);

// The key of files every installation can read: derived afresh from the password built
// into the program. It protects nothing against whoever has the program.
bool builtInKey(keyMaterial& out);

// AES-256-CBC of `input` (at most 239 bytes to encrypt, 255 to decrypt) under the key.
// `out` is zeroed first; on success it holds the output and a 0 after it. An unset key
// is an internal error; a failure of the cipher writes "Couldn't initialize AES cipher"
// or the reason to the diagnostic log. Decryption fails on a wrong key or damaged input
// (the padding does not check out).
bool encryptWithKey(const keyMaterial& key, std::string_view input, cipherBuffer& out);
bool decryptWithKey(const keyMaterial& key, std::string_view input, cipherBuffer& out);

// The process-wide master key: unset at start, set from the master password, cleared
// when the user gives none. It lives only in locked memory for the run of the program.
bool masterKeySet();
// Replaces the master key with a copy of `key` (an unset key clears it).
void setMasterKey(const keyMaterial& key);
// Replaces the master key with the key material of a master password (ASCII only);
// false, and the key cleared, when the password is refused.
bool setMasterKeyFromPassword(std::string_view password);
void clearMasterKey();
// The cipher routines under the master key; false (internal error) when it is unset.
bool encryptWithMasterKey(std::string_view input, cipherBuffer& out);
bool decryptWithMasterKey(std::string_view input, cipherBuffer& out);

}  // namespace zv
