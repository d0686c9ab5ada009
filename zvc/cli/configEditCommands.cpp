/*
 * Implements the command-line edits of one terminal's config.zvc: option set and unset, templates,
 * copying between terminals, checking or saving a whole text, and the screen layout. Each command
 * checks its arguments first; all but the copy then call beginEdit, which takes the register lock
 * only for writing commands, loads the installation and opens the terminal through openTarget,
 * while the copy does those steps itself for two terminals. openTarget keeps a snapshot of the
 * file, and every write first checks it, so a change by another program is reported instead of
 * overwritten. Results are printed as JSON objects whose "ok" tells success.
 */
#include "zvc/cli/configEditCommands.h"

#include "common/mac.h"
#include "common/misc3.h"
#include "common/terminalID.h"
#include "common/textConfigFile.h"
#include "platform/files.h"
#include "platform/textConv.h"
#include "zvc/cli/installation.h"
#include "zvc/cli/output.h"
#include "zvc/editor/configEdits.h"
#include "zvc/editor/configText.h"
#include "zvc/editor/screenEdits.h"

#include <memory>
#include <optional>
#include <string_view>

namespace zv::cli {
namespace {

constexpr const char* configName = "config.zvc";

// One terminal's configuration as an edit found it: the file's bytes and what they load to.
struct editTarget {
  terminal* t = nullptr;
  std::string path;
  // Taken when the target is opened; unchanged() compares the file on disk against it just before
  // writing.
  fileSnapshot read;
  // Loaded from the file only when it exists; for a missing file it stays as constructed, and an
  // edit starts from that.
  std::unique_ptr<GUIConfigFile> config;
  std::u16string failure;  // why the file did not load; empty when it did or is missing
};

// The terminal named on the command line, its file read afresh. Null with the error
// printed when the terminal is unknown or the file cannot be read.
std::unique_ptr<editTarget> openTarget(consoleState& state, const std::string& macText,
                                       std::ostream& out) {
  // findTerminal prints its own error, so returning null here needs no message.
  if (!findTerminal(state, macText, out)) return nullptr;
  auto target = std::make_unique<editTarget>();
  // The terminal is looked up again by the parsed MAC to keep a pointer to it for the rest of the
  // command.
  target->t = state.terminals.findByMac(*parseMac(std::string_view(macText), ':'));
  std::string directory = existingTerminalDirectory(target->t->mac);
  if (directory.empty()) {
    fail(out, installationError);
    return nullptr;
  }
  target->path = directory + configName;
  if (!target->read.take(target->path)) {
    fail(out, "Cannot read " + target->path + ".");
    return nullptr;
  }
  target->config = std::make_unique<GUIConfigFile>(state.libraries);
  // A load that fails without a reason still gets one, so a non-empty failure marks every failed
  // load while a missing file leaves it empty.
  if (target->read.exists() &&
      !target->config->read(target->path, target->t->spec, target->failure) &&
      target->failure.empty())
    target->failure = u"Failed to load file.";
  return target;
}

// openTarget for an edit of the configuration: it must load, and a terminal whose file
// was set aside is corrected through its text first.
std::unique_ptr<editTarget> openEditable(consoleState& state, const std::string& macText,
                                         std::ostream& out) {
  auto target = openTarget(state, macText, out);
  if (!target) return nullptr;
  if (!target->failure.empty()) {
    fail(out, toUtf8(target->failure));
    return nullptr;
  }
  // A missing file with configStatus 2 is refused with the message below; any other missing file
  // is edited from the configuration as constructed.
  if (!target->read.exists() && configStatus(*target->t) == 2) {
    fail(out, "The configuration of " + target->t->mac.logText() +
                  " was set aside as config.zvc.broken; correct its text first.");
    return nullptr;
  }
  return target;
}

// What an edit command works on: the register locked when the command writes, the
// installation loaded and the terminal's file read (it must load for `editable`).
// Nothing, with the error printed, when one of them fails.
struct editSession {
  std::unique_ptr<registerLock> lock;
  std::unique_ptr<consoleState> state;
  std::unique_ptr<editTarget> target;
};

// editable requires the file to load; asIs also accepts one that does not, for the text command,
// which replaces the file rather than editing what loaded.
enum class opening { editable, asIs };

// The lock is taken before the installation is loaded, so a writing command reads the register as
// it stands under the lock; a read-only command takes none. The lock object stays in the returned
// session until the command returns.
std::optional<editSession> beginEdit(const std::string& macText, bool writes, opening how,
                                     std::ostream& out) {
  editSession session;
  if (writes && !(session.lock = lockRegister(out))) return std::nullopt;
  session.state = loadInstallation();
  if (!session.state) {
    fail(out, installationError);
    return std::nullopt;
  }
  session.target = how == opening::editable ? openEditable(*session.state, macText, out)
                                            : openTarget(*session.state, macText, out);
  if (!session.target) return std::nullopt;
  return session;
}

// Returns fail's result so a command can return it directly; name is the file named in the
// message.
int saveFailed(std::ostream& out, const std::string& name) {
  return fail(out, "Невозможно сохранить файл " + name +
                       ". Убедитесь, что у вас достаточно прав для доступа к файлу.");
}

// True when the file is still the one that was read; otherwise the error is printed.
bool unchangedOnDisk(const editTarget& target, std::ostream& out) {
  // Compared with the snapshot openTarget took, so a change made after the read is caught just
  // before writing.
  if (target.read.unchanged()) return true;
  fail(out, "The configuration of " + target.t->mac.logText() +
                " was changed by another program while it was edited; nothing was written.");
  return false;
}

// Writes the edited configuration when the file is still the one that was read; false
// with the error printed otherwise.
bool writeTarget(editTarget& target, std::ostream& out) {
  if (!unchangedOnDisk(target, out)) return false;
  // saveConfiguration writes from the terminal, so the edited configuration is copied into it
  // first.
  target.t->config = *target.config;
  if (!saveConfiguration(*target.t)) {
    saveFailed(out, configName);
    return false;
  }
  return true;
}

const char* outcomeName(editOutcome outcome) {
  switch (outcome) {
    case editOutcome::set:
      return "set";
    case editOutcome::removed:
      return "removed";
    case editOutcome::unchanged:
      return "unchanged";
  }
  // Reached only for a value outside the enumerators the switch covers.
  return "unchanged";
}

json templatesJson(const GUIConfigFile& config) {
  json list = json::array();
  for (const std::string& name : config.templateNames()) list.push_back(name);
  return list;
}

// A monitor's screens as zvctl prints and reads them: a screen is {"hidden", "connections"},
// a connection {"name", "options": [[key, value], ...]}; a screen's empty placeholder is
// not listed.
json screensJson(const GUIConfigFile& config, monitor which) {
  json screens = json::array();
  for (const configScreen& screen : config.screens(which)) {
    json connections = json::array();
    for (const configConnection& c : realConnections(screen)) {
      json options = json::array();
      // Each option becomes a two-element array with the value converted from UTF-16 to UTF-8, the
      // same shape readScreens accepts.
      for (const configOption& o : c.options) options.push_back({o.key, toUtf8(o.value)});
      connections.push_back({{"name", c.name}, {"options", options}});
    }
    screens.push_back({{"hidden", screen.hidden}, {"connections", connections}});
  }
  return screens;
}

json layoutJson(const editTarget& target) {
  return {{"ok", true},
          {"mac", target.t->mac.logText()},
          {"workplaceType", workplaceType(*target.config)},
          {"first", screensJson(*target.config, monitor::first)},
          {"second", screensJson(*target.config, monitor::second)}};
}

// Reads one monitor's screens from the --set file; false with the reason.
bool readScreens(const json& list, const versionSpec* spec, std::vector<configScreen>& screens,
                 std::string& error) {
  // Each check assigns the message and returns false in one statement; the first violation stops
  // the read and leaves screens partly filled.
  if (!list.is_array()) return error = "Screens must be a list.", false;
  if (list.size() > maxScreens) return error = tooManyScreensMessage, false;
  for (const json& item : list) {
    if (!item.is_object()) return error = "A screen must be an object.", false;
    configScreen screen;
    if (item.contains("hidden")) {
      if (!item["hidden"].is_boolean()) return error = "\"hidden\" must be true or false.", false;
      screen.hidden = item["hidden"].get<bool>();
    }
    // A missing "connections" reads as an empty list, and a missing "hidden" keeps configScreen's
    // default.
    const json connections = item.value("connections", json::array());
    if (!connections.is_array()) return error = "\"connections\" must be a list.", false;
    if (connections.size() > maxConnections)
      return error = "A screen holds at most 42 connections.", false;
    for (const json& c : connections) {
      // value("name", "") lets a missing name pass as empty, while a name of another type is
      // refused.
      if (!c.is_object() || !c.value("name", json("")).is_string())
        return error = "A connection must be an object with a \"name\".", false;
      configConnection connection;
      connection.name = c.value("name", std::string());
      const json options = c.value("options", json::array());
      if (!options.is_array()) return error = "\"options\" must be a list of pairs.", false;
      for (const json& pair : options) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
          return error = "An option must be a pair of strings.", false;
        std::string key = pair[0].get<std::string>();
        // options.set checks each value against the terminal's specification; the refused key is
        // named in the error.
        if (!connection.options.set(key, fromUtf8(pair[1].get<std::string>()), spec))
          return error = std::string(invalidValueMessage) + ": " + key, false;
      }
      // A connection with neither name nor options is dropped: {"name": "", "options": []} adds
      // nothing, while {"name": "a"} is kept with no options.
      if (connection.name.empty() && connection.options.empty()) continue;
      screen.connections.push_back(std::move(connection));
    }
    screens.push_back(std::move(screen));
  }
  return true;
}

}  // namespace

