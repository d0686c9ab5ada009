#pragma once
// The one skeleton of the console's modal dialogs, described by data: the title, the
// size, the style sheets and the buttons with their ids and roles. The accept button is
// what Enter chooses (unless a button has the focus: the browser clicks that one), the
// cancel button what Escape chooses; a cancel button without a handler of its own ends
// the dialog with 0. A dialog whose keys do more than press a button answers them with
// `onKey`, its close control with `onClose`. What a dialog does beyond its buttons and
// keys (typing, lists, double clicks) comes in through `onOther`. Once the dialog is
// answered (end()), it takes no more events.
//
//   modalDialog d(windows, owner, {"Создать шаблон", 350, 150, sheets,
//                                  {{"ok", "OK", dialogButton::accept},
//                                   {"cancel", "Отмена", dialogButton::cancel}}});
//   if (!d.open(dialogDocument(body + dialogButtonsHtml(d.buttons())), "fileNameDialog"))
//     return {};
//   d.onButton("ok", [&] { ...; d.end(1); });
//   d.run();
//
// User-interface thread only; run() is a nested modal loop until the window is gone.

#include "htmlview/dom.h"
#include "htmlview/events.h"
#include "htmlview/windowHost.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct dialogButton {
  enum role { plain, accept, cancel };
  std::string id;
  std::string caption;
  role kind = plain;
  bool disabled = false;  // shown disabled at first
};

struct dialogSpec {
  std::string title;
  int width = 400;
  int height = 300;
  std::vector<std::string> css;  // style sheet URLs ("/skin/common-body.css")
  std::vector<dialogButton> buttons;
  bool sizable = false;  // the user may resize it
  // The least size the user may give a sizable dialog; 0: the client's own.
  int minWidth = 0;
  int minHeight = 0;
};

// The row of buttons: a div of `rowClass` with one "command" button each, `gap` between
// them.
std::string dialogButtonsHtml(const std::vector<dialogButton>& buttons,
                              std::string_view rowClass = "buttons", std::string_view gap = " ");
// A dialog's document: the edit menus in the head (unless `withEditMenus` is false),
// `body` (markup) in the body.
std::unique_ptr<document> dialogDocument(std::string_view body, bool withEditMenus = true);

class modalDialog {
 public:
  modalDialog(windowHost& windows, windowId owner, dialogSpec spec);
  ~modalDialog();
  modalDialog(const modalDialog&) = delete;
  modalDialog& operator=(const modalDialog&) = delete;

  const std::vector<dialogButton>& buttons() const { return spec_.buttons; }
  // Opens the window modally over its owner (none when the owner is gone). False when it
  // cannot be opened: an internal error box naming `what`, or only `what` in the
  // diagnostic log when `box` is false (the caller says why in its own words).
  bool open(std::unique_ptr<document> doc, const char* what, bool box = true);
  void onButton(const std::string& id, std::function<void()> run);
  // A key the dialog answers itself ("Enter", "Escape", "F5"), instead of pressing its
  // accept or cancel button; Enter only when no button has the focus.
  void onKey(const std::string& key, std::function<void(uiEvent&)> run);
  // The window's close control; without a handler the window closes unanswered.
  void onClose(std::function<void()> run) { close_ = std::move(run); }
  // Runs first for every event, for a dialog that follows what the browser changes
  // without an event of its own (a table's current row moved by the keyboard).
  void onEveryEvent(std::function<void(uiEvent&)> run) { every_ = std::move(run); }
  // Events that are none of the buttons and keys; true when taken.
  void onOther(std::function<bool(uiEvent&)> handler) { other_ = std::move(handler); }
  // Runs until end() or the window closes; the answer, nothing when it closed.
  std::optional<int> run();
  void end(int answer);

  windowId window() const { return window_; }
  document* doc() const;

 private:
  bool handle(uiEvent& e);
  bool answerKey(uiEvent& e);
  void closeRequested();
  const dialogButton* withRole(dialogButton::role kind) const;
  void press(const dialogButton& button);

  windowHost& windows_;
  windowId owner_;
  dialogSpec spec_;
  windowId window_ = 0;
  bool ended_ = false;
  std::vector<std::pair<std::string, std::function<void()>>> handlers_;
  std::vector<std::pair<std::string, std::function<void(uiEvent&)>>> keys_;
  std::function<void()> close_;
  std::function<void(uiEvent&)> every_;
  std::function<bool(uiEvent&)> other_;
};

}  // namespace zv
