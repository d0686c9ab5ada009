#pragma once
// Two modal windows of the configuration editor that stand beside the options editor:
//
// - the incompatible-version window "ZVCenterIncompatibleVersion": which options of a
//   list, which templates and which connections of a configuration do not fit a
//   version's specification; the user removes them, chooses another version or stops;
// - the copy-to window "ZVCOPYTO": copies the current terminal's configuration to
//   another terminal of the register.
//
// User-interface thread only. The calls run a nested modal loop until the window is gone.

#include "common/GUIConfigFile.h"
#include "common/optionList.h"
#include "htmlview/windowHost.h"
#include "zvc/register/selection.h"
#include "zvc/ui/screen.h"

#include <functional>

namespace zv {

class installedVersions;
class terminalRegister;
struct terminal;

// The four outcomes the options editor needs.
enum class versionFit {
  fits = 0,          // nothing to report: no window was shown
  otherVersion = 1,  // another version was chosen; `spec` holds it (null: "Без версии")
  removed = 2,       // the offending options, templates and connections were removed
  cancelled = 3,     // stop editing
};

// Checks `config` (validateConfiguration) or, without one, `list` (validateOptions)
// against `spec`, and when anything fails asks in the window. "deleteParams" removes what
// was listed (from `config`'s general options, templates and connections, or from
// `list`); "options_version" hands back another version that fits (or "Без версии"). A
// window that cannot be opened counts as cancelled.
versionFit incompatibleVersionDialog(windowHost& windows, windowId owner,
                                     const installedVersions& versions, const versionSpec*& spec,
                                     GUIConfigFile* config, optionList& list);

// The order of the terminals in a list: true when `a` goes before `b`.
using terminalOrder = std::function<bool(const terminal& a, const terminal& b)>;

// "terminal_copyto": asks for the terminal to copy `source`'s configuration to (an empty
// source is refused with its message). The rows come in `order` (empty: the register's
// order) and scroll inside the window, under its buttons. The target becomes a
// normalised copy and is written with `saveTarget`. True when a configuration was
// copied.
bool copyConfigDialog(windowHost& windows, windowId owner, terminalRegister& terminals,
                      const terminal& source, const std::function<bool(terminal&)>& saveTarget,
                      const terminalOrder& order = {});

// The screen of "terminal_copyto" and "copyto_terminal" (the list's context menu and
// button): the dialog over the main window on the selection's current terminal, after
// the leave check; the copy is written and `copied` is told of the target.
class copyConfigScreen : public screen {
 public:
  copyConfigScreen(windowHost& windows, selection& selected, std::function<void(terminal&)> copied,
                   terminalOrder order = {})
      : windows_(windows),
        selected_(selected),
        copied_(std::move(copied)),
        order_(std::move(order)) {}
  std::string_view screenName() const override { return "copy configuration"; }
  commandTable commands() override;
  void attached(screenHost& host) override { host_ = &host; }

 private:
  void copy();

  windowHost& windows_;
  selection& selected_;
  std::function<void(terminal&)> copied_;
  terminalOrder order_;
  screenHost* host_ = nullptr;
};

}  // namespace zv
