/*
 * Turns a password into 16 bytes of key material by two rounds of MD5, then runs AES-256-CBC with
 * a key and IV that EVP_BytesToKey derives from that material (SHA-1, a fixed salt, 5 rounds). The
 * process-wide master key lives in libsodium's guarded, locked memory, and a mutex covers it;
 * every master-key call holds the lock for its whole run, including the cipher. Each intermediate
 * digest, derived key and scratch buffer is wiped before it goes out of scope, on success and on
 * failure alike.
 */
#include "common/aes_encrypt.h"

#include "platform/diagnostics.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

namespace zv {
namespace {

// The salt of EVP_BytesToKey: two 32-bit constants, little-endian. Part of the format
// of every stored password file.
constexpr unsigned saltFirst = 0x2F6B5A13u;
constexpr unsigned saltSecond = 0x9C4E71D8u;
// The bytes run lowest first: the first constant's low byte comes first, then the second
// constant's. Changing the order or the values makes files stored earlier undecryptable.
constexpr std::array<unsigned char, 8> salt = {
    saltFirst & 0xFF,          (saltFirst >> 8) & 0xFF,  (saltFirst >> 16) & 0xFF,
    (saltFirst >> 24) & 0xFF,  saltSecond & 0xFF,        (saltSecond >> 8) & 0xFF,
    (saltSecond >> 16) & 0xFF, (saltSecond >> 24) & 0xFF};
constexpr int keyRounds = 5;

// The password of the built-in key; the boot services carry the same.
constexpr std::string_view builtInPassword = "Rk8vTq2mWc5YpLx";

constexpr std::size_t passwordLimit = 16;
// PKCS padding adds 1 to 16 bytes, so an input at this limit gives at most cipherBufferSize - 1
// bytes. That passes the strict check at the copy below.
constexpr std::size_t encryptInputLimit = cipherBufferSize - 1 - 16;
// Decryption never gives more bytes than it takes, so one spare byte is enough.
constexpr std::size_t decryptInputLimit = cipherBufferSize - 1;

// The password's bytes as the derivation takes them: up to a 0 byte, at most 16.
std::string_view usedBytes(std::string_view password) {
  // For example, "abc\0def" gives "abc", and a 20-character password gives its first 16 bytes.
  std::size_t end = password.find('\0');
  if (end != std::string_view::npos) password = password.substr(0, end);
  return password.substr(0, passwordLimit);
}

// EVP_BytesToKey's key and IV, wiped when the cipher is done with them.
struct derivedKey {
  std::array<unsigned char, EVP_MAX_KEY_LENGTH> key{};
  std::array<unsigned char, EVP_MAX_IV_LENGTH> iv{};
  ~derivedKey() {
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(iv.data(), iv.size());
  }
};

using cipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool runCipher(const keyMaterial& material, std::string_view input, cipherBuffer& out,
               bool encrypt) {
  out.clear();
  if (!material.set) {
    ZV_INTERNAL_ERROR(EINVAL);
    return false;
  }
  if (input.size() > (encrypt ? encryptInputLimit : decryptInputLimit)) {
    logMessage("AES: %zu bytes are more than the cipher buffer takes.", input.size());
    return false;
  }
  // Its destructor wipes the key and IV on every return below, including the early ones.
  derivedKey derived;
  int size =
      EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt.data(), material.bytes.data(),
                     int(material.bytes.size()), keyRounds, derived.key.data(), derived.iv.data());
  // EVP_BytesToKey returns the key length in bytes, which for AES-256 must be 32. Any other value,
  // including 0 on failure, stops here.
  if (size != 32) {
    logMessage("AES: key size is %d bits - should be 256 bits.", size * 8);
    logMessage("Couldn't initialize AES cipher");
    return false;
  }
  cipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, derived.key.data(),
                                    derived.iv.data(), encrypt ? 1 : 0) != 1) {
    logMessage("Couldn't initialize AES cipher");
    return false;
  }
  // A block more than the input: the room EVP asks for; wiped with the buffer.
  std::array<unsigned char, cipherBufferSize + 32> scratch{};
  int updated = 0;
  int finished = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  bool ok = EVP_CipherUpdate(context.get(), scratch.data(), &updated, in, int(input.size())) == 1 &&
            EVP_CipherFinal_ex(context.get(), scratch.data() + updated, &finished) == 1;
  // Padding makes the output up to a block longer than the input when encrypting, and up to a
  // block shorter when decrypting.
  std::size_t length = ok ? std::size_t(updated) + std::size_t(finished) : 0;
  if (ok && length < cipherBufferSize) {
    std::copy_n(scratch.begin(), length, out.bytes.begin());
    out.length = length;
  } else if (ok) {
    logMessage("AES: the output of %zu bytes does not fit.", length);
    ok = false;
  }
  // The wipe runs whether the cipher succeeded or failed.
  OPENSSL_cleanse(scratch.data(), scratch.size());
  return ok;
}

// The master key and its guard. The key's memory is freed (and wiped) at exit.
struct masterKeyHolder {
  std::mutex mutex;
  lockedKey key;
};

// The holder is built on first use, and C++ makes that start thread-safe. At exit its lockedKey
// destructor frees the key.
masterKeyHolder& master() {
  static masterKeyHolder holder;
  return holder;
}

}  // namespace

lockedKey::lockedKey() {
  // If libsodium cannot start or allocate, key_ stays null and wipe does nothing.
  if (sodium_init() < 0) return;
  // Guard pages around it, locked against paging; sodium_free wipes it.
  void* memory = sodium_malloc(sizeof(keyMaterial));
  if (!memory) {
    logMessage("No locked memory for a key: %s", errnoText("sodium_malloc", errno).c_str());
    return;
  }
  // The material is built in place inside the guarded block. sodium_free releases it without a
  // destructor call, which is enough because keyMaterial holds only plain arrays and flags.
  key_ = new (memory) keyMaterial();
}

