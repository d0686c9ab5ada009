/*
 * Builds the master password dialog's body for a load or save purpose and runs it through
 * passwordDialog, where OK sets the master key from the typed text and the cancel action clears
 * it. The caller learns the outcome only by asking masterKeySet() after the modal run returns.
 * dialogPasswordPrompts packs the message box and this dialog into a passwordPrompts, looking up
 * the owner window each time a prompt opens rather than when the prompts are made.
 */
#include "zvc/control/zvrcMasterPassword.h"

#include "zvc/control/passwordDialog.h"

#include "htmlview/markup.h"
#include "htmlview/messageBoxWindow.h"
#include "platform/diagnostics.h"
#include "zvc/ui/dialogEvents.h"
#include "zvc/ui/passwordWidget.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <memory>

namespace zv {
namespace {

// These ids appear both in the markup built below and in the list given to passwordDialog, so
// renaming one without the other breaks the dialog's wiring.
constexpr const char* inputId = "ZVMaster";
constexpr const char* okButton = "password_ok";
constexpr const char* cancelButton = "password_cancel";
constexpr const char* viewButton = "view";

// The parts of the body that differ by purpose: the explanation above the input and the cancel
// button's label.
struct purposeTexts {
  const char* explanation;
  const char* cancelLabel;
};

constexpr purposeTexts loadTexts = {
    "Терминал требует пароль для удаленного управления. На диске сохранен пароль, но он "
    "зашифрован паролем шифрования паролей.<br>Введите пароль шифрования паролей, чтобы "
    "расшифровать сохраненный на диске пароль удаленного управления терминалом.<br>",
    "Не знаю пароль шифрования паролей"};
constexpr purposeTexts saveTexts = {
    "Конфигуратор пытается сохранить на диск пароль для удаленного управления "
    "терминала.<br>Введите пароль шифрования паролей, которым будет зашифрован пароль "
    "удаленного управления терминалом перед сохранением на диск.<br>",
    "Не сохранять пароль"};

}  // namespace

std::string masterPasswordDialogHtml(keyPurpose purpose) {
  // Any purpose other than load gets the save texts.
  const purposeTexts& texts = purpose == keyPurpose::load ? loadTexts : saveTexts;
  markup m;
  // The explanations are the program's own markup (line breaks).
  m.open("div", {{"style", "padding:5px;"}}).append(texts.explanation);
  m.append("Введите&nbsp;пароль&nbsp;шифрования&nbsp;паролей:&nbsp;");
  m.append(passwordWidgetHtml({inputId, "", "", 20, 1, viewButton, okButton}));
  m.element("button", {{"id", cancelButton}, {"class", "command cancelbutton"}}, texts.cancelLabel);
  return m.close("div").take();
}

bool askMasterPassword(windowHost& windows, windowId owner, keyPurpose purpose) {
  passwordDialog dialog(windows, owner, "Требуется пароль шифрования паролей", 580, 200,
                        {inputId, okButton, cancelButton, viewButton});
  if (!dialog.open(masterPasswordDialogHtml(purpose))) {
    logMessage("ZVMasterDialog: the master password window cannot be opened.");
    return false;
  }

  passwordDialogActions actions;
  // A failed key derivation is reported as an internal error with EINVAL; the return value below
  // then reflects whatever key state is left.
  actions.accepted = [](const std::string& password) {
    if (!setMasterKeyFromPassword(password)) {
      ZV_INTERNAL_ERROR(EINVAL);
    }
  };
  // Clearing here means a key set before the dialog is lost too, so the caller gets false after a
  // cancel even if a key existed.
  actions.cancelled = [] { clearMasterKey(); };
  dialog.run(actions);
  // Read from the shared master key state, not from the dialog: closing the window runs neither
  // action, so a key set before stays and the result is true.
  return masterKeySet();
}

passwordPrompts dialogPasswordPrompts(windowHost& windows, std::function<windowId()> owner) {
  passwordPrompts prompts;
  // `windows` is captured by reference and must outlive the prompts; an empty `owner` function
  // gives 0, no owner.
  prompts.box = [&windows, owner](const std::string& text, boxButtons buttons) {
    return showMessageBox(windows, owner ? owner() : 0, text, passwordBoxCaption, buttons);
  };
  prompts.askMaster = [&windows, owner](keyPurpose purpose) {
    return askMasterPassword(windows, owner ? owner() : 0, purpose);
  };
  return prompts;
}

}  // namespace zv
