#pragma once
// The one skeleton of the console's modal dialogs, described by data: the title, the
// size, the style sheets and the buttons with their ids and roles. The accept button is
// what Enter chooses (unless a button has the focus: the browser clicks that one), the
// cancel button what Escape chooses; a cancel button without a handler of its own ends
// the dialog with 0. What a dialog does beyond its buttons (typing, lists, double
// clicks) comes in through `onOther`.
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
};

struct dialogSpec {
  std::string title;
  int width = 400;
  int height = 300;
  std::vector<std::string> css;  // style sheet URLs ("/skin/common-body.css")
  std::vector<dialogButton> buttons;
  bool sizable = false;  // the user may resize it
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
  // Events that are none of the buttons, Enter or Escape; true when taken.
  void onOther(std::function<bool(uiEvent&)> handler) { other_ = std::move(handler); }
  // Runs until end() or the window closes; the answer, nothing when it closed.
  std::optional<int> run();
  void end(int answer);

  windowId window() const { return window_; }
  document* doc() const;

 private:
  bool handle(uiEvent& e);
  const dialogButton* withRole(dialogButton::role kind) const;
  void press(const dialogButton& button);

  windowHost& windows_;
  windowId owner_;
  dialogSpec spec_;
  windowId window_ = 0;
  std::vector<std::pair<std::string, std::function<void()>>> handlers_;
  std::function<bool(uiEvent&)> other_;
};

}  // namespace zv