int configSetCommand(const std::vector<std::string>& args, bool unset, std::ostream& out,
                     std::ostream& err) {
  // args[2] is the MAC and each argument from args[3] on is one edit, so at least one edit is
  // required.
  if (args.size() < 4) return usage(err);
  std::vector<optionEdit> edits;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (unset) {
      edits.push_back({args[i], std::nullopt});
      continue;
    }
    // Split at the first '=', so the value may hold more: "a=b=c" sets key "a" to "b=c".
    std::size_t equals = args[i].find('=');
    if (equals == std::string::npos) return usage(err);
    std::string value = args[i].substr(equals + 1);
    edits.push_back({args[i].substr(0, equals), fromUtf8(value)});
    // Bytes that are not UTF-8 would be stored as U+FFFD: refused rather than altered.
    if (toUtf8(*edits.back().value) != value)
      return fail(out, "The value of " + edits.back().key + " is not valid UTF-8.");
  }
  // All arguments are checked before the lock is taken or the installation loaded.
  std::optional<editSession> session = beginEdit(args[2], true, opening::editable, out);
  if (!session) return 1;
  editTarget* target = session->target.get();
  editResult result = applyOptionEdits(*target->config, target->t->spec, edits);
  // A refused edit prints its error and key; the edits touched only the loaded copy, so nothing is
  // written.
  if (!result.ok) {
    print(out, json{{"ok", false}, {"error", result.error}, {"key", result.key}});
    return 1;
  }
  // The file is written only when some edit changed something, and "written" reports which.
  bool write = result.changed();
  if (write && !writeTarget(*target, out)) return 1;
  json changes = json::array();
  for (const editChange& c : result.changes) {
    json change{{"key", c.key}, {"change", outcomeName(c.outcome)}};
    // Only a set change carries a value; removed and unchanged entries have key and change alone.
    if (c.outcome == editOutcome::set) change["value"] = toUtf8(c.value);
    changes.push_back(std::move(change));
  }
  print(out, json{{"ok", true},
                  {"mac", target->t->mac.logText()},
                  {"specification", target->t->spec ? target->t->spec->name : ""},
                  {"changes", std::move(changes)},
                  {"written", write}});
  return 0;
}

