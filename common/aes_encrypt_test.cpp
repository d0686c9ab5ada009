#include "common/aes_encrypt.h"

#include "testsupport/testSupport.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// Known answers made with the openssl command line, never with this code. For a
// password P the key material is
//   printf '%s' P | head -c 16 > p; openssl dgst -md5 -binary < p > h
//   { cat h; printf '\007'; cat p; } | openssl dgst -md5 -binary | od -An -tx1
// and EVP_BytesToKey's key and IV are the first 32 and next 16 bytes of D1 D2 D3, where
// Di is `openssl dgst -sha1 -binary` applied five times to D(i-1) || material || salt,
// the salt being printf '\023\132\153\057\330\161\116\234'. (The same loop with one
// round gives what `openssl enc -aes-256-cbc -md sha1 -S 135a6b2fd8714e9c -P` prints,
// which checks the loop.) The ciphertexts are then
//   printf '%s' TEXT | openssl enc -aes-256-cbc -K KEY -iv IV | od -An -tx1
std::string hex(std::string_view bytes) {
  return lowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string materialHex(const keyMaterial& key) {
  return key.set ? lowerHex(key.bytes.data(), key.bytes.size()) : "unset";
}

// The digest is MD5(MD5(p) || 7 || p) of at most 16 bytes up to a 0 byte; the key
// material is the same 16 bytes; the master and built-in passwords refuse non-ASCII.
TEST(AesEncrypt, DigestsAndKeyMaterialKnownAnswers) {
  struct row {
    std::string password;
    passwordBytes rule;
    const char* expected;  // the material in hexadecimal, or "unset"
  };
  const row rows[] = {
      {"secret", passwordBytes::any, "52a804f9c38b2f46d3acb690e53079ac"},
      {"", passwordBytes::any, "cd6eb61cd87d550daa93376cefc797d8"},
      // 20 characters count as their first 16.
      {"abcdefghijklmnopqrst", passwordBytes::any, "8668800e8d5592edd88ad4d960e07a9e"},
      {"abcdefghijklmnop", passwordBytes::asciiOnly, "8668800e8d5592edd88ad4d960e07a9e"},
      // The bytes end at a 0 byte.
      {std::string("secret\0tail", 11), passwordBytes::any, "52a804f9c38b2f46d3acb690e53079ac"},
      {"s\xC3\xA9"
       "cret",
       passwordBytes::asciiOnly, "unset"},
      {"Rk8vTq2mWc5YpLx", passwordBytes::asciiOnly, "b8073b3560eff90ba7f1b504bf38dd15"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.password);
    keyMaterial key;
    key.set = true;
    EXPECT_EQ(deriveKeyMaterial(r.password, key, r.rule), std::string(r.expected) != "unset");
    EXPECT_EQ(materialHex(key), r.expected);
    if (r.rule == passwordBytes::any) {
      EXPECT_EQ(passwordDigest(r.password).view(), r.expected);
    }
  }
  keyMaterial builtIn;
  ASSERT_TRUE(builtInKey(builtIn));
  EXPECT_EQ(materialHex(builtIn), "b8073b3560eff90ba7f1b504bf38dd15");

  // A non-ASCII remote-control password is digested as its bytes come.
  EXPECT_EQ(passwordDigest("s\xC3\xA9"
                           "cret")
                .view()
                .size(),
            32u);
  EXPECT_TRUE(digestFromText("52a804f9c38b2f46d3acb690e53079ac"));
  for (std::string_view bad :
       {"52A804F9C38B2F46D3ACB690E53079AC", "52a804f9c38b2f46d3acb690e53079a",
        "52a804f9c38b2f46d3acb690e53079ac0", "52a804f9c38b2f46d3acb690e530 9ac"})
    EXPECT_FALSE(digestFromText(bad)) << bad;
}

// The two stored forms: a digest under the built-in key (terminal files of type 0, the
// HTTPS password file) and the pass phrase under a master key (the key check file).
TEST(AesEncrypt, CipherKnownAnswersAndRoundTrips) {
  keyMaterial builtIn;
  ASSERT_TRUE(builtInKey(builtIn));
  keyMaterial master;
  ASSERT_TRUE(deriveKeyMaterial("secret", master, passwordBytes::asciiOnly));
  struct row {
    const keyMaterial* key;
    std::string plain;
    const char* cipher;
  };
  const row rows[] = {
      {&builtIn, "52a804f9c38b2f46d3acb690e53079ac",
       "723f0b86eb018d3e3ff0aedd25f7e5273723b5ae19719847a97172ecd1e888ec2b523f834ecef58e99a485656cd"
       "c7f22"},
      {&master, "Amber lanterns glow over the quiet harbors",
       "6c2a086508a2b57db371578858447bea1ef53f7aedbb4c5fe48472e86342b6b6994ad4e387578735d68f8f322f8"
       "88a9c"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.plain);
    cipherBuffer out;
    ASSERT_TRUE(encryptWithKey(*r.key, r.plain, out));
    EXPECT_EQ(hex(out.view()), r.cipher);
    EXPECT_EQ(out.bytes[out.length], 0);
    std::string cipher(out.view());
    ASSERT_TRUE(decryptWithKey(*r.key, cipher, out));
    EXPECT_EQ(out.view(), r.plain);
    EXPECT_EQ(out.bytes[out.length], 0);
    // Another key never gives the text back; a damaged ciphertext fails its padding
    // or decrypts to something else.
    const keyMaterial& other = r.key == &builtIn ? master : builtIn;
    EXPECT_FALSE(decryptWithKey(other, cipher, out) && out.view() == r.plain);
    EXPECT_FALSE(decryptWithKey(*r.key, cipher.substr(0, 47), out));
    EXPECT_EQ(out.length, 0u);
  }
}

// What the routines refuse: an unset key (an internal error), inputs whose output
// would not fit the 256-byte buffer, empty ciphertext.
TEST(AesEncrypt, RefusesUnsetKeysAndOversizedInput) {
  test::logCapture log;
  keyMaterial key;
  ASSERT_TRUE(builtInKey(key));
  cipherBuffer out;
  EXPECT_FALSE(encryptWithKey(keyMaterial(), "text", out));
  EXPECT_TRUE(log.contains("INTERNAL ERROR"));
  EXPECT_TRUE(encryptWithKey(key, std::string(239, 'x'), out));
  EXPECT_EQ(out.length, 240u);
  std::string longest(out.view());
  EXPECT_TRUE(decryptWithKey(key, longest, out));
  EXPECT_EQ(out.length, 239u);
  EXPECT_FALSE(encryptWithKey(key, std::string(240, 'x'), out));
  EXPECT_FALSE(decryptWithKey(key, std::string(256, 'x'), out));
  EXPECT_FALSE(decryptWithKey(key, "", out));
}

// The master key: unset until a password sets it, used only through the routines,
// cleared by a refused password and by clearMasterKey.
TEST(AesEncrypt, MasterKeyLifecycle) {
  test::logCapture log;
  clearMasterKey();
  cipherBuffer out;
  EXPECT_FALSE(masterKeySet());
  EXPECT_FALSE(encryptWithMasterKey("text", out));

  ASSERT_TRUE(setMasterKeyFromPassword("secret"));
  EXPECT_TRUE(masterKeySet());
  ASSERT_TRUE(encryptWithMasterKey("Amber lanterns glow over the quiet harbors", out));
  EXPECT_EQ(hex(out.view()),
            "6c2a086508a2b57db371578858447bea1ef53f7aedbb4c5fe48472e86342b6b6994ad4e387578735d68f8f"
            "322f888a9c");
  std::string cipher(out.view());
  ASSERT_TRUE(decryptWithMasterKey(cipher, out));
  EXPECT_EQ(out.view(), "Amber lanterns glow over the quiet harbors");
  EXPECT_FALSE(setMasterKeyFromPassword("s\xC3\xA9-cret"));
  EXPECT_FALSE(masterKeySet());
  EXPECT_FALSE(decryptWithMasterKey(cipher, out));
  // A copy of a key material replaces it; an unset one clears it.
  keyMaterial same;
  ASSERT_TRUE(deriveKeyMaterial("secret", same));
  setMasterKey(same);
  ASSERT_TRUE(decryptWithMasterKey(cipher, out));
  setMasterKey(keyMaterial());
  EXPECT_FALSE(masterKeySet());
  setMasterKey(same);
  clearMasterKey();
  EXPECT_FALSE(masterKeySet());
  EXPECT_FALSE(decryptWithMasterKey(cipher, out));
}

}  // namespace
}  // namespace zv
