/*
 * Implements the zvctl commands that list, add, change, hide, unhide, remove, wake and find
 * terminals in the installation register that loadInstallation reads. The commands that write take
 * lockRegister before loading and hold it until they return. The list, wake and find commands only
 * read. Form and register functions may raise message boxes; unattendedBoxes answers them during
 * one command and keeps the text that becomes the error. Results are printed through terminalJson,
 * and readOptions turns the "--name value" pairs into a map.
 */
#include "zvc/cli/terminalsCommands.h"

#include "common/installPaths.h"
#include "common/terminalDHCP.h"
#include "common/terminalID.h"
#include "platform/ipv4.h"
#include "platform/sockets.h"
#include "platform/textConv.h"
#include "zvc/cli/installation.h"
#include "zvc/cli/output.h"
#include "zvc/control/passwordStore.h"
#include "zvc/control/wakeOnLan.h"
#include "zvc/register/terminalForms.h"
#include "zvc/services/terminalAddress.h"
#include "zvc/ui/messageBox.h"

#include <algorithm>
#include <map>
#include <optional>

namespace zv::cli {
namespace {

// Any other boot type, including none, prints as an empty string.
const char* bootTypeName(uint32_t bootType) {
  return bootType == bootTypeTftp ? "TFTP" : bootType == bootTypeHttp ? "HTTP" : "";
}

// An address of 0 and a platform of 0 print as empty strings, while platformCode keeps the raw
// number either way. Only pseudo-terminals get a "name", looked up through the group names.
json terminalJson(const terminal& t, const groupList& groups) {
  json j{{"mac", t.mac.logText()},
         {"ip", t.ip ? ipv4Text(t.ip) : ""},
         {"host", t.host},
         {"version", t.version},
         {"hasSpec", t.spec != nullptr},
         {"platform", t.platform ? std::string(platformName(t.platform)) : ""},
         {"platformCode", t.platform},
         {"runsProduct", t.runsProduct},
         {"lastLogin", toUtf8(t.lastLogin)},
         {"hidden", t.hidden},
         {"comment", toUtf8(t.comment)},
         {"wolPort", t.wolPort},
         {"configStatus", configStatus(t)},
         {"bootType", bootTypeName(t.bootType)},
         {"pseudo", t.mac.isPseudo()}};
  if (t.mac.isPseudo()) j["name"] = toUtf8(pseudoTerminalName(t.mac, groups.nameLookup()));
  return j;
}

// Options "--name value" after the positional arguments; false for an unknown name, a
// repeated one or a name without value.
bool readOptions(const std::vector<std::string>& args, std::size_t from,
                 const std::vector<std::string>& names,
                 std::map<std::string, std::string>& values) {
  for (std::size_t i = from; i < args.size(); i += 2) {
    const std::string& name = args[i];
    // rfind at position 0 is a prefix test.
    if (name.rfind("--", 0) != 0 || i + 1 >= args.size()) return false;
    std::string key = name.substr(2);
    // A repeat such as "--ip a --ip b" fails rather than keeping either value.
    if (std::find(names.begin(), names.end(), key) == names.end() || values.count(key))
      return false;
    values[key] = args[i + 1];
  }
  return true;
}

// The boxes of the forms and of the register, answered without a user: a question is
// answered Yes (running the command is the consent), any other box is the failure the
// command reports. Installed for the life of one command.
class unattendedBoxes {
 public:
  // The handler captures this, which is why the destructor clears it and copying is deleted: a
  // copy, or a box raised after destruction, would call into a dead object.
  unattendedBoxes() {
    setMessageBoxHandler([this](const std::string& text, const std::string& caption,
                                boxButtons buttons,
                                boxIcon) { return answer(text, caption, buttons); });
  }
  ~unattendedBoxes() { setMessageBoxHandler({}); }
  unattendedBoxes(const unattendedBoxes&) = delete;
  unattendedBoxes& operator=(const unattendedBoxes&) = delete;

  // Gives the same answers for boxes that the form functions raise through their formBox argument.
  formBox box() {
    return [this](const std::string& text, const std::string& caption, boxButtons buttons) {
      return answer(text, caption, buttons);
    };
  }
  // The text of the last box that was not a question.
  const std::string& message() const { return message_; }

 private:
  boxAnswer answer(const std::string& text, const std::string&, boxButtons buttons) {
    // Any question is answered yes, and its text is not recorded.
    if (buttons == boxButtons::yesNo || buttons == boxButtons::yesNoCancel) return boxAnswer::yes;
    // Only the last non-question text is kept; an earlier one is overwritten.
    message_ = text;
    return boxAnswer::ok;
  }
  std::string message_;
};

// Options missing from values become empty strings. "version" is not a form field and is ignored
// here.
terminalFormText formOf(const std::map<std::string, std::string>& values) {
  auto field = [&](const char* name) {
    auto found = values.find(name);
    return found == values.end() ? std::u16string() : fromUtf8(found->second);
  };
  return {field("mac"), field("ip"), field("host"), field("comment")};
}

}  // namespace

int terminalsCommand(std::ostream& out) {
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);
  json list = json::array();
  // Reads only; no register lock is taken.
  for (const terminal* t : state->terminals.all()) list.push_back(terminalJson(*t, state->groups));
  print(out, json{{"ok", true}, {"terminals", std::move(list)}});
  return 0;
}

int terminalAddCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::map<std::string, std::string> values;
  // Options start after "terminal add MAC"; terminalCommands has already checked that args[2]
  // exists.
  if (!readOptions(args, 3, {"ip", "host", "comment", "version"}, values)) return usage(err);
  // Set after parsing, so a --mac option is refused as unknown and the positional MAC is the one
  // used.
  values["mac"] = args[2];
  // The lock is held until return, covering both the load and the add.
  auto lock = lockRegister(out);
  if (!lock) return 1;
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);
  // The version selector starts at the default version, or "Без версии" without it.
  std::u16string version = state->versions.defaultSpec()
                               ? fromUtf8(state->versions.defaultSpec()->name)
                               : std::u16string(noVersionCaption);
  // "noversion" explicitly chooses no version; any other text is taken as a version name.
  if (auto chosen = values.find("version"); chosen != values.end())
    version =
        chosen->second == "noversion" ? std::u16string(noVersionCaption) : fromUtf8(chosen->second);
  // Must be alive while addFromForm runs, so that its boxes are answered and their text can become
  // the error.
  unattendedBoxes boxes;
  terminal* t =
      addFromForm(state->terminals, state->versions, formOf(values), version, boxes.box()).added;
  if (!t)
    return fail(out, boxes.message().empty() ? "Failed to save the terminal." : boxes.message());
  print(out, json{{"ok", true}, {"terminal", terminalJson(*t, state->groups)}});
  return 0;
}

namespace {

// What terminal set was asked to change, every value checked.
struct terminalChanges {
  std::optional<uint32_t> ip;  // 0: clear the address
  std::optional<std::string> host;
  std::optional<std::u16string> comment;
  // bootTypeNone here means the "default" choice, which clears the terminal's own boot type.
  std::optional<uint32_t> bootType;
};

// Checks every option before anything is written; the refusal's text, empty when the
// changes are good.
std::string checkChanges(const consoleState& state, const terminal& t,
                         const std::map<std::string, std::string>& values, bool force,
                         terminalChanges& changes) {
  // Each check returns the console's refusal text at the first bad value, so nothing is written
  // unless every option passes.
  if (auto ip = values.find("ip"); ip != values.end()) {
    // An empty --ip clears the address instead of being parsed.
    if (ip->second.empty()) {
      changes.ip = 0;
    } else {
      std::optional<uint32_t> address = parseIpv4Text(ip->second);
      if (!address) return invalidAddressText;
      // force goes to the address check, which decides what a forced address may override.
      addressVerdict verdict =
          checkTerminalAddress(state.terminals, t, *address, scanInterfaces(), force);
      if (verdict != addressVerdict::accepted) return addressVerdictText(verdict);
      changes.ip = *address;
    }
  }
  if (auto host = values.find("host"); host != values.end()) {
    // An empty host reaches applyChanges, which clears it, only if validHostText accepts the empty
    // text.
    if (!validHostText(fromUtf8(host->second))) return hostFormatText;
    changes.host = host->second;
  }
  if (auto comment = values.find("comment"); comment != values.end()) {
    std::u16string text = fromUtf8(comment->second);
    if (!validCommentText(text)) return commentFormatText;
    changes.comment = std::move(text);
  }
  // The option is "boot-type"; "default" maps to bootTypeNone.
  if (auto boot = values.find("boot-type"); boot != values.end()) {
    if (boot->second == "tftp") {
      changes.bootType = bootTypeTftp;
    } else if (boot->second == "http") {
      changes.bootType = bootTypeHttp;
    } else if (boot->second == "default") {
      changes.bootType = bootTypeNone;
    } else {
      return "Unknown boot type: " + boot->second + " (tftp, http or default).";
    }
  }
  // An empty string means every change was accepted.
  return {};
}

// Writes the checked changes the way the panel and the change-address window store them.
bool applyChanges(terminal& t, const terminalChanges& changes) {
  // Each store call stands before "&& ok", so it still runs after an earlier failure; ok only
  // records that something failed.
  bool ok = true;
  if (changes.ip) {
    if (*changes.ip == 0) {
      t.clearIp();
    } else {
      t.ip = *changes.ip;
      ok = t.storeIp() && ok;
    }
  }
  // The DHCP options are written at most once, after both the boot type and the host have been
  // set.
  bool writeDhcp = false;
  if (changes.bootType) {
    if (*changes.bootType == bootTypeNone) {
      // Clearing the boot type does its own write and does not ask for the DHCP write.
      ok = clearTerminalBootType(t, t.bootType) && ok;
    } else {
      t.bootType = *changes.bootType;
      writeDhcp = true;
    }
  }
  if (changes.host) {
    if (changes.host->empty()) {
      t.clearHost();
    } else {
      t.setHostFromDhcp(*changes.host);
      ok = t.storeHost() && ok;
    }
    // Setting or clearing the host may update option 12 in the terminal's DHCP set. If it does,
    // the DHCP write happens even without a boot-type change.
    writeDhcp = followHostInOption12(t.dhcp, t.host) || writeDhcp;
  }
  if (writeDhcp) ok = writeTerminalDhcp(t, t.dhcp, t.bootType) && ok;
  if (changes.comment) {
    t.comment = *changes.comment;
    ok = saveComment(t) && ok;
  }
  return ok;
}

}  // namespace

