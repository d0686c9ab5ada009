#pragma once
// What the two password dialogs (the master password and a terminal's remote-control
// password) share once their window is open: OK or Enter takes the typed password (an
// empty one is refused with a box and the dialog stays), Cancel or Escape gives up, the
// show/hide button switches the input, and the dialog runs modally until it ends.
//
// User-interface thread only.

#include "htmlview/windowHost.h"

#include <functional>
#include <string>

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

// Opens the dialog's modal window (its markup `html`, the input `inputId` focused) over
// `owner` when that is still open; 0 when the window cannot be opened.
windowId openPasswordWindow(windowHost& windows, windowId owner, std::string title, int width,
                            int height, const std::string& html, const char* inputId);

void runPasswordDialog(windowHost& windows, windowId window, const passwordDialogIds& ids,
                       const passwordDialogActions& actions);

}  // namespace zv
