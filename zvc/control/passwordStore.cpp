#include "zvc/control/passwordStore.h"

#include "common/installPaths.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "zvc/ui/userSettings.h"

#include <openssl/crypto.h>

#include <cerrno>

namespace zv {
namespace {

constexpr std::string_view keyCheckFileName = "zvrc_key.zvc";
constexpr std::string_view passwordFileExtension = ".zvrcpassword";
// Files of the keys directory are read up to this size; larger ones are unusable.
constexpr std::size_t keyFileReadLimit = 256;

boxAnswer ask(const passwordPrompts& prompts, const std::string& text, boxButtons buttons) {
  if (prompts.box) return prompts.box(text, buttons);
  logMessage("%s", text.c_str());
  switch (buttons) {
    case boxButtons::ok:
      return boxAnswer::ok;
    case boxButtons::yesNo:
    case boxButtons::yesNoCancel:
      return boxAnswer::no;
    default:
      return boxAnswer::cancel;
  }
}

struct keyFile {
  enum { read, unusable, cancelled } status = read;
  std::string bytes;  // read: the file's bytes, empty when it is missing
};

// A file of the keys directory. A missing file reads as empty; one the reader refuses
// (a link, not a regular file, larger than 256 bytes) is unusable; any other failure
// asks Retry or Cancel.
keyFile readKeyFile(std::string_view name, const passwordPrompts& prompts) {
  const std::string& directory = paths().keysDir;
  for (;;) {
    fileContents contents = readFileIn(directory, name, keyFileReadLimit);
    switch (contents.status) {
      case readStatus::ok:
        return {keyFile::read, std::move(contents.bytes)};
      case readStatus::missing:
        return {keyFile::read, {}};
      case readStatus::refused:
        return {keyFile::unusable, {}};
      case readStatus::failed:
        break;
    }
    std::string text = keyFileReadErrorText(directory + std::string(name), errno);
    if (ask(prompts, text, boxButtons::retryCancel) != boxAnswer::retry)
      return {keyFile::cancelled, {}};
  }
}

// Writes a file of the keys directory (created 0700 when missing) readable by its
// writer alone. A failure shows the write error: with Retry and Cancel, or with OK
// alone when `retry` is false.
bool writeKeyFile(std::string_view name, std::string_view bytes, const passwordPrompts& prompts,
                  bool retry) {
  const std::string& directory = paths().keysDir;
  if (directory.empty()) {
    ZV_INTERNAL_ERROR(ENOENT);
    return false;
  }
  const std::string path = directory + std::string(name);
  for (;;) {
    if (makeDirectories(directory, 0700) && writeFileAtomically(path, bytes, secretWrite))
      return true;
    std::string text = keyFileWriteErrorText(path, errno);
    if (!retry) {
      ask(prompts, text, boxButtons::ok);
      return false;
    }
    if (ask(prompts, text, boxButtons::retryCancel) != boxAnswer::retry) return false;
  }
}

bool sameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string fileNameOf(const macAddress& mac) {
  return mac.directoryName() + std::string(passwordFileExtension);
}

// The key check file's 48 bytes under `key`.
bool keyCheckBytes(const keyMaterial& key, cipherBuffer& out) {
  return encryptWithKey(key, keyCheckPassPhrase, out) && out.length == keyCheckFileSize;
}

}  // namespace

passwordSettings readPasswordSettings(registryStore& store) {
  passwordSettings settings;
  if (!store.keyExists(userSettingsKey)) return settings;
  uint32_t number = 0;
  settings.savePasswords =
      store.queryDword(userSettingsKey, savePasswordsValue, number) == regStatus::ok &&
      (number & 0xFF) != 0;
  bool typed = store.queryDword(userSettingsKey, saveTypeValue, number) == regStatus::ok;
  settings.type = typed && number == 0 ? keyType::builtIn : keyType::master;
  return settings;
}

bool writePasswordSettings(registryStore& store, const passwordSettings& settings) {
  bool ok = store.set(userSettingsKey, savePasswordsValue,
                      regValue::dword(settings.savePasswords ? 1 : 0));
  return store.set(userSettingsKey, saveTypeValue,
                   regValue::dword(settings.type == keyType::master ? 1 : 0)) &&
         ok;
}

std::string keyFileReadErrorText(const std::string& path, int error) {
  return formatText(
      "Ошибка при чтении из файла %s. (Errno %d)\nВероятно у вас нет прав доступа к каталогу "
      "ключей.",
      path.c_str(), error);
}

std::string keyFileWriteErrorText(const std::string& path, int error) {
  return formatText(
      "Ошибка при записи в файл %s. (Errno %d)\nВероятно у вас нет прав доступа к каталогу "
      "ключей.",
      path.c_str(), error);
}

std::string keyCheckFilePath() {
  return paths().keysDir + std::string(keyCheckFileName);
}

std::string terminalPasswordPath(const macAddress& mac) {
  return paths().keysDir + fileNameOf(mac);
}

keyCheck verifyMasterKey(const keyMaterial& key, const passwordPrompts& prompts) {
  if (!key.set) return keyCheck::keyUnset;
  keyFile file = readKeyFile(keyCheckFileName, prompts);
  if (file.status == keyFile::cancelled) return keyCheck::unreadable;
  if (file.status == keyFile::unusable || file.bytes.size() != keyCheckFileSize)
    return keyCheck::noCheckFile;
  cipherBuffer expected;
  if (!keyCheckBytes(key, expected)) return keyCheck::encryptionFailed;
  return sameBytes(expected.view(), file.bytes) ? keyCheck::match : keyCheck::mismatch;
}

bool masterPasswordSet() {
  fileContents contents = readFileIn(paths().keysDir, keyCheckFileName, keyFileReadLimit);
  return contents.ok() && contents.bytes.size() == keyCheckFileSize;
}

bool ensureMasterKey(keyPurpose purpose, const passwordPrompts& prompts) {
  if (masterKeySet()) return true;
  keyFile check = readKeyFile(keyCheckFileName, prompts);
  if (check.status != keyFile::read || check.bytes.size() != keyCheckFileSize) {
    ask(prompts, noMasterPasswordText, boxButtons::ok);
    return false;
  }
  for (;;) {
    if (!prompts.askMaster || !prompts.askMaster(purpose) || !masterKeySet()) return false;
    cipherBuffer bytes;
    if (!encryptWithMasterKey(keyCheckPassPhrase, bytes)) {
      clearMasterKey();
      ask(prompts, keyEncryptionFailedText, boxButtons::ok);
      return false;
    }
    if (sameBytes(bytes.view(), check.bytes)) return true;
    // A wrong password is never used: nothing is encrypted or decrypted with it.
    clearMasterKey();
    ask(prompts, wrongMasterPasswordText, boxButtons::ok);
  }
}

loadedPassword loadTerminalPassword(const macAddress& mac, const passwordPrompts& prompts,
                                    const std::function<void()>& endSession) {
  loadedPassword result;
  const std::string name = fileNameOf(mac);
  keyFile file = readKeyFile(name, prompts);
  if (file.status == keyFile::cancelled) {
    result.status = loadStatus::cancelled;
    return result;
  }
  std::string_view bytes = file.bytes;
  std::string_view cipher;
  if (file.status == keyFile::read && bytes.empty()) {
    // An empty file stands for no password; it goes.
    if (fileExists(paths().keysDir + name)) removeFile(paths().keysDir + name);
    return result;
  }
  if (file.status == keyFile::read && bytes.size() == keyCheckFileSize) {
    result.type = keyType::master;  // the older form without the type byte
    cipher = bytes;
  } else if (file.status == keyFile::read && bytes.size() == terminalPasswordFileSize &&
             (bytes[0] == '0' || bytes[0] == '1')) {
    result.type = keyType(bytes[0]);
    cipher = bytes.substr(1);
  } else {
    logMessage("Stored password %s is unusable (%zu bytes).", name.c_str(), bytes.size());
    result.status = loadStatus::unusable;
    return result;
  }

  cipherBuffer plain;
  bool decrypted = false;
  if (result.type == keyType::builtIn) {
    keyMaterial key;
    decrypted = builtInKey(key) && decryptWithKey(key, cipher, plain);
    OPENSSL_cleanse(key.bytes.data(), key.bytes.size());
  } else {
    if (!masterKeySet() && endSession) endSession();
    if (!ensureMasterKey(keyPurpose::load, prompts)) {
      result.status = loadStatus::noMasterKey;
      return result;
    }
    decrypted = decryptWithMasterKey(cipher, plain);
  }
  if (!decrypted) {
    result.status = loadStatus::undecryptable;
    return result;
  }
  std::optional<digestText> digest = digestFromText(plain.view());
  if (!digest) {
    logMessage("Stored password %s does not hold a password digest.", name.c_str());
    result.status = loadStatus::unusable;
    return result;
  }
  result.digest = *digest;
  digest->clear();
  result.status = loadStatus::loaded;
  return result;
}

bool saveTerminalPassword(const macAddress& mac, const digestText& digest, registryStore& store,
                          const passwordPrompts& prompts, saveRule rule) {
  if (!digestFromText(digest.view())) {
    ZV_INTERNAL_ERROR(EINVAL);
    return false;
  }
  passwordSettings settings = readPasswordSettings(store);
  if (rule == saveRule::whenEnabled && !settings.savePasswords) return false;
  bool master = settings.type == keyType::master;
  if (master && !ensureMasterKey(keyPurpose::save, prompts)) return false;
  cipherBuffer cipher;
  bool encrypted = false;
  if (master) {
    encrypted = encryptWithMasterKey(digest.view(), cipher);
  } else {
    keyMaterial key;
    encrypted = builtInKey(key) && encryptWithKey(key, digest.view(), cipher);
    OPENSSL_cleanse(key.bytes.data(), key.bytes.size());
  }
  if (!encrypted || cipher.length != keyCheckFileSize) {
    ZV_INTERNAL_ERROR(EINVAL);
    return false;
  }
  std::string bytes(1, char(settings.type));
  bytes += cipher.view();
  return writeKeyFile(fileNameOf(mac), bytes, prompts, true);
}

bool removeTerminalPassword(const macAddress& mac) {
  if (paths().keysDir.empty()) return true;
  return removeIfPresent(terminalPasswordPath(mac));
}

bool chooseBuiltInKey(registryStore& store) {
  passwordSettings settings = readPasswordSettings(store);
  settings.type = keyType::builtIn;
  return writePasswordSettings(store, settings);
}

bool chooseMasterPassword(std::string_view password, std::string_view repeated,
                          registryStore& store, const passwordPrompts& prompts) {
  if (!sameBytes(password, repeated)) {
    ask(prompts, passwordsDifferText, boxButtons::ok);
    return false;
  }
  if (password.empty()) {
    ask(prompts, noPasswordText, boxButtons::ok);
    return false;
  }
  lockedKey candidate;
  if (!candidate.usable() ||
      !deriveKeyMaterial(password, *candidate.get(), passwordBytes::asciiOnly)) {
    ZV_INTERNAL_ERROR(EINVAL);
    return false;
  }
  // Only a different password set before asks: the same one, or a missing or damaged
  // key check file, loses nothing.
  if (masterPasswordSet() && verifyMasterKey(*candidate.get(), prompts) == keyCheck::mismatch &&
      ask(prompts, replaceMasterQuestion, boxButtons::yesNo) != boxAnswer::yes)
    return false;
  cipherBuffer check;
  if (!keyCheckBytes(*candidate.get(), check)) return false;
  if (!writeKeyFile(keyCheckFileName, check.view(), prompts, false)) return false;
  setMasterKey(*candidate.get());
  passwordSettings settings = readPasswordSettings(store);
  settings.type = keyType::master;
  return writePasswordSettings(store, settings);
}

}  // namespace zv
