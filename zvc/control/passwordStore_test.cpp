#include "zvc/control/passwordStore.h"

#include "common/installPaths.h"
#include "platform/files.h"
#include "testsupport/testSupport.h"
#include "zvc/ui/userSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace zv {
namespace {

// Ciphertexts made with the openssl command line (common/aes_encrypt_test.cpp tells
// how the key and IV of a password are derived there):
//   printf '52a804f9c38b2f46d3acb690e53079ac' | openssl enc -aes-256-cbc -K KEY -iv IV
// with the key and IV of the built-in password "Rk8vTq2mWc5YpLx" (builtInDigest) and of
// the master password "secret" (masterDigest), and
//   printf 'Amber lanterns glow over the quiet harbors' | openssl enc -aes-256-cbc ...
// with those of "secret" (checkOfSecret) and "other" (checkOfOther).
constexpr const char* secretDigest = "52a804f9c38b2f46d3acb690e53079ac";  // of "secret"
const std::string builtInDigest = test::hexBytes(
    "723f0b86eb018d3e3ff0aedd25f7e5273723b5ae19719847a97172ecd1e888ec2b523f834ecef58e99a485656cd"
    "c7f22");
const std::string masterDigest = test::hexBytes(
    "20dbd6a93716d0ad4c05e7be48033c188985b8dcec975b8768d18c9abd0431aeb8bfabd7bd18d509671d0fbbbe5"
    "99ea1");
const std::string checkOfSecret = test::hexBytes(
    "6c2a086508a2b57db371578858447bea1ef53f7aedbb4c5fe48472e86342b6b6994ad4e387578735d68f8f322f8"
    "88a9c");
const std::string checkOfOther = test::hexBytes(
    "360e170f936a0827254e80c348800830d1bdaa701f4e4dfcb136dcdce6065ca4488e68b0de5e8c2f90dfb88784f"
    "0f9fe");

constexpr macAddress terminalMac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

// An installation in a temporary directory, a per-user store, and prompts that record
// every box and answer from a script; the master password dialog answers with the
// queued passwords (an empty queue: the user gives none).
class PasswordStore : public ::testing::Test {
 protected:
  void SetUp() override {
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    clearMasterKey();
    prompts.box = [this](const std::string& text, boxButtons) {
      boxes.push_back(text);
      if (answers.empty()) return boxAnswer::cancel;
      boxAnswer a = answers.front();
      answers.pop_front();
      return a;
    };
    prompts.askMaster = [this](keyPurpose purpose) {
      asked.push_back(purpose);
      if (masterPasswords.empty()) {
        clearMasterKey();
        return false;
      }
      setMasterKeyFromPassword(masterPasswords.front());
      masterPasswords.pop_front();
      return masterKeySet();
    };
  }
  void TearDown() override {
    clearMasterKey();
    resetInstallationPaths();
  }

