#include "zvc/control/zvrcPassword.h"

#include "zvc/control/passwordDialog.h"

#include "htmlview/messageBoxWindow.h"
#include "platform/diagnostics.h"
#include "zvc/control/passwordStore.h"
#include "zvc/ui/dialogEvents.h"
#include "zvc/ui/editMenus.h"
#include "zvc/ui/passwordWidget.h"

#include <openssl/crypto.h>

#include <memory>

namespace zv {
namespace {

constexpr const char* inputId = "ZVRCPassword";
constexpr const char* okButton = "password_ok";
constexpr const char* cancelButton = "password_cancel";
constexpr const char* viewButton = "view";
constexpr const char* storeBox = "check_tostore";
constexpr const char* storageLink = "storage_utility";

}  // namespace

std::string remotePasswordDialogHtml(bool savePasswords) {
  std::string html = "<html><head><menu>" + editMenusHtml() +
                     "</menu></head><body><div style=\"padding:5px;\">"
                     "Введите пароль для удаленного управления терминалом:";
  html += passwordWidgetHtml({inputId, "", "", 20, 1, viewButton, okButton});
  html += "<div class=\"buttons\"><button type=\"checkbox\" id=\"";
  html += storeBox;
  html += "\" tabindex=\"4\"";
  if (savePasswords) html += " checked";
  html += ">Сохранить на диск</button><button id=\"";
  html += cancelButton;
  html += "\" tabindex=\"3\" class=\"command cancelbutton\">Отмена</button></div><button id=\"";
  html += storageLink;
  html +=
      "\" tabindex=\"5\" class=\"link\">Настройки хранения паролей</button></div></body></html>";
  return html;
}

digestText askRemotePassword(windowHost& windows, windowId owner, registryStore& store,
                             const std::function<void()>& openStorageTool) {
  digestText result;
  passwordSettings settings = readPasswordSettings(store);
  windowId window = openPasswordWindow(windows, owner, "Пароль для удаленного управления", 450, 170,
                                       remotePasswordDialogHtml(settings.savePasswords), inputId);
  if (window == 0) {
    logMessage("ZVRCPasswordDialog: the remote-control password window cannot be opened.");
    return result;
  }

  bool storageChosen = false;
  passwordDialogActions actions;
  actions.accepted = [&](const std::string& password) {
    result = passwordDigest(password);
    elementRef check = windows.doc(window)->byId(storeBox);
    bool save = check && check->hasState(stateChecked);
    // Re-read: another window may have changed the settings meanwhile.
    passwordSettings now = readPasswordSettings(store);
    if (save != now.savePasswords) {
      now.savePasswords = save;
      if (!writePasswordSettings(store, now))
        logMessage("The setting %s could not be stored.", std::string(savePasswordsValue).c_str());
    }
  };
  actions.other = [&](const std::string& button) {
    storageChosen = button == storageLink;
    return storageChosen;
  };
  runPasswordDialog(windows, window, {inputId, okButton, cancelButton, viewButton}, actions);
  if (storageChosen) {
    result.clear();
    if (openStorageTool) openStorageTool();
  }
  return result;
}

}  // namespace zv
