#include "zvc/control/passwordDialog.h"

#include "htmlview/messageBoxWindow.h"
#include "zvc/control/passwordStore.h"
#include "zvc/ui/dialogEvents.h"
#include "zvc/ui/passwordWidget.h"

#include <openssl/crypto.h>

#include <memory>

namespace zv {

passwordDialog::passwordDialog(windowHost& windows, windowId owner, std::string title, int width,
                               int height, const passwordDialogIds& ids)
    : windows_(windows),
      ids_(ids),
      dialog_(windows, owner,
              {std::move(title),
               width,
               height,
               {"/skin/command-button.css", "/skin/common-body.css"},
               {{ids.ok, "", dialogButton::accept},
                {ids.cancel, "", dialogButton::cancel},
                {ids.view, "", dialogButton::plain}}}) {}

bool passwordDialog::open(std::string_view body) {
  std::unique_ptr<document> doc = dialogDocument(body);
  if (elementRef input = doc->byId(ids_.input)) input->focus();
  return dialog_.open(std::move(doc), "passwordDialog", false);
}

void passwordDialog::run(const passwordDialogActions& actions) {
  windowId window = dialog_.window();
  dialog_.onButton(ids_.ok, [&] {
    elementRef input = windows_.doc(window)->byId(ids_.input);
    std::string password = input ? passwordInputText(*input) : std::string();
    if (password.empty()) {
      showMessageBox(windows_, window, noPasswordText, passwordBoxCaption);
      return;
    }
    if (actions.accepted) actions.accepted(password);
    OPENSSL_cleanse(password.data(), password.size());
    dialog_.end(0);
  });
  dialog_.onButton(ids_.cancel, [&] {
    if (actions.cancelled) actions.cancelled();
    dialog_.end(0);
  });
  dialog_.onButton(ids_.view, [&] {
    if (elementRef view = windows_.doc(window)->byId(ids_.view))
      togglePasswordInput(*windows_.doc(window), *view);
  });
  dialog_.onOther([&](uiEvent& e) {
    std::string button = buttonOf(e);
    if (button.empty() || !actions.other || !actions.other(button)) return false;
    dialog_.end(0);
    return true;
  });
  dialog_.run();
}

}  // namespace zv
