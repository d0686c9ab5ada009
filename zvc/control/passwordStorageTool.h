#pragma once
// The storage tool of the tools panel (tool 1, "Хранение паролей удаленного
// управления"): the choice between the built-in key and a master password for the
// remote-control passwords the console stores, and the master password typed twice.
// "Сохранить" stores the choice (with the master password, the key check file first),
// "Восстановить" shows the stored choice again.
//
// The page lives in the main window's document; the shell registers pageHtml() as the
// tool's page and routes commandIds() to runCommand().
//
// User-interface thread only.

#include "htmlview/dom.h"
#include "htmlview/events.h"
#include "platform/registry.h"
#include "zvc/control/passwordStore.h"

#include <functional>
#include <string>
#include <vector>

namespace zv {

struct passwordStorageHooks {
  // The main window's document (null when it has none).
  std::function<document*()> doc;
  // Renders the tool's page again (the tools panel's renderTool).
  std::function<void()> rerender;
  // Boxes titled "Zelvar" over the main window.
  passwordPrompts prompts;
};

class passwordStorageTool {
 public:
  passwordStorageTool(registryStore& store, passwordStorageHooks hooks)
      : store_(store), hooks_(std::move(hooks)) {}

  // The page as the settings and the key check file now are.
  std::string pageHtml() const;
  // The ids the page's buttons and radios send: the save and restore buttons, the
  // show/hide buttons and the two radios of the group ZVRC_saveType.
  static const std::vector<std::string>& commandIds();
  void runCommand(const std::string& id, uiEvent& e);

 private:
  void save();
  void showEncrypted(bool enabled);

  registryStore& store_;
  passwordStorageHooks hooks_;
};

}  // namespace zv
