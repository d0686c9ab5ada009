#pragma once
// What the two password dialogs (the master password and a terminal's remote-control
// password) share, on the dialog skeleton (zvc/ui/dialog.h): OK or Enter takes the typed
// password (an empty one is refused with a box and the dialog stays), Cancel or Escape
// gives up, the show/hide button switches the input, and the dialog runs modally until
// it ends.
//
// User-interface thread only.

#include "htmlview/windowHost.h"
#include "zvc/ui/dialog.h"

#include <functional>
#include <string>
#include <string_view>

namespace zv {

struct passwordDialogIds {
  const char* input;
  const char* ok;
  const char* cancel;
  const char* view;
};

struct passwordDialogActions {
  // The typed password (not empty); it is wiped after the call, which ends the dialog.
  std::function<void(const std::string& password)> accepted;
  std::function<void()> cancelled;
  // Another button of the dialog (its id); true when taken (the dialog then ends).
  std::function<bool(const std::string& button)> other;
};

class passwordDialog {
 public:
  passwordDialog(windowHost& windows, windowId owner, std::string title, int width, int height,
                 const passwordDialogIds& ids);

  // Opens the modal window with `body` (markup) and the input focused over the owner
  // when that is still open; false when the window cannot be opened.
  bool open(std::string_view body);
  document* doc() const { return dialog_.doc(); }
  void run(const passwordDialogActions& actions);

 private:
  windowHost& windows_;
  passwordDialogIds ids_;
  modalDialog dialog_;
};

}  // namespace zv
