/*
 * Runs zvctl's password verbs. Passwords are read from standard input by readPasswordLine and
 * handed to the password store's flows, with commandPrompts answering the boxes and
 * master-password requests those flows raise. passwordCommand checks the whole argument grammar
 * and resolves the installation paths before it dispatches to one per-verb function; digestCommand
 * needs neither. Each typed password is held in a secretLine, so its bytes are wiped when it
 * leaves scope.
 */
#include "zvc/cli/passwordCommands.h"

#include "common/installPaths.h"
#include "common/mac.h"
#include "platform/terminalInput.h"
#include "zvc/cli/output.h"
#include "zvc/control/passwordStore.h"

#include <openssl/crypto.h>

#include <iostream>
#include <optional>

namespace zv::cli {
namespace {

// A line of 1024 bytes then LF is accepted, but 1024 bytes then CR LF is refused, because the CR
// is stored before it is stripped.
constexpr std::size_t lineLimit = 1024;

// A password line, wiped when it goes.
struct secretLine {
  std::string text;
  secretLine() = default;
  secretLine(const secretLine&) = delete;
  secretLine& operator=(const secretLine&) = delete;
  // Copying is deleted, so each password lives in one string, whose bytes are overwritten here
  // before the string frees them.
  ~secretLine() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Reads one line of at most 1024 bytes (CR LF or LF). False at the end of input, for a
// longer line and for characters other than printable ASCII; `error` tells which.
bool readPasswordLine(std::istream& in, std::ostream& err, const char* prompt, secretLine& line,
                      std::string& error) {
  // The prompt and echo suppression apply only when the real standard input is a terminal; a pipe
  // or another stream gets neither.
  bool terminal = &in == &std::cin && isTerminal();
  if (terminal) err << prompt << std::flush;
  echoOff quiet(terminal);           // standard input's echo is off while a password is typed
  line.text.reserve(lineLimit + 1);  // no reallocation leaves copies behind
  bool any = false;
  // any records that at least one character arrived, even a lone LF. An empty line therefore reads
  // as an empty password, while immediate end of input is an error. A last line without an LF is
  // accepted at end of input.
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    any = true;
    if (c == '\n') break;
    // The length is checked before each push, so the text never grows past lineLimit or beyond the
    // reserved capacity.
    if (line.text.size() == lineLimit) {
      error = "A password line is longer than 1024 bytes.";
      return false;
    }
    line.text.push_back(char(c));
  }
  if (terminal) err << "\n";
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  if (!any) {
    error = "A password was expected on standard input.";
    return false;
  }
  // Bytes 0x80 and above are refused whichever signedness char has: as negative values they fall
  // below ' ', and as unsigned ones they lie above '~'. Tab is refused as below ' '.
  for (char c : line.text) {
    if (c < ' ' || c > '~') {
      error = "A password holds printable ASCII characters only.";
      return false;
    }
  }
  return true;
}

// Colon-separated text is tried first, then dot-separated, so 00.1A.2B.3C.4D.03 fails the ':'
// parse and passes the '.' one. An invalid or pseudo address yields nullopt.
std::optional<macAddress> terminalMac(const std::string& text) {
  std::optional<macAddress> mac = parseMac(std::string_view(text), ':');
  if (!mac) mac = parseMac(std::string_view(text), '.');
  if (!mac || !mac->isValid() || mac->isPseudo()) return std::nullopt;
  return mac;
}

// What the flows ask: boxes become the command's error (a question is answered No,
// or Yes with --force); the master password is read from the next line once.
struct commandPrompts {
  commandPrompts(std::istream& input, std::ostream& prompts) : in(input), err(prompts) {}
  std::istream& in;
  std::ostream& err;
  bool yes = false;
  std::string lastText;
  bool masterRead = false;

