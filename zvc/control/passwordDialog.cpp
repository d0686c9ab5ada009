#include "zvc/control/passwordDialog.h"

#include "htmlview/messageBoxWindow.h"
#include "zvc/control/passwordStore.h"
#include "zvc/ui/dialogEvents.h"
#include "zvc/ui/passwordWidget.h"

#include <openssl/crypto.h>

#include <memory>

namespace zv {

windowId openPasswordWindow(windowHost& windows, windowId owner, std::string title, int width,
                            int height, const std::string& html, const char* inputId) {
  windowSpec spec;
  spec.title = std::move(title);
  spec.width = width;
  spec.height = height;
  spec.owner = windows.isOpen(owner) ? owner : 0;
  spec.modal = true;
  spec.css = {"/skin/command-button.css", "/skin/common-body.css"};
  auto doc = std::make_unique<document>();
  doc->load(html);
  if (elementRef input = doc->byId(inputId)) input->focus();
  return windows.openWindow(std::move(spec), std::move(doc));
}

void runPasswordDialog(windowHost& windows, windowId window, const passwordDialogIds& ids,
                       const passwordDialogActions& actions) {
  auto accept = [&] {
    elementRef input = windows.doc(window)->byId(ids.input);
    std::string password = input ? passwordInputText(*input) : std::string();
    if (password.empty()) {
      showMessageBox(windows, window, noPasswordText, passwordBoxCaption);
      return;
    }
    if (actions.accepted) actions.accepted(password);
    OPENSSL_cleanse(password.data(), password.size());
    windows.endModal(window, 0);
  };
  windows.setEventHandler(window, [&, window](uiEvent& e) {
    std::string button = buttonOf(e);
    if (button == ids.ok || isEnter(e)) {
      accept();
    } else if (button == ids.cancel || isEscape(e)) {
      if (actions.cancelled) actions.cancelled();
      windows.endModal(window, 0);
    } else if (button == ids.view && e.source) {
      togglePasswordInput(*windows.doc(window), *e.source);
    } else if (!button.empty() && actions.other && actions.other(button)) {
      windows.endModal(window, 0);
    } else {
      return false;
    }
    return true;
  });
  windows.runModal(window);
}

}  // namespace zv
