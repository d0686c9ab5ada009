#include "zvc/control/passwordStorageTool.h"

#include "common/installPaths.h"
#include "htmlview/recordingHost.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "testsupport/testSupport.h"
#include "zvc/ui/dialogEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zv {
namespace {

// The key check file of the master password "secret", made with the openssl command
// line (common/aes_encrypt_test.cpp tells how).
const std::string checkOfSecret = test::hexBytes(
    "6c2a086508a2b57db371578858447bea1ef53f7aedbb4c5fe48472e86342b6b6994ad4e387578735d68f8f322f8"
    "88a9c");

// A main window holding the tools page container, with the tool's page rendered into
// it and its commands routed as the console routes them; boxes go over the main window.
class PasswordStorageTool : public ::testing::Test {
 protected:
  void SetUp() override {
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    clearMasterKey();
    main = windows.openWindow({"Zelvar Center", 1200, 900, 0, false, {}, false},
                              "<body><div id=\"utility_fill\"></div></body>");
    passwordStorageHooks hooks;
    hooks.doc = [this] { return windows.doc(main); };
    hooks.rerender = [this] { render(); };
    hooks.prompts.box = [this](const std::string& text, boxButtons buttons) {
      return showMessageBox(windows, main, text, passwordBoxCaption, buttons);
    };
    tool = std::make_unique<passwordStorageTool>(store, std::move(hooks));
    windows.setEventHandler(main,
                            [this](uiEvent& e) { return runScreenCommand(*tool, buttonOf(e), e); });
    browser.attach();
    loop.pump();
  }
  void TearDown() override {
    clearMasterKey();
    resetInstallationPaths();
  }
  void render() { windows.doc(main)->byId("utility_fill")->setInnerHtml(tool->pageHtml()); }
  void show() {
    render();
    windows.flush();
  }
  // Input as the browser sends it, handled at once.
  void click(std::string_view selector) {
    ASSERT_TRUE(browser.click(main, selector)) << selector;
    loop.pump();
  }
  void type(std::string_view selector, std::string_view text) {
    ASSERT_TRUE(browser.input(main, selector, text)) << selector;
    loop.pump();
  }
  const recordingHost::node& at(std::string_view selector) {
    const recordingHost::node* n = browser.first(main, selector);
    EXPECT_NE(n, nullptr) << selector;
    static const recordingHost::node none;
    return n ? *n : none;
  }
  bool disabled(std::string_view selector) { return at(selector).hasState(stateDisabled); }

  test::tempDir dir;
  registryStore store{dir / "hkcu.conf"};
  fakeClock clock;
  eventLoop loop{clock};
  windowHost windows{loop};
  recordingHost browser{windows};
  test::loopWatchdog watchdog{loop};
  windowId main = 0;
  std::unique_ptr<passwordStorageTool> tool;
};

// The page shows the stored choice: the radio, the master password block enabled only
// for the master key, and the placeholder only when a master password is set. The
// radios switch the block, the show buttons switch their own input.
TEST_F(PasswordStorageTool, ShowsTheStoredChoice) {
  struct row {
    keyType type;
    bool checkFile;
    const char* placeholder;
  };
  for (const row& r : {row{keyType::builtIn, true, ""}, row{keyType::master, false, ""},
                       row{keyType::master, true, "** encrypted **"}}) {
    SCOPED_TRACE(int(r.type) * 10 + r.checkFile);
    ASSERT_TRUE(writePasswordSettings(store, {false, r.type}));
    removeIfPresent(paths().keysDir + "zvrc_key.zvc");
    if (r.checkFile) test::writeFile(paths().keysDir + "zvrc_key.zvc", checkOfSecret);
    show();
    bool master = r.type == keyType::master;
    EXPECT_EQ(browser.text(main, ".utility_header"), "Хранение паролей удаленного управления");
    EXPECT_EQ(at("#ZVRC_save").hasState(stateChecked), !master);
    EXPECT_EQ(at("#ZVRC_saveencrypted").hasState(stateChecked), master);
    EXPECT_EQ(*at("#ZVRC_saveencrypted").attribute("name"), "ZVRC_saveType");
    EXPECT_EQ(disabled("#div_encrypted"), !master);
    for (const char* input : {"#ZVMaster", "#ZVMaster2"}) {
      EXPECT_EQ(*at(input).attribute("novalue"), r.placeholder);
      EXPECT_EQ(*at(input).attribute("type"), "password");
    }
  }

  click("#ZVRC_save");
  EXPECT_TRUE(disabled("#div_encrypted"));
  EXPECT_TRUE(disabled("#ZVMaster"));
  click("#ZVRC_saveencrypted");
  EXPECT_FALSE(disabled("#div_encrypted"));
  EXPECT_FALSE(disabled("#ZVMaster2"));
  click("#utility_view2");
  EXPECT_EQ(*at("#ZVMaster2").attribute("type"), "text");
  EXPECT_EQ(*at("#ZVMaster").attribute("type"), "password");
  click("#utility_view");
  click("#utility_view2");
  EXPECT_EQ(*at("#ZVMaster").attribute("type"), "text");
  EXPECT_EQ(*at("#ZVMaster2").attribute("type"), "password");
}

// Saving the master password: two different passwords are refused with the box and
// nothing stored; equal ones write the key check file and the type, and the page shows
// the stored state again. Restore discards what was typed; the built-in key is stored
// as type 0.
TEST_F(PasswordStorageTool, SavesAndRestores) {
  ASSERT_TRUE(writePasswordSettings(store, {true, keyType::builtIn}));
  show();
  click("#ZVRC_saveencrypted");
  type("#ZVMaster", "secret");
  type("#ZVMaster2", "Secret");
  browser.answerBox("Пароли не совпадают.", boxAnswer::ok);
  click("#saveZVRCSettings");
  EXPECT_EQ(readPasswordSettings(store).type, keyType::builtIn);
  EXPECT_FALSE(test::exists(paths().keysDir + "zvrc_key.zvc"));
  EXPECT_EQ(at("#ZVMaster").value.value_or(""), "secret");  // kept for a correction

  type("#ZVMaster2", "secret");
  click("#saveZVRCSettings");
  EXPECT_EQ(readPasswordSettings(store).type, keyType::master);
  EXPECT_TRUE(readPasswordSettings(store).savePasswords);
  EXPECT_EQ(test::readFile(paths().keysDir + "zvrc_key.zvc"), checkOfSecret);
  EXPECT_TRUE(masterKeySet());
  EXPECT_EQ(at("#ZVMaster").value.value_or(""), "");
  EXPECT_EQ(*at("#ZVMaster").attribute("novalue"), "** encrypted **");

  type("#ZVMaster", "typed");
  click("#restoreZVRCSettings");
  EXPECT_EQ(at("#ZVMaster").value.value_or(""), "");

  click("#ZVRC_save");
  click("#saveZVRCSettings");
  EXPECT_EQ(readPasswordSettings(store).type, keyType::builtIn);
  EXPECT_TRUE(at("#ZVRC_save").hasState(stateChecked));
  EXPECT_TRUE(disabled("#div_encrypted"));
  ASSERT_EQ(browser.boxes().size(), 1u);
  EXPECT_EQ(browser.boxes()[0].caption, "Zelvar");
}

}  // namespace
}  // namespace zv
