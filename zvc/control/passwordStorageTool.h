#pragma once
// The storage tool of the tools panel (tool 1, "Хранение паролей удаленного
// управления"): the choice between the built-in key and a master password for the
// remote-control passwords the console stores, and the master password typed twice.
// "Сохранить" stores the choice (with the master password, the key check file first),
// "Восстановить" shows the stored choice again.
//
// The page lives in the main window's document; the tool is the screen of tools page 1.
//
// User-interface thread only.

#include "htmlview/dom.h"
#include "htmlview/events.h"
#include "platform/registry.h"
#include "zvc/control/passwordStore.h"
#include "zvc/ui/screen.h"

#include <functional>
#include <string>
#include <vector>

namespace zv {

struct passwordStorageHooks {
  // The main window's document (null when it has none); empty: the screen host's.
  std::function<document*()> doc;
  // Renders the tool's page again; empty: the screen host's refreshToolPage.
  std::function<void()> rerender;
  // Boxes titled "Zelvar" over the main window.
  passwordPrompts prompts;
};

inline constexpr int passwordStorageToolNumber = 1;

class passwordStorageTool : public screen {
 public:
  passwordStorageTool(registryStore& store, passwordStorageHooks hooks)
      : store_(store), hooks_(std::move(hooks)) {}

  std::string_view screenName() const override { return "password storage"; }
  screenMount mount() const override { return screenMount::toolPage(passwordStorageToolNumber); }
  void attached(screenHost& host) override { host_ = &host; }
  // The page as the settings and the key check file now are.
  std::string pageHtml() override;
  // The page's buttons and radios: the save and restore buttons, the show/hide buttons
  // and the two radios of the group ZVRC_saveType.
  commandTable commands() override;

 private:
  void save();
  document* doc() const;
  void rerender();
  void showEncrypted(bool enabled);

  registryStore& store_;
  passwordStorageHooks hooks_;
  screenHost* host_ = nullptr;
};

}  // namespace zv