int configTemplatesCommand(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err) {
  // Three arguments list the templates; five add or remove the name in args[4]; anything else is a
  // usage error.
  if (args.size() != 3 && args.size() != 5) return usage(err);
  bool add = args.size() == 5 && args[3] == "--add";
  bool remove = args.size() == 5 && args[3] == "--remove";
  if (args.size() == 5 && !add && !remove) return usage(err);
  std::optional<editSession> session = beginEdit(args[2], add || remove, opening::editable, out);
  if (!session) return 1;
  editTarget* target = session->target.get();
  bool changed = false;
  if (add || remove) {
    std::string error = add ? addTemplate(*target->config, args[4], changed)
                            : removeTemplate(*target->config, args[4]);
    if (!error.empty()) return fail(out, error);
    // A successful removal always counts as a change, while addTemplate reports through changed
    // whether it altered anything.
    if (remove) changed = true;
    if (changed && !writeTarget(*target, out)) return 1;
  }
  print(out, json{{"ok", true},
                  {"mac", target->t->mac.logText()},
                  {"templates", templatesJson(*target->config)},
                  {"written", changed}});
  return 0;
}

int configCopyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // args[2] is the source and args[3] the target; a fifth argument must be --force.
  if (args.size() != 4 && !(args.size() == 5 && args[4] == "--force")) return usage(err);
  bool force = args.size() == 5;
  auto lock = lockRegister(out);
  if (!lock) return 1;
  auto state = loadInstallation();
  if (!state) return fail(out, installationError);
  // openTarget rather than openEditable, so a target whose file fails to load can still be
  // replaced.
  auto source = openTarget(*state, args[2], out);
  if (!source) return 1;
  if (!source->failure.empty()) return fail(out, toUtf8(source->failure));
  // An empty source is refused, so a copy never blanks the target.
  if (source->config->isEmpty()) return fail(out, emptySourceMessage);
  auto target = openTarget(*state, args[3], out);
  if (!target) return 1;
  // Compared by terminal pointer after both lookups, so the same terminal named twice is caught.
  if (source->t == target->t)
    return fail(out, "A configuration cannot be copied onto its own terminal.");
  // A target that fails to load counts as having a configuration, so replacing it also needs
  // --force.
  bool existing = !target->failure.empty() || !target->config->isEmpty();
  if (existing && !force)
    return fail(out, "The terminal " + target->t->mac.logText() +
                         " already has a configuration; --force replaces it.");
  std::string error = copyConfiguration(*source->config, *target->config);
  if (!error.empty()) return fail(out, error);
  if (!writeTarget(*target, out)) return 1;
  print(out, json{{"ok", true},
                  {"from", source->t->mac.logText()},
                  {"to", target->t->mac.logText()},
                  {"replaced", existing}});
  return 0;
}

int configTextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // args[3] chooses between only checking the text and also saving it; args[4] is the file holding
  // the text.
  if (args.size() != 5 || (args[3] != "--test" && args[3] != "--save")) return usage(err);
  bool save = args[3] == "--save";
  fileContents file = readFileLimited(args[4], textFileLimit, linkRule::follow);
  if (!file.ok()) return fail(out, "Failed to open file.");
  // The length is counted in UTF-16 units of the decoded text, before any lock or load.
  std::u16string text = decodeTextBytes(file.bytes);
  // The panel holds no more; a longer text is refused rather than cut.
  if (text.size() > maxWholeText)
    return fail(out, "The text is longer than " + std::to_string(maxWholeText) +
                         " characters, the most a configuration text holds.");
  // asIs lets a terminal whose file does not load be given a new text; the lock is taken only for
  // --save.
  std::optional<editSession> session = beginEdit(args[2], save, opening::asIs, out);
  if (!session) return 1;
  consoleState* state = session->state.get();
  editTarget* target = session->target.get();
  textCheck check = checkConfigText(text, state->libraries, target->t->spec);
  // A check that could not write is reported as a failure to save 1.zvc, before anything about the
  // text.
  if (!check.written) return saveFailed(out, "1.zvc");
  // A text that does not load is refused with its reason, whether testing or saving.
  if (!check.loads) {
    print(out, json{{"ok", false}, {"error", brokenTextMessage}, {"reason", toUtf8(check.reason)}});
    return 1;
  }
  bool removedBroken = false;
  if (save) {
    std::string directory = terminalDirectory(target->t->mac);
    // The save goes only to the path that was read and snapshotted; an unknown or different
    // directory is reported as a failed save.
    if (directory.empty() || directory + configName != target->path)
      return saveFailed(out, configName);
    if (!unchangedOnDisk(*target, out)) return 1;
    if (!writeFileAtomically(target->path, configTextBytes(text)))
      return saveFailed(out, configName);
    // After the save a leftover .broken file is removed; removedBroken is true only when one
    // existed and was removed.
    std::string broken = target->path + ".broken";
    removedBroken = fileExists(broken);
    if (removedBroken && !removeIfPresent(broken))
      return fail(out, "The text was saved, but " + broken + " could not be removed.");
  }
  json document{{"ok", true},
                {"mac", target->t->mac.logText()},
                {"specification", target->t->spec ? target->t->spec->name : ""},
                {"compatible", check.compatible},
                {"message", check.compatible ? textCheckedMessage : incompatibleTextMessage}};
  if (save) {
    document["written"] = true;
    document["removedBroken"] = removedBroken;
  }
  print(out, document);
  return 0;
}

}  // namespace zv::cli

