#pragma once
// A screen: one part of the main window that a module owns (a configuration panel, the
// terminals list, a tools page). It says where it lives, which command ids are its own
// (one row per id, with the handler), which behaviour events it takes by element id,
// and which of the window's other events it wants. The main window builds one dispatch
// table from the screens registered with it and hands each event to the screen that
// owns its id; nothing else lists ids.
//
// A screen asks the console's frame for what is not its own (open a tools page, make a
// panel's tab current, the window its dialogs belong to) through the `screenHost` it is
// given when it is registered.
//
// `screenDispatch` is the table: registering a screen that claims an id another screen
// already owns is refused as a whole, with a log line naming both, so a conflict shows
// at start-up instead of one screen silently stealing the other's button.
//
// User-interface thread only.

#include "htmlview/events.h"
#include "platform/eventLoop.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

class document;
class element;

enum class consoleMode : int { terminals = 0, tools = 1 };

// The tools page a screen fills (its catalogue number), or none: a part of the frame.
struct screenMount {
  static constexpr int noTool = -1;
  int tool = noTool;

  static screenMount frame() { return {}; }
  static screenMount toolPage(int number) { return {number}; }
  bool isToolPage() const { return tool != noTool; }
};

using screenAction = std::function<void(uiEvent&)>;

// A button or menu item id and what a click on it does.
struct commandRow {
  std::string id;
  screenAction run;
};
using commandTable = std::vector<commandRow>;

// A behaviour event (selection changed, value changed, popups, double clicks, Enter,
// tabs, context menus) of the element with this id or of one inside it.
struct eventRow {
  eventKind kind;
  std::string id;
  screenAction run;
};
using eventTable = std::vector<eventRow>;

// What the frame does for its screens.
class screenHost {
 public:
  virtual ~screenHost() = default;
  // The main window (0 before it opens) and its document.
  virtual windowId window() const = 0;
  virtual document* doc() const = 0;
  virtual consoleMode mode() const = 0;
  // Tools mode on the page `tool`, with its option chosen in "utility_widget" (after the
  // leave check of the current terminal).
  virtual void openTool(int tool) = 0;
  // Terminals mode again.
  virtual void openTerminals() = 0;
  // Makes the tab of the panel current in "main_tabs".
  virtual void selectPanel(std::string_view panel) = 0;
  // Builds the current tools page again (after its settings changed).
  virtual void refreshToolPage() = 0;
  // Runs a command as if its button had been clicked; false for an id no screen owns.
  virtual bool runCommand(const std::string& id) = 0;
  // Posts an application message to the main window (handled later by the screens'
  // `message`).
  virtual void post(unsigned message) = 0;
  // Asks every screen whether the current terminal may be left.
  virtual bool mayLeaveTerminal() = 0;
};

class screen {
 public:
  virtual ~screen() = default;

  virtual std::string_view screenName() const = 0;
  virtual screenMount mount() const { return screenMount::frame(); }
  // The ids this screen owns. Asked once, when it is registered.
  virtual commandTable commands() { return {}; }
  virtual eventTable events() { return {}; }
  // Registered with the main window: what it may ask of the frame.
  virtual void attached(screenHost&) {}

  // The frame was built in `mode` (again): the screen fills its part of it.
  virtual void frameBuilt(consoleMode, document&) {}
  // The leave check: unsaved edits are offered for saving; false keeps the terminal.
  virtual bool mayLeave() { return true; }
  // Mouse events no element id took (clicks, drops, context menus); true when taken.
  virtual bool mouse(uiEvent&) { return false; }
  // Typing into a text control or choosing an option, before the control takes it.
  virtual void edit(uiEvent&) {}
  virtual void scroll(uiEvent&) {}
  // The user dragged an element's sizing handle.
  virtual void resized(uiEvent&) {}
  // A timer of the main window ticked (platform/windowMessages.h: 11 online, 13 last seen).
  virtual void tick(unsigned /*timer*/, consoleMode) {}
  // An application message meant for the screens (WM_APP + 2 … + 9).
  virtual void message(unsigned) {}

  // A tools page: its markup, and what follows once it is in the document.
  virtual std::string pageHtml() { return {}; }
  virtual void pageShown(document&) {}
};

// A screen that is its tables alone (the frame's mode buttons, small tools).
class tableScreen : public screen {
 public:
  tableScreen(std::string name, commandTable commands, eventTable events = {},
              screenMount where = screenMount::frame())
      : name_(std::move(name)),
        commands_(std::move(commands)),
        events_(std::move(events)),
        mount_(where) {}
  std::string_view screenName() const override { return name_; }
  screenMount mount() const override { return mount_; }
  commandTable commands() override { return commands_; }
  eventTable events() override { return events_; }

 private:
  std::string name_;
  commandTable commands_;
  eventTable events_;
  screenMount mount_;
};

// Runs the screen's own command `id` with `e` as the click, as the main window would;
// false when the screen owns no such id. For a screen used without a window (tests,
// zvctl).
bool runScreenCommand(screen& s, const std::string& id, uiEvent& e);

class screenDispatch {
 public:
  // Takes the screen's tables; false (and nothing claimed) when one of its command ids,
  // event rows or its tools page belongs to a screen registered before.
  bool add(screen& s);

  // The handler of a button or menu item id; null for an id no screen owns.
  const screenAction* command(const std::string& id) const;
  // The handler for an event of `kind` at the element with `id`; null when none.
  const screenAction* handler(eventKind kind, const std::string& id) const;
  // The screen of tools page `tool`; null when none is registered.
  screen* toolPage(int tool) const;
  const std::vector<screen*>& screens() const { return screens_; }

 private:
  struct owned {
    screenAction run;
    screen* owner = nullptr;
  };
  std::vector<screen*> screens_;
  std::map<std::string, owned> commands_;
  std::map<std::pair<eventKind, std::string>, owned> handlers_;
  std::map<int, screen*> tools_;
};

}  // namespace zv