  passwordPrompts prompts() {
    passwordPrompts p;
    // Each box's text is kept for fail. A Yes/No question is answered Yes only when yes is set, an
    // OK box gets OK, and any other set of buttons is cancelled.
    p.box = [this](const std::string& text, boxButtons buttons) {
      lastText = text;
      if (buttons == boxButtons::yesNo) return yes ? boxAnswer::yes : boxAnswer::no;
      return buttons == boxButtons::ok ? boxAnswer::ok : boxAnswer::cancel;
    };
    p.askMaster = [this](keyPurpose) {
      // The master password is read once per commandPrompts; a later request returns false without
      // reading, so the flow cannot consume further input lines.
      if (masterRead) return false;
      masterRead = true;
      secretLine line;
      std::string error;
      if (!readPasswordLine(in, err, "Пароль шифрования паролей: ", line, error)) {
        lastText = error;
        return false;
      }
      // An empty line is refused before any key is set, with the same text the set commands use.
      if (line.text.empty()) {
        lastText = noPasswordText;
        return false;
      }
      return setMasterKeyFromPassword(line.text);
    };
    return p;
  }
  // The last box or prompt text is preferred over the caller's fallback, so the flow's own reason
  // reaches the output.
  int fail(std::ostream& out, const std::string& fallback) const {
    return cli::fail(out, lastText.empty() ? fallback : lastText);
  }
};

const char* typeName(keyType type) {
  return type == keyType::master ? "master" : "builtin";
}

int setCommand(const macAddress& mac, std::istream& in, std::ostream& out, std::ostream& err) {
  secretLine password;
  std::string error;
  if (!readPasswordLine(in, err, "Пароль для удаленного управления: ", password, error))
    return fail(out, error);
  if (password.text.empty()) return fail(out, noPasswordText);
  digestText digest = passwordDigest(password.text);
  registryStore& store = registryStore::currentUser();
  commandPrompts asking(in, err);
  // The key type printed is read from the store's settings after the save.
  if (!saveTerminalPassword(mac, digest, store, asking.prompts(), saveRule::always))
    return asking.fail(out, "The password could not be stored.");
  print(out, json{{"ok", true},
                  {"mac", mac.logText()},
                  {"key", typeName(readPasswordSettings(store).type)},
                  {"file", terminalPasswordPath(mac)}});
  return 0;
}

int checkCommand(const macAddress& mac, std::istream& in, std::ostream& out, std::ostream& err) {
  commandPrompts asking(in, err);
  loadedPassword loaded = loadTerminalPassword(mac, asking.prompts());
  // Each definite load status gets its own message. The two statuses meaning no master password
  // was obtained fall through to the recorded prompt or box text.
  switch (loaded.status) {
    case loadStatus::loaded:
      print(out, json{{"ok", true}, {"mac", mac.logText()}, {"key", typeName(loaded.type)}});
      return 0;
    case loadStatus::missing:
      return fail(out, "No password is stored for " + mac.logText() + ".");
    case loadStatus::unusable:
      return fail(out, "The stored password file " + terminalPasswordPath(mac) + " is unusable.");
    case loadStatus::undecryptable:
      return fail(out, std::string("The stored password does not decrypt with the ") +
                           (loaded.type == keyType::master ? "master key." : "built-in key."));
    case loadStatus::noMasterKey:
    case loadStatus::cancelled:
      break;
  }
  return asking.fail(out, "No master password was given.");
}

int verifyMasterCommand(std::istream& in, std::ostream& out, std::ostream& err) {
  secretLine password;
  std::string error;
  if (!readPasswordLine(in, err, "Пароль шифрования паролей: ", password, error))
    return fail(out, error);
  if (password.text.empty()) return fail(out, noPasswordText);
  lockedKey key;
  // The key is derived into lockedKey's buffer from the ASCII-only password bytes. An unusable
  // buffer or a failed derivation stops before the flow is asked anything.
  if (!key.usable() || !deriveKeyMaterial(password.text, *key.get(), passwordBytes::asciiOnly))
    return fail(out, "The master password could not be used.");
  commandPrompts asking(in, err);
  keyCheck result = verifyMasterKey(*key.get(), asking.prompts());
  if (result == keyCheck::match) {
    print(out, json{{"ok", true}, {"result", 1}});
    return 0;
  }
  // A wrong password and a missing check file get fixed texts; any other result reports the last
  // box text or a generic one.
  std::string text = result == keyCheck::mismatch      ? wrongMasterPasswordText
                     : result == keyCheck::noCheckFile ? noMasterPasswordText
                     : !asking.lastText.empty()        ? asking.lastText
                                                       : std::string("The key check failed.");
  // result carries the keyCheck value as an integer alongside the text.
  print(out, json{{"ok", false}, {"error", text}, {"result", int(result)}});
  return 1;
}

int setMasterCommand(bool force, std::istream& in, std::ostream& out, std::ostream& err) {
  // Both lines are read before the flow runs. If the first read fails, the second is not attempted
  // and error keeps the first line's reason.
  secretLine password, repeated;
  std::string error;
  if (!readPasswordLine(in, err, "Новый пароль шифрования паролей: ", password, error) ||
      !readPasswordLine(in, err, "Еще раз: ", repeated, error))
    return fail(out, error);
  commandPrompts asking(in, err);
  // With --force, every Yes/No question the flow asks is answered Yes.
  asking.yes = force;
  if (!chooseMasterPassword(password.text, repeated.text, registryStore::currentUser(),
                            asking.prompts())) {
    // lastText equal to the replacement question means the flow asked it and got No, so the
    // refusal names --force.
    if (asking.lastText == replaceMasterQuestion)
      return fail(out,
                  "Another master password is set; --force replaces it, and the passwords "
                  "stored under the old one can no longer be read.");
    return asking.fail(out, "The master password could not be stored.");
  }
  print(out, json{{"ok", true}, {"key", "master"}, {"file", keyCheckFilePath()}});
  return 0;
}

}  // namespace

int digestCommand(std::istream& in, std::ostream& out, std::ostream& err) {
  secretLine password;
  std::string error;
  if (!readPasswordLine(in, err, "Пароль: ", password, error)) return fail(out, error);
  digestText digest = passwordDigest(password.text);
  // An empty digest is treated as a digest that could not be made.
  if (digest.empty()) return fail(out, "The digest could not be made.");
  print(out, json{{"ok", true}, {"digest", std::string(digest.view())}});
  return 0;
}

int passwordCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  // The grammar is checked in full before anything else. set and check take exactly a MAC, master
  // takes --verify alone or --set with an optional --force, and builtin takes nothing. For
  // example, "password set MAC pw" has four words and gets usage, so a password given on the
  // command line is refused.
  const std::string verb = args.size() >= 2 ? args[1] : std::string();
  bool known = (args.size() == 3 && (verb == "set" || verb == "check")) ||
               (verb == "master" && args.size() == 3 && args[2] == "--verify") ||
               (verb == "master" && args.size() >= 3 && args.size() <= 4 && args[2] == "--set" &&
                (args.size() == 3 || args[3] == "--force")) ||
               (verb == "builtin" && args.size() == 2);
  if (!known) return usage(err);
  // Paths are resolved only after the arguments are accepted, so a usage error needs no
  // installation.
  if (!resolveInstallationPaths()) return fail(out, installationError);
  if (verb == "set" || verb == "check") {
    std::optional<macAddress> mac = terminalMac(args[2]);
    if (!mac) return fail(out, "Invalid MAC address: " + args[2]);
    return verb == "set" ? setCommand(*mac, in, out, err) : checkCommand(*mac, in, out, err);
  }
  if (verb == "builtin") {
    if (!chooseBuiltInKey(registryStore::currentUser()))
      return fail(out, "The setting could not be stored.");
    print(out, json{{"ok", true}, {"key", "builtin"}});
    return 0;
  }
  // Only master remains here. Its third word is --verify or --set, and a fourth word can only be
  // --force.
  if (args[2] == "--verify") return verifyMasterCommand(in, out, err);
  return setMasterCommand(args.size() == 4, in, out, err);
}

}  // namespace zv::cli