namespace zv::cli {

int configScreensCommand(const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err) {
  // Three arguments print the layout; five with --set read a new one from the file in args[4].
  if (args.size() != 3 && !(args.size() == 5 && args[3] == "--set")) return usage(err);
  const bool set = args.size() == 5;
  json wanted;
  if (set) {
    // The read is limited to 1 MiB, 1 << 20 = 1048576 bytes.
    constexpr std::size_t maxLayoutFile = 1 << 20;
    fileContents file = readFileLimited(args[4], maxLayoutFile, linkRule::follow);
    if (!file.ok()) return fail(out, "Failed to open file.");
    // With exceptions off, bad JSON parses to a discarded value, which is not an object and so
    // gets the message below.
    wanted = json::parse(file.bytes, nullptr, false);
    // Only "first" is required; a missing "second" is read below as an empty list.
    if (!wanted.is_object() || !wanted.contains("first"))
      return fail(out, "The layout must be an object with \"first\" and \"second\".");
  }
  std::optional<editSession> session = beginEdit(args[2], set, opening::editable, out);
  if (!session) return 1;
  editTarget* target = session->target.get();
  if (set) {
    const versionSpec* spec = target->t->spec;
    std::vector<configScreen> first;
    std::vector<configScreen> second;
    std::string error;
    // Both monitors are parsed before the configuration is touched, so a bad "second" leaves it
    // unchanged.
    if (!readScreens(wanted["first"], spec, first, error) ||
        !readScreens(wanted.value("second", json::array()), spec, second, error))
      return fail(out, error);
    for (auto [which, screens] : {std::pair{monitor::first, &first}, {monitor::second, &second}}) {
      // replaceScreens edits only the loaded copy; if the second call fails after the first
      // succeeded, the command returns before writeTarget and the file keeps its content.
      screenEdit edit = replaceScreens(*target->config, which, *screens);
      if (!edit.ok) return fail(out, edit.message);
    }
    // A --set always writes, even when the layout equals the one read.
    if (!writeTarget(*target, out)) return 1;
  }
  json answer = layoutJson(*target);
  if (set) answer["written"] = true;
  print(out, answer);
  return 0;
}

}  // namespace zv::cli