  std::string keys() const { return paths().keysDir; }
  void setSettings(uint32_t save, uint32_t type) {
    ASSERT_TRUE(store.set(userSettingsKey, "ZVRC_savePasswords", regValue::dword(save)));
    ASSERT_TRUE(store.set(userSettingsKey, "ZVRC_saveType", regValue::dword(type)));
  }
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  test::tempDir dir;
  test::logCapture log;
  registryStore store{dir / "hkcu.conf"};
  passwordPrompts prompts;
  std::vector<std::string> boxes;
  std::deque<boxAnswer> answers;
  std::deque<std::string> masterPasswords;
  std::vector<keyPurpose> asked;
};

// The two values as stored, with the defaults for a missing key and a missing value;
// what is written reads back.
TEST_F(PasswordStore, SettingsReadAsStoredOrDefault) {
  struct row {
    const char* file;
    bool save;
    keyType type;
  };
  const row rows[] = {
      {"", false, keyType::builtIn},
      {"[Software\\Zelvar\\ZVCenter]\nposX = dword:3\n", false, keyType::master},
      {"[Software\\Zelvar\\ZVCenter]\nZVRC_savePasswords = dword:0x101\nZVRC_saveType = dword:0\n",
       true, keyType::builtIn},
      {"[Software\\Zelvar\\ZVCenter]\nZVRC_savePasswords = dword:0x100\nZVRC_saveType = dword:1\n",
       false, keyType::master},
      {"[Software\\Zelvar\\ZVCenter]\nZVRC_savePasswords = sz:1\nZVRC_saveType = dword:7\n", false,
       keyType::master},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    test::writeFile(store.path(), r.file);
    passwordSettings s = readPasswordSettings(store);
    EXPECT_EQ(s.savePasswords, r.save);
    EXPECT_EQ(s.type, r.type);
  }
  ASSERT_TRUE(writePasswordSettings(store, {true, keyType::builtIn}));
  EXPECT_TRUE(readPasswordSettings(store).savePasswords);
  EXPECT_EQ(readPasswordSettings(store).type, keyType::builtIn);
  uint32_t type = 9;
  EXPECT_EQ(store.queryDword(userSettingsKey, "ZVRC_saveType", type), regStatus::ok);
  EXPECT_EQ(type, 0u);
}

// Every form of a terminal's file, made by an independent implementation, and what
// loading it gives; no form of a file makes it crash or trust what it cannot check.
TEST_F(PasswordStore, LoadsEveryFormOfTheFile) {
  setSettings(1, 1);  // the type setting never decides how a file is read
  test::writeFile(keys() + "zvrc_key.zvc", checkOfSecret);
  struct row {
    const char* name;
    std::string bytes;  // "missing": no file
    loadStatus status;
    keyType type;
  };
  const row rows[] = {
      {"missing", "missing", loadStatus::missing, keyType::builtIn},
      {"empty", "", loadStatus::missing, keyType::builtIn},
      {"built-in key", "0" + builtInDigest, loadStatus::loaded, keyType::builtIn},
      {"master key", "1" + masterDigest, loadStatus::loaded, keyType::master},
      {"older form", masterDigest, loadStatus::loaded, keyType::master},
      {"unknown type", "2" + builtInDigest, loadStatus::unusable, keyType::builtIn},
      {"one byte more", "0" + builtInDigest + "x", loadStatus::unusable, keyType::builtIn},
      {"a block short", "0" + builtInDigest.substr(16), loadStatus::unusable, keyType::builtIn},
      {"too large", std::string(300, '0'), loadStatus::unusable, keyType::builtIn},
      // The pass phrase decrypts but is not a digest.
      {"not a digest", "1" + checkOfSecret, loadStatus::unusable, keyType::master},
      {"wrong key", "0" + masterDigest, loadStatus::undecryptable, keyType::builtIn},
  };
  const std::string path = terminalPasswordPath(terminalMac);
  EXPECT_EQ(path, keys() + "00.1A.2B.3C.4D.5E.zvrcpassword");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    removeIfPresent(path);
    if (r.bytes != "missing") test::writeFile(path, r.bytes);
    masterPasswords = {"secret"};
    loadedPassword loaded = loadTerminalPassword(terminalMac, prompts);
    EXPECT_EQ(loaded.status, r.status);
    if (r.status != loadStatus::unusable) {
      EXPECT_EQ(loaded.type, r.type);
    }
    EXPECT_EQ(loaded.digest.view(), r.status == loadStatus::loaded ? secretDigest : "");
    // An empty file goes when it is read; every other file stays.
    EXPECT_EQ(test::exists(path), r.bytes != "missing" && !r.bytes.empty());
  }
  // The master password was asked once, for loading, and kept for the rest of the run.
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(asked, std::vector<keyPurpose>{keyPurpose::load});

  // A link in the file's place is not followed.
  removeIfPresent(path);
  test::writeFile(dir / "elsewhere", "0" + builtInDigest);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
  EXPECT_EQ(loadTerminalPassword(terminalMac, prompts).status, loadStatus::unusable);
}

