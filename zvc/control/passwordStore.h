#pragma once
// Stored remote-control passwords: the per-user settings that say whether and how the
// digests terminals accepted are kept, the key check file that proves a master password
// right without storing it, and one encrypted digest per terminal, all in the keys
// directory of the installation:
//
//   zvrc_key.zvc                  48 bytes: the pass phrase encrypted under the master
//                                 key. Any other size: no master password is set.
//   00.1A.2B.3C.4D.5E.zvrcpassword  the key type ('0': built-in key, '1': master key)
//                                 and the 48-byte encryption of the 32 digest
//                                 characters; 48 bytes alone are the older form of
//                                 type '1'. Anything else is unusable, never trusted.
//
// Both are written with mode 0600 through the atomic writer, so a reader never sees
// half a file; they are read without following links, at most 256 bytes.
//
// The settings are DWORD values under Software\Zelvar\ZVCenter in the per-user store,
// read afresh before each use: ZVRC_savePasswords (1: a digest a terminal accepted is
// stored) and ZVRC_saveType (0: built-in key, 1: master key).
//
// What the flows ask of the user comes through `passwordPrompts`: the console's message
// boxes and master password dialog, or zvctl's standard input. Nothing here keeps a
// password or a digest beyond the call; the master key lives in common/aes_encrypt.
//
// Thread safety: any thread, as far as the prompts allow (the console's dialogs belong
// to the user-interface thread); the registry store and the master key guard themselves.

#include "common/aes_encrypt.h"
#include "common/mac.h"
#include "htmlview/messageBoxWindow.h"
#include "platform/registry.h"

#include <functional>
#include <string>
#include <string_view>