// Takes out --force, reads the other options in pairs, locks, finds the terminal, then checks
// every change before applying any.
int terminalSetCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // "--force" takes no value: it is taken out, the other options stay in pairs.
  std::vector<std::string> rest(args.begin(), args.begin() + std::min<std::size_t>(3, args.size()));
  bool force = false;
  for (std::size_t i = 3; i < args.size();) {
    if (args[i] == "--force") {
      force = true;
      ++i;
      continue;
    }
    rest.push_back(args[i++]);
    if (i < args.size()) rest.push_back(args[i++]);
  }
  std::map<std::string, std::string> values;
  // At least one option is required, so --force alone is a usage error.
  if (rest.size() < 3 || !readOptions(rest, 3, {"ip", "host", "comment", "boot-type"}, values) ||
      values.empty())
    return usage(err);
  auto lock = lockRegister(out);
  if (!lock) return 1;
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);
  if (!findTerminal(*state, rest[2], out)) return 1;
  // Only reached after findTerminal succeeded; the terminal is then fetched by its colon-separated
  // MAC.
  terminal* t = state->terminals.findByMac(*parseMac(std::string_view(rest[2]), ':'));
  if (t->mac.isPseudo()) return fail(out, "Not a terminal: " + t->mac.logText());
  terminalChanges changes;
  if (std::string refusal = checkChanges(*state, *t, values, force, changes); !refusal.empty())
    return fail(out, refusal);
  if (!applyChanges(*t, changes)) return fail(out, "Failed to save the terminal.");
  print(out, json{{"ok", true}, {"terminal", terminalJson(*t, state->groups)}});
  return 0;
}

// The row commands of the list, for one terminal by MAC.
int terminalRowCommand(const std::string& command, const std::string& macText, std::ostream& out) {
  // The lock covers both hiding and removal, which write the register.
  auto lock = lockRegister(out);
  if (!lock) return 1;
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);
  if (!findTerminal(*state, macText, out)) return 1;
  terminal* t = state->terminals.findByMac(*parseMac(std::string_view(macText), ':'));
  // Pseudo-terminals stand for default configurations: the list never hides or
  // removes them.
  if (t->mac.isPseudo()) return fail(out, "Not a terminal: " + t->mac.logText());
  // Boxes raised while deleting are answered, and their text becomes the error.
  unattendedBoxes boxes;
  if (command == "remove") {
    // Removing a terminal also removes its stored password.
    auto forget = [](const macAddress& mac) { removeTerminalPassword(mac); };
    if (!deleteTerminal(*t, forget))
      return fail(out,
                  boxes.message().empty() ? "Failed to remove the terminal." : boxes.message());
    // The terminal leaves the in-memory list only after deleteTerminal has succeeded.
    state->terminals.remove(t);
    print(out, json{{"ok", true}, {"mac", t->mac.logText()}, {"removed", true}});
    return 0;
  }
  // Only "hide" sets hidden; "unhide" clears it, since "remove" has already returned above.
  t->hidden = command == "hide";
  if (!saveHidden(*t)) return fail(out, "Failed to save the terminal.");
  print(out, json{{"ok", true}, {"mac", t->mac.logText()}, {"hidden", t->hidden}});
  return 0;
}

// Reads the register only: the packet changes nothing on disk.
int terminalWakeCommand(const std::string& macText, std::ostream& out) {
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);
  if (!findTerminal(*state, macText, out)) return 1;
  terminal* t = state->terminals.findByMac(*parseMac(std::string_view(macText), ':'));
  if (t->mac.isPseudo()) return fail(out, "Not a terminal: " + t->mac.logText());
  // sent is the number of interfaces the packet went out on; zero is the failure below.
  int sent = wakeTerminal(*t, scanInterfaces());
  if (sent == 0) return fail(out, "The wake-on-LAN packet was sent on no interface.");
  print(out, json{{"ok", true},
                  {"mac", t->mac.logText()},
                  {"port", wakePort(t->wolPort)},
                  {"interfaces", sent}});
  return 0;
}

int findCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::map<std::string, std::string> values;
  // Options start right after "find". All of them are optional, so a bare "zvctl find" passes an
  // empty form.
  if (!readOptions(args, 1, {"mac", "ip", "host", "comment"}, values)) return usage(err);
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);
  unattendedBoxes boxes;
  terminal* t = findFromForm(state->terminals, formOf(values), boxes.box());
  // The error is whatever text the search's box reported, which may be empty.
  if (!t) return fail(out, boxes.message());
  print(out, json{{"ok", true}, {"terminal", terminalJson(*t, state->groups)}});
  return 0;
}

}  // namespace zv::cli
