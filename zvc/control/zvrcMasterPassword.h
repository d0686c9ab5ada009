#pragma once
// The master password dialog "Требуется пароль шифрования паролей": asked when a stored
// remote-control password is to be read or written under the master key and the key is
// not set yet. OK sets the master key from the typed password (an empty one is refused
// with a box); the cancel button or Escape clears it; closing the window leaves it.
//
// User-interface thread only. The call runs a nested modal loop until its window is
// gone; a remote-control session's reader thread asks through the event loop.

#include "htmlview/windowHost.h"
#include "zvc/control/passwordStore.h"

#include <functional>
#include <string>

namespace zv {

// The dialog's body for a purpose.
std::string masterPasswordDialogHtml(keyPurpose purpose);

// Shows the dialog over `owner` (0: none); whether the master key is set on return.
// False when the window cannot be opened.
bool askMasterPassword(windowHost& windows, windowId owner, keyPurpose purpose);

// The console's way of asking for the password flows: message boxes titled "Zelvar" and
// the master password dialog, both over the window `owner` names when they open.
passwordPrompts dialogPasswordPrompts(windowHost& windows, std::function<windowId()> owner);

}  // namespace zv