lockedKey::~lockedKey() {
  if (key_) sodium_free(key_);
}

void lockedKey::wipe() {
  if (!key_) return;
  // Zeroing the whole struct also clears its set flag, so runCipher then refuses the key.
  sodium_memzero(key_, sizeof(keyMaterial));
}

void digestText::clear() {
  OPENSSL_cleanse(chars.data(), chars.size());
}

void cipherBuffer::clear() {
  OPENSSL_cleanse(bytes.data(), bytes.size());
  length = 0;
}

std::optional<std::array<unsigned char, 16>> md5Digest(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 ||
      size != 16)
    return std::nullopt;
  std::array<unsigned char, 16> result{};
  std::copy_n(digest.begin(), result.size(), result.begin());
  OPENSSL_cleanse(digest.data(), digest.size());
  return result;
}

std::string lowerHex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0xF]);
  }
  return text;
}

// out is reset first, so every failure below leaves it unset. For the password "ab", the inner
// digest is MD5("ab"), and the outer input is 16 + 1 + 2 = 19 bytes.
bool deriveKeyMaterial(std::string_view password, keyMaterial& out, passwordBytes rule) {
  out = keyMaterial();
  std::string_view used = usedBytes(password);
  if (rule == passwordBytes::asciiOnly) {
    // Under asciiOnly, any byte above 0x7F rejects the password, for example a UTF-8 letter.
    for (char c : used)
      if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  std::optional<std::array<unsigned char, 16>> inner = md5Digest(used);
  if (!inner) return false;
  // MD5 of the 16 bytes of the inner digest, one byte 7, and the password again.
  std::array<char, 16 + 1 + passwordLimit> outerInput{};
  std::copy(inner->begin(), inner->end(), outerInput.begin());
  outerInput[16] = '\x07';
  std::copy(used.begin(), used.end(), outerInput.begin() + 17);
  std::optional<std::array<unsigned char, 16>> outer =
      md5Digest(std::string_view(outerInput.data(), 17 + used.size()));
  OPENSSL_cleanse(inner->data(), inner->size());
  OPENSSL_cleanse(outerInput.data(), outerInput.size());
  if (!outer) return false;
  out.bytes = *outer;
  out.set = true;
  OPENSSL_cleanse(outer->data(), outer->size());
  return true;
}

digestText passwordDigest(std::string_view password) {
  digestText digest;
  // The material is derived into locked memory, not onto the stack. A failure returns the default
  // digestText.
  lockedKey key;
  if (!key.usable() || !deriveKeyMaterial(password, *key.get())) return digest;
  static constexpr char digits[] = "0123456789abcdef";
  // Each byte becomes two lowercase hex digits, high nibble first: 0x3F gives "3f".
  for (std::size_t i = 0; i < keyMaterialSize; ++i) {
    digest.chars[2 * i] = digits[key.get()->bytes[i] >> 4];
    digest.chars[2 * i + 1] = digits[key.get()->bytes[i] & 0xF];
  }
  return digest;
}

std::optional<digestText> digestFromText(std::string_view text) {
  // Only text of exactly digestLength characters, all of them 0-9 or a-f, is accepted. Uppercase
  // hex fails.
  if (text.size() != digestLength) return std::nullopt;
  digestText digest;
  for (std::size_t i = 0; i < digestLength; ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    digest.chars[i] = c;
  }
  return digest;
}

bool builtInKey(keyMaterial& out) {
  if (deriveKeyMaterial(builtInPassword, out, passwordBytes::asciiOnly)) return true;
  ZV_INTERNAL_ERROR();
  return false;
}

bool encryptWithKey(const keyMaterial& key, std::string_view input, cipherBuffer& out) {
  return runCipher(key, input, out, true);
}

bool decryptWithKey(const keyMaterial& key, std::string_view input, cipherBuffer& out) {
  return runCipher(key, input, out, false);
}

bool masterKeySet() {
  masterKeyHolder& m = master();
  std::lock_guard lock(m.mutex);
  return m.key.isSet();
}

void setMasterKey(const keyMaterial& key) {
  masterKeyHolder& m = master();
  std::lock_guard lock(m.mutex);
  m.key.wipe();
  // When the given key is unset, the master key stays wiped, so the call works as a clear.
  if (m.key.usable() && key.set) *m.key.get() = key;
}

bool setMasterKeyFromPassword(std::string_view password) {
  masterKeyHolder& m = master();
  std::lock_guard lock(m.mutex);
  m.key.wipe();
  // The wipe comes first, so a rejected password leaves no master key rather than the previous
  // one.
  return m.key.usable() && deriveKeyMaterial(password, *m.key.get(), passwordBytes::asciiOnly);
}

void clearMasterKey() {
  masterKeyHolder& m = master();
  std::lock_guard lock(m.mutex);
  m.key.wipe();
}

bool encryptWithMasterKey(std::string_view input, cipherBuffer& out) {
  masterKeyHolder& m = master();
  std::lock_guard lock(m.mutex);
  // This keyMaterial is default-built with set false, so without usable locked memory runCipher
  // reports an internal error and fails.
  static const keyMaterial unset;
  return runCipher(m.key.usable() ? *m.key.get() : unset, input, out, true);
}

bool decryptWithMasterKey(std::string_view input, cipherBuffer& out) {
  masterKeyHolder& m = master();
  std::lock_guard lock(m.mutex);
  static const keyMaterial unset;
  return runCipher(m.key.usable() ? *m.key.get() : unset, input, out, false);
}

}  // namespace zv