// A file under the master key while none is set: the running session ends first, then
// the master password is asked until the key check file confirms it; a wrong one is
// refused with its box and never kept, and giving none loads nothing.
TEST_F(PasswordStore, MasterKeyIsAskedAndCheckedBeforeLoading) {
  const std::string path = terminalPasswordPath(terminalMac);
  test::writeFile(path, "1" + masterDigest);
  int sessionsEnded = 0;
  auto endSession = [&] {
    ++sessionsEnded;
    EXPECT_TRUE(asked.empty());  // before the question
  };

  // No key check file: the message, no question.
  EXPECT_EQ(loadTerminalPassword(terminalMac, prompts, endSession).status, loadStatus::noMasterKey);
  EXPECT_EQ(boxes, std::vector<std::string>{noMasterPasswordText});
  EXPECT_TRUE(asked.empty());

  test::writeFile(keys() + "zvrc_key.zvc", checkOfSecret);
  boxes.clear();
  masterPasswords = {"other"};
  sessionsEnded = 0;
  EXPECT_EQ(loadTerminalPassword(terminalMac, prompts, endSession).status, loadStatus::noMasterKey);
  EXPECT_EQ(boxes, std::vector<std::string>{wrongMasterPasswordText});
  EXPECT_EQ(asked.size(), 2u);  // asked again after the wrong one, then cancelled
  EXPECT_FALSE(masterKeySet());
  EXPECT_EQ(sessionsEnded, 1);

  asked.clear();
  masterPasswords = {"other", "secret"};
  loadedPassword loaded = loadTerminalPassword(terminalMac, prompts, endSession);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.digest.view(), secretDigest);
  EXPECT_EQ(asked.size(), 2u);
  // Set now: the next load neither ends the session nor asks.
  sessionsEnded = 0;
  EXPECT_TRUE(loadTerminalPassword(terminalMac, prompts, endSession).ok());
  EXPECT_EQ(sessionsEnded, 0);
  EXPECT_EQ(asked.size(), 2u);

  // A master password changed since the file was written: it no longer opens.
  setMasterKeyFromPassword("other");
  EXPECT_EQ(loadTerminalPassword(terminalMac, prompts).status, loadStatus::undecryptable);
}

// Saving follows the settings: nothing unless saving is on (or asked for explicitly),
// the built-in key gives the same bytes as the independent implementation, the master
// key needs a master password set, and every file is private to its writer.
TEST_F(PasswordStore, SavesUnderTheChosenKey) {
  const std::string path = terminalPasswordPath(terminalMac);
  std::optional<digestText> digest = digestFromText(secretDigest);
  ASSERT_TRUE(digest);

  setSettings(0, 0);
  EXPECT_FALSE(saveTerminalPassword(terminalMac, *digest, store, prompts));
  EXPECT_FALSE(test::exists(path));
  ASSERT_TRUE(saveTerminalPassword(terminalMac, *digest, store, prompts, saveRule::always));
  EXPECT_EQ(test::readFile(path), "0" + builtInDigest);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(keys()), 0700u);

  // The master key without a key check file: the message, and the old file stays.
  setSettings(1, 1);
  EXPECT_FALSE(saveTerminalPassword(terminalMac, *digest, store, prompts));
  EXPECT_EQ(boxes, std::vector<std::string>{noMasterPasswordText});
  EXPECT_EQ(test::readFile(path), "0" + builtInDigest);

  test::writeFile(keys() + "zvrc_key.zvc", checkOfSecret);
  ::chmod(path.c_str(), 0644);
  masterPasswords = {"secret"};
  ASSERT_TRUE(saveTerminalPassword(terminalMac, *digest, store, prompts));
  EXPECT_EQ(asked, std::vector<keyPurpose>{keyPurpose::save});
  EXPECT_EQ(test::readFile(path), "1" + masterDigest);
  EXPECT_EQ(modeOf(path), 0600u);

  // A write that fails asks Retry or Cancel: Retry tries again, Cancel gives up.
  boxes.clear();
  ASSERT_TRUE(removeTree(keys()));
  test::writeFile(dir / "data/Keys", "a file where the directory should be");
  answers = {boxAnswer::retry, boxAnswer::cancel};
  EXPECT_FALSE(saveTerminalPassword(terminalMac, *digest, store, prompts));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].rfind("Ошибка при записи в файл " + path + ". (Errno ", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("Вероятно у вас нет прав доступа к каталогу ключей."), std::string::npos);

  // A digest that is not one is never written.
  digestText bad;
  bad.chars[0] = 'x';
  EXPECT_FALSE(saveTerminalPassword(terminalMac, bad, store, prompts, saveRule::always));
}