namespace zv {

// --- settings --------------------------------------------------------------------

constexpr std::string_view savePasswordsValue = "ZVRC_savePasswords";
constexpr std::string_view saveTypeValue = "ZVRC_saveType";

enum class keyType : char { builtIn = '0', master = '1' };

struct passwordSettings {
  bool savePasswords = false;
  keyType type = keyType::builtIn;
};

// Without the key both are off and the type is the built-in key; with the key a missing
// ZVRC_savePasswords is 0 (only its low byte counts) and a missing ZVRC_saveType is 1.
// A ZVRC_saveType other than 0 counts as 1: when in doubt, digests are encrypted with
// the master password rather than with a key everybody has.
passwordSettings readPasswordSettings(registryStore& store);
// Writes both values, creating the key. False when either could not be written.
bool writePasswordSettings(registryStore& store, const passwordSettings& settings);

// --- asking the user -------------------------------------------------------------

// Why the master password is asked: a stored digest is to be read, or one stored.
enum class keyPurpose { load, save };

struct passwordPrompts {
  // A message box titled "Zelvar"; empty: the text goes to the diagnostic log and the
  // box is answered OK, Cancel or No, so that nothing loops.
  std::function<boxAnswer(const std::string& text, boxButtons buttons)> box;
  // The master password dialog: sets the master key (or clears it when the user gives
  // none) and tells whether it is set. Empty: no master password can be had.
  std::function<bool(keyPurpose)> askMaster;
};

inline constexpr const char* passwordBoxCaption = "Zelvar";
inline constexpr const char* noMasterPasswordText =
    "Указано шифровать пароли при сохранении, но не задан пароль шифрования паролей. Задайте "
    "пароль в Утилиты > Хранение паролей удаленного управления";
inline constexpr const char* keyEncryptionFailedText = "Произошла ошибка при шифровании ключа.";
inline constexpr const char* wrongMasterPasswordText =
    "Введен неправильный пароль шифрования паролей.";
inline constexpr const char* noPasswordText = "Не указан пароль для удаленного управления.";
inline constexpr const char* passwordsDifferText = "Пароли не совпадают.";
inline constexpr const char* replaceMasterQuestion =
    "Пароль шифрования паролей уже был установлен ранее. Если вы установите новый пароль, то "
    "все сохраненные ранее файлы с паролями удаленного управления терминалами будут зашифрованы "
    "неправильно, и вам придется вводить их заново. \nВы уверены, что хотите установить новый "
    "файл шифрования паролей?";
// "Ошибка при чтении из файла %s. (Errno %d)…" and the same for writing.
std::string keyFileReadErrorText(const std::string& path, int error);
std::string keyFileWriteErrorText(const std::string& path, int error);

// --- the key check file ----------------------------------------------------------

inline constexpr std::string_view keyCheckPassPhrase = "Amber lanterns glow over the quiet harbors";
constexpr std::size_t keyCheckFileSize = 48;
constexpr std::size_t terminalPasswordFileSize = 49;

std::string keyCheckFilePath();
std::string terminalPasswordPath(const macAddress& mac);

// The results of verifyMasterKey.
enum class keyCheck : int {
  match = 1,
  mismatch = 0,
  keyUnset = -1,
  unreadable = -2,   // the file could not be read (the user cancelled)
  noCheckFile = -3,  // missing, empty or not 48 bytes
  encryptionFailed = -4,
};

// Whether `key` is the key the check file was written with. A read error asks Retry or
// Cancel through the prompts.
keyCheck verifyMasterKey(const keyMaterial& key, const passwordPrompts& prompts = {});
// Whether the key check file holds a key (48 bytes); asks nothing.
bool masterPasswordSet();
// Makes sure the master key is set and right: set already, or asked until the key check
// file confirms it. A wrong password never stays the master key. False when no master
// password is set (with the message), the user gives none, or the cipher fails.
bool ensureMasterKey(keyPurpose purpose, const passwordPrompts& prompts);

// --- the terminals' password files -------------------------------------------------

enum class loadStatus {
  loaded,
  missing,        // no file, or an empty one (which is removed)
  unusable,       // another size, an unknown key type, not a digest inside
  undecryptable,  // the key does not open it (another master password, damage)
  noMasterKey,    // the master key could not be had
  cancelled,      // the file could not be read and the user cancelled
};

struct loadedPassword {
  loadStatus status = loadStatus::missing;
  keyType type = keyType::builtIn;
  digestText digest;  // when loaded
  bool ok() const { return status == loadStatus::loaded; }
};

// The terminal's stored digest, decrypted. A file under the master key needs the master
// key: when it is not set yet, `endSession` runs first (a viewer must not wait on the
// question), then the master password is asked (purpose load).
loadedPassword loadTerminalPassword(const macAddress& mac, const passwordPrompts& prompts,
                                    const std::function<void()>& endSession = {});

// Whether ZVRC_savePasswords decides (a digest a terminal accepted) or the caller asked
// for the file explicitly (zvctl password set).
enum class saveRule { whenEnabled, always };

// Stores the digest for the terminal under the key the settings choose (asking for the
// master password when it is not set). True when the file was written; a failed write
// asks Retry or Cancel.
bool saveTerminalPassword(const macAddress& mac, const digestText& digest, registryStore& store,
                          const passwordPrompts& prompts, saveRule rule = saveRule::whenEnabled);
// Removes the terminal's stored digest (a terminal rejected it); true when none is left.
bool removeTerminalPassword(const macAddress& mac);

// --- the storage tool's choice -----------------------------------------------------

// Stores ZVRC_saveType 0 (ZVRC_savePasswords kept). The master key and the key check
// file stay as they are.
bool chooseBuiltInKey(registryStore& store);
// Sets the master password typed twice and stores ZVRC_saveType 1: the two must be
// equal and not empty; a different master password set before asks Yes or No first
// (every stored file under it becomes unreadable). The key check file is written under
// the new key before the key replaces the master key, so the two never disagree. False
// with nothing changed when anything is refused or fails.
bool chooseMasterPassword(std::string_view password, std::string_view repeated,
                          registryStore& store, const passwordPrompts& prompts);

}  // namespace zv
