#include "zvc/control/zvrcPassword.h"

#include "common/installPaths.h"
#include "htmlview/recordingHost.h"
#include "platform/clock.h"
#include "testsupport/testSupport.h"
#include "zvc/control/zvrcMasterPassword.h"
#include "zvc/ui/userSettings.h"

#include <gtest/gtest.h>

#include <functional>

namespace zv {
namespace {

// The key check file of the master password "secret", made with the openssl command
// line (common/aes_encrypt_test.cpp tells how).
const std::string checkOfSecret = test::hexBytes(
    "6c2a086508a2b57db371578858447bea1ef53f7aedbb4c5fe48472e86342b6b6994ad4e387578735d68f8f322f8"
    "88a9c");

// The master key is the key of `password`: what it encrypts the pass phrase to is the
// key check file of that password.
bool masterKeyIs(std::string_view password) {
  keyMaterial key;
  cipherBuffer expected, actual;
  return deriveKeyMaterial(password, key) && encryptWithKey(key, keyCheckPassPhrase, expected) &&
         encryptWithMasterKey(keyCheckPassPhrase, actual) && expected.view() == actual.view();
}

// A main window, a browser stand-in and an installation whose keys directory the tests
// fill.
class PasswordDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    clearMasterKey();
    main = windows.openWindow({"Zelvar Center", 1200, 900, 0, false, {}, false}, "<body></body>");
    browser.attach();
    loop.pump();
  }
  void TearDown() override {
    clearMasterKey();
    resetInstallationPaths();
  }
  void then(std::function<void()> step) { loop.postTask(std::move(step)); }

  test::tempDir dir;
  registryStore store{dir / "hkcu.conf"};
  fakeClock clock;
  eventLoop loop{clock};
  windowHost windows{loop};
  recordingHost browser{windows};
  test::loopWatchdog watchdog{loop};
  windowId main = 0;
};

// The master dialog: its window and texts for each purpose, the password input, the
// show/hide button, an empty password refused with the box; OK (or Enter) sets the key
// of the typed password, the cancel button and Escape clear it, closing the window
// leaves it as it was.
TEST_F(PasswordDialogs, MasterDialogSetsClearsOrLeavesTheKey) {
  std::string loadText, typeShown, typeHidden;
  bool focusedInput = false;
  browser.onWindow("Требуется пароль шифрования паролей", [&](windowId w) {
    const recordingHost::shownWindow* shown = browser.window(w);
    EXPECT_EQ(shown->width, 580);
    EXPECT_EQ(shown->height, 200);
    EXPECT_TRUE(shown->modal);
    EXPECT_EQ(shown->owner, main);
    EXPECT_EQ(shown->css,
              (std::vector<std::string>{"/skin/command-button.css", "/skin/common-body.css"}));
    const recordingHost::node* input = browser.first(w, "input#ZVMaster");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(*input->attribute("type"), "password");
    EXPECT_EQ(*input->attribute("maxLength"), "16");
    EXPECT_EQ(*input->attribute("filter"), " ~~");
    EXPECT_EQ(*input->attribute("size"), "20");
    EXPECT_EQ(*input->attribute("tabindex"), "1");
    focusedInput = input->hasState(stateFocus);
    EXPECT_EQ(*browser.first(w, "#view")->attribute("input"), "ZVMaster");
    EXPECT_EQ(*browser.first(w, "#password_ok")->attribute("class"), "command enterbutton");
    loadText = browser.text(w, "body");
    browser.click(w, "#view");
    then([&, w] {
      typeShown = *browser.first(w, "#ZVMaster")->attribute("type");
      browser.click(w, "#view");
      then([&, w] {
        typeHidden = *browser.first(w, "#ZVMaster")->attribute("type");
        browser.click(w, "#password_ok");  // empty
      });
    });
  });
  browser.onBox("Не указан пароль для удаленного управления.", [&](windowId box) {
    browser.click(box, "#IDOK");
    browser.input(browser.shownWindows()[1], "#ZVMaster", "secret");
    browser.key(browser.shownWindows()[1], "#ZVMaster", "Enter");
  });
  EXPECT_TRUE(askMasterPassword(windows, main, keyPurpose::load));
  EXPECT_TRUE(masterKeyIs("secret"));
  EXPECT_TRUE(focusedInput);
  EXPECT_EQ(typeShown, "text");
  EXPECT_EQ(typeHidden, "password");
  EXPECT_NE(loadText.find("На диске сохранен пароль"), std::string::npos);
  EXPECT_NE(loadText.find("Не знаю пароль шифрования паролей"), std::string::npos);
  ASSERT_EQ(browser.boxes().size(), 1u);
  EXPECT_EQ(browser.boxes()[0].caption, "Zelvar");

  // Closing the window keeps the key; the cancel button and Escape clear it.
  std::string saveText;
  browser.onWindow("Требуется пароль шифрования паролей", [&](windowId w) {
    saveText = browser.text(w, "body");
    browser.input(w, "#ZVMaster", "other");
    browser.closeWindow(w);
  });
  EXPECT_TRUE(askMasterPassword(windows, main, keyPurpose::save));
  EXPECT_TRUE(masterKeyIs("secret"));
  EXPECT_NE(saveText.find("пытается сохранить на диск"), std::string::npos);
  EXPECT_NE(saveText.find("Не сохранять пароль"), std::string::npos);
  browser.onWindow("Требуется пароль шифрования паролей",
                   [&](windowId w) { browser.click(w, "#password_cancel"); });
  EXPECT_FALSE(askMasterPassword(windows, main, keyPurpose::save));
  EXPECT_FALSE(masterKeySet());
  setMasterKeyFromPassword("secret");
  browser.onWindow("Требуется пароль шифрования паролей",
                   [&](windowId w) { browser.key(w, "#ZVMaster", "Escape"); });
  EXPECT_FALSE(askMasterPassword(windows, main, keyPurpose::load));
  EXPECT_FALSE(masterKeySet());
  EXPECT_EQ(browser.unscriptedBoxes(), 0u);
}