// The six answers of the key check, with the file missing, damaged, unreadable, right
// and wrong.
TEST_F(PasswordStore, VerifiesMasterKeys) {
  keyMaterial secret, other;
  ASSERT_TRUE(deriveKeyMaterial("secret", secret));
  ASSERT_TRUE(deriveKeyMaterial("other", other));
  EXPECT_EQ(verifyMasterKey(keyMaterial(), prompts), keyCheck::keyUnset);
  EXPECT_EQ(verifyMasterKey(secret, prompts), keyCheck::noCheckFile);
  test::writeFile(keys() + "zvrc_key.zvc", checkOfSecret.substr(1));
  EXPECT_EQ(verifyMasterKey(secret, prompts), keyCheck::noCheckFile);
  EXPECT_FALSE(masterPasswordSet());
  test::writeFile(keys() + "zvrc_key.zvc", checkOfSecret);
  EXPECT_TRUE(masterPasswordSet());
  EXPECT_EQ(verifyMasterKey(secret, prompts), keyCheck::match);
  EXPECT_EQ(verifyMasterKey(other, prompts), keyCheck::mismatch);
  EXPECT_TRUE(boxes.empty());

  // A keys directory that cannot be opened (a name too long for the system) asks Retry
  // or Cancel; Cancel makes the file unreadable.
  installationPaths p = paths();
  p.keysDir = dir / std::string(300, 'k') + "/";
  setInstallationPaths(p);
  answers = {boxAnswer::retry, boxAnswer::cancel};
  EXPECT_EQ(verifyMasterKey(secret, prompts), keyCheck::unreadable);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].rfind("Ошибка при чтении из файла " + p.keysDir + "zvrc_key.zvc", 0), 0u);
}

// The storage tool's master password: typed twice, not empty; the first one set asks
// nothing, the same one again asks nothing, a different one asks and No changes
// nothing; a damaged key check file asks nothing either. The built-in key keeps the
// master password's file.
TEST_F(PasswordStore, ChoosingAMasterPassword) {
  setSettings(1, 0);
  const std::string check = keys() + "zvrc_key.zvc";
  EXPECT_FALSE(chooseMasterPassword("secret", "secreT", store, prompts));
  EXPECT_FALSE(chooseMasterPassword("", "", store, prompts));
  EXPECT_EQ(boxes, (std::vector<std::string>{passwordsDifferText, noPasswordText}));
  EXPECT_FALSE(test::exists(check));
  EXPECT_EQ(readPasswordSettings(store).type, keyType::builtIn);

  boxes.clear();
  ASSERT_TRUE(chooseMasterPassword("secret", "secret", store, prompts));
  EXPECT_EQ(test::readFile(check), checkOfSecret);
  EXPECT_EQ(modeOf(check), 0600u);
  EXPECT_EQ(readPasswordSettings(store).type, keyType::master);
  EXPECT_TRUE(readPasswordSettings(store).savePasswords);
  ASSERT_TRUE(chooseMasterPassword("secret", "secret", store, prompts));
  EXPECT_TRUE(boxes.empty());

  answers = {boxAnswer::no};
  EXPECT_FALSE(chooseMasterPassword("other", "other", store, prompts));
  EXPECT_EQ(boxes, std::vector<std::string>{replaceMasterQuestion});
  EXPECT_EQ(test::readFile(check), checkOfSecret);
  cipherBuffer out;
  ASSERT_TRUE(encryptWithMasterKey(keyCheckPassPhrase, out));
  EXPECT_EQ(out.view(), checkOfSecret);  // the master key is still "secret"

  answers = {boxAnswer::yes};
  ASSERT_TRUE(chooseMasterPassword("other", "other", store, prompts));
  EXPECT_EQ(test::readFile(check), checkOfOther);
  ASSERT_TRUE(encryptWithMasterKey(keyCheckPassPhrase, out));
  EXPECT_EQ(out.view(), checkOfOther);

  boxes.clear();
  test::writeFile(check, "damaged");
  ASSERT_TRUE(chooseMasterPassword("secret", "secret", store, prompts));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(test::readFile(check), checkOfSecret);

  ASSERT_TRUE(chooseBuiltInKey(store));
  EXPECT_EQ(readPasswordSettings(store).type, keyType::builtIn);
  EXPECT_TRUE(masterKeySet());
  EXPECT_EQ(test::readFile(check), checkOfSecret);
}

}  // namespace
}  // namespace zv
