/*
 * Builds the remote-control password dialog and runs it through passwordDialog, returning the
 * digest computed when OK is accepted. The check box starts from the stored savePasswords setting,
 * and on OK its state is written back only when it differs from a fresh read of the settings. The
 * storage link is recorded during the run and acted on after it, clearing any digest already
 * computed.
 */
#include "zvc/control/zvrcPassword.h"

#include "zvc/control/passwordDialog.h"

#include "htmlview/markup.h"
#include "htmlview/messageBoxWindow.h"
#include "platform/diagnostics.h"
#include "zvc/control/passwordStore.h"
#include "zvc/ui/dialogEvents.h"
#include "zvc/ui/passwordWidget.h"

#include <openssl/crypto.h>

#include <memory>

namespace zv {
namespace {

// Shared between the markup and the id list given to passwordDialog, so each must be renamed in
// both places.
constexpr const char* inputId = "ZVRCPassword";
constexpr const char* okButton = "password_ok";
constexpr const char* cancelButton = "password_cancel";
constexpr const char* viewButton = "view";
constexpr const char* storeBox = "check_tostore";
constexpr const char* storageLink = "storage_utility";

}  // namespace

std::string remotePasswordDialogHtml(bool savePasswords) {
  markup m;
  m.open("div", {{"style", "padding:5px;"}})
      .text("Введите пароль для удаленного управления терминалом:");
  m.append(passwordWidgetHtml({inputId, "", "", 20, 1, viewButton, okButton}));
  m.open("div", {{"class", "buttons"}});
  // A button element typed as a check box; its checked state is what the accepted action reads
  // back.
  m.element("button",
            {{"type", "checkbox"},
             {"id", storeBox},
             {"tabindex", 4},
             attr::flag("checked", savePasswords)},
            "Сохранить на диск");
  m.element("button", {{"id", cancelButton}, {"tabindex", 3}, {"class", "command cancelbutton"}},
            "Отмена");
  m.close("div");
  m.element("button", {{"id", storageLink}, {"tabindex", 5}, {"class", "link"}},
            "Настройки хранения паролей");
  return m.close("div").take();
}

digestText askRemotePassword(windowHost& windows, windowId owner, registryStore& store,
                             const std::function<void()>& openStorageTool) {
  digestText result;
  // Read once, only to set the box's initial state.
  passwordSettings settings = readPasswordSettings(store);
  passwordDialog dialog(windows, owner, "Пароль для удаленного управления", 450, 170,
                        {inputId, okButton, cancelButton, viewButton});
  if (!dialog.open(remotePasswordDialogHtml(settings.savePasswords))) {
    logMessage("ZVRCPasswordDialog: the remote-control password window cannot be opened.");
    return result;
  }

  bool storageChosen = false;
  passwordDialogActions actions;
  // The digest is computed from the typed text before the box is checked, and the settings are
  // written whole, so every field other than savePasswords keeps the value just read.
  actions.accepted = [&](const std::string& password) {
    result = passwordDigest(password);
    elementRef check = dialog.doc()->byId(storeBox);
    // A missing box counts as unchecked.
    bool save = check && check->hasState(stateChecked);
    // Re-read: another window may have changed the settings meanwhile.
    passwordSettings now = readPasswordSettings(store);
    if (save != now.savePasswords) {
      now.savePasswords = save;
      if (!writePasswordSettings(store, now))
        logMessage("The setting %s could not be stored.", std::string(savePasswordsValue).c_str());
    }
  };
  // Gets clicks on other buttons; the flag is kept so the link can be acted on after run returns.
  actions.other = [&](const std::string& button) {
    storageChosen = button == storageLink;
    return storageChosen;
  };
  dialog.run(actions);
  // The digest is dropped even if OK was accepted earlier, and the tool opens only once the
  // dialog's run has ended; an empty `openStorageTool` opens nothing.
  if (storageChosen) {
    result.clear();
    if (openStorageTool) openStorageTool();
  }
  return result;
}

}  // namespace zv
