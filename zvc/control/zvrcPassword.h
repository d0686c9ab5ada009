#pragma once
// The remote-control password dialog "Пароль для удаленного управления": asks for a
// terminal's remote-control password and gives its digest, never the password. Its
// check box "Сохранить на диск" shows and changes ZVRC_savePasswords; its link opens
// the storage tool of the tools panel (through `openStorageTool`, after the dialog has
// closed).
//
// User-interface thread only. The call runs a nested modal loop until its window is
// gone; a remote-control session's reader thread asks through the event loop.

#include "common/aes_encrypt.h"
#include "htmlview/windowHost.h"
#include "platform/registry.h"

#include <functional>
#include <string>

namespace zv {

// The dialog's body; the check box is checked when `savePasswords`.
std::string remotePasswordDialogHtml(bool savePasswords);

// Shows the dialog over `owner` (0: none). The digest of the password typed, or an
// empty digest when the user cancelled, closed the window or chose the storage tool,
// or the window could not be opened.
digestText askRemotePassword(windowHost& windows, windowId owner, registryStore& store,
                             const std::function<void()>& openStorageTool);

}  // namespace zv