// Through the console's prompts, loading a file under the master key asks the dialog
// again after a wrong password (with its box) and decrypts with the right one.
TEST_F(PasswordDialogs, WrongMasterPasswordIsAskedAgain) {
  test::writeFile(paths().keysDir + "zvrc_key.zvc", checkOfSecret);
  ASSERT_TRUE(writePasswordSettings(store, {true, keyType::master}));
  std::optional<digestText> digest = digestFromText("52a804f9c38b2f46d3acb690e53079ac");
  ASSERT_TRUE(digest);
  const macAddress mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  passwordPrompts prompts = dialogPasswordPrompts(windows, [this] { return main; });

  int dialogs = 0;
  for (const char* password : {"other", "secret"}) {
    browser.onWindow("Требуется пароль шифрования паролей", [&, password](windowId w) {
      ++dialogs;
      browser.input(w, "#ZVMaster", password);
      browser.click(w, "#password_ok");
    });
  }
  browser.answerBox("Введен неправильный пароль шифрования паролей.", boxAnswer::ok);
  ASSERT_TRUE(saveTerminalPassword(mac, *digest, store, prompts));
  EXPECT_EQ(dialogs, 2);
  clearMasterKey();
  browser.onWindow("Требуется пароль шифрования паролей", [&](windowId w) {
    browser.input(w, "#ZVMaster", "secret");
    browser.click(w, "#password_ok");
  });
  loadedPassword loaded = loadTerminalPassword(mac, prompts);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.digest, *digest);
  EXPECT_EQ(browser.pendingScripts(), 0u);
  EXPECT_EQ(browser.unscriptedBoxes(), 0u);
}

// The remote-control password dialog gives the digest of what was typed (within the
// input's filter), stores a changed check box, and gives nothing when cancelled or when
// the storage tool is chosen, which opens only after the dialog is gone.
TEST_F(PasswordDialogs, RemotePasswordDialogGivesDigests) {
  bool checkedAtFirst = true;
  browser.onWindow("Пароль для удаленного управления", [&](windowId w) {
    const recordingHost::shownWindow* shown = browser.window(w);
    EXPECT_EQ(shown->width, 450);
    EXPECT_EQ(shown->height, 170);
    EXPECT_EQ(*browser.first(w, "input#ZVRCPassword")->attribute("type"), "password");
    EXPECT_TRUE(browser.first(w, "#ZVRCPassword")->hasState(stateFocus));
    const recordingHost::node* check = browser.first(w, "#check_tostore");
    checkedAtFirst = check->hasState(stateChecked);
    EXPECT_EQ(*check->attribute("tabindex"), "4");
    EXPECT_EQ(*browser.first(w, "#password_cancel")->attribute("tabindex"), "3");
    EXPECT_EQ(browser.text(w, "#storage_utility"), "Настройки хранения паролей");
    browser.click(w, "#password_ok");  // empty
  });
  browser.onBox("Не указан пароль для удаленного управления.", [&](windowId box) {
    browser.click(box, "#IDOK");
    windowId w = browser.shownWindows()[1];
    browser.input(w, "#ZVRCPassword", "secret");
    browser.click(w, "#check_tostore");
    browser.click(w, "#password_ok");
  });
  digestText digest = askRemotePassword(windows, main, store, {});
  EXPECT_EQ(digest.view(), "52a804f9c38b2f46d3acb690e53079ac");
  EXPECT_FALSE(checkedAtFirst);
  // Both values are written: the type as it was read (no key: the built-in key).
  uint32_t save = 0, type = 9;
  EXPECT_EQ(store.queryDword(userSettingsKey, "ZVRC_savePasswords", save), regStatus::ok);
  EXPECT_EQ(store.queryDword(userSettingsKey, "ZVRC_saveType", type), regStatus::ok);
  EXPECT_EQ(save, 1u);
  EXPECT_EQ(type, 0u);

  // A frame from elsewhere with characters the filter refuses: they are left out.
  browser.onWindow("Пароль для удаленного управления", [&](windowId w) {
    checkedAtFirst = browser.first(w, "#check_tostore")->hasState(stateChecked);
    browser.input(w, "#ZVRCPassword",
                  "se\xC3\xA9"
                  "cret\n-and-more-than-sixteen");
    browser.key(w, "#ZVRCPassword", "Enter");
  });
  EXPECT_EQ(askRemotePassword(windows, main, store, {}), passwordDigest("secret-and-more-"));
  EXPECT_TRUE(checkedAtFirst);

  int opened = 0;
  auto openTool = [&] {
    ++opened;
    EXPECT_EQ(windows.openWindows().size(), 1u);  // the dialog is gone
  };
  browser.onWindow("Пароль для удаленного управления", [&](windowId w) {
    browser.input(w, "#ZVRCPassword", "secret");
    browser.click(w, "#storage_utility");
  });
  EXPECT_TRUE(askRemotePassword(windows, main, store, openTool).empty());
  EXPECT_EQ(opened, 1);
  for (bool escape : {true, false}) {
    browser.onWindow("Пароль для удаленного управления", [&, escape](windowId w) {
      browser.input(w, "#ZVRCPassword", "secret");
      if (escape) {
        browser.key(w, "#ZVRCPassword", "Escape");
      } else {
        browser.closeWindow(w);
      }
    });
    EXPECT_TRUE(askRemotePassword(windows, main, store, openTool).empty());
  }
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(browser.unscriptedBoxes(), 0u);
}

}  // namespace
}  // namespace zv
