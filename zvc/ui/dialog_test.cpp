#include "zvc/ui/dialog.h"

#include "htmlview/markup.h"
#include "htmlview/recordingHost.h"
#include "platform/clock.h"
#include "testsupport/testSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zv {
namespace {

class ModalDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    main = windows.openWindow({"Zelvar Center", 1200, 900, 0, false, {}, false}, "<body></body>");
    browser.attach();
    loop.pump();
  }
  void then(std::function<void()> step) { loop.postTask(std::move(step)); }

  // A text input and the buttons OK (accept), Отмена (cancel) and a disabled "apply".
  dialogSpec spec() const {
    return {"Диалог",
            300,
            200,
            {},
            {{"ok", "OK", dialogButton::accept},
             {"cancel", "Отмена", dialogButton::cancel},
             {"apply", "Сохранить", dialogButton::plain, true}},
            true,
            250,
            150};
  }
  std::unique_ptr<document> body(const modalDialog& d) const {
    markup m;
    m.open("input", {{"type", "text"}, {"id", "text"}});
    return dialogDocument(m.str() + dialogButtonsHtml(d.buttons()));
  }

  fakeClock clock;
  eventLoop loop{clock};
  windowHost windows{loop};
  recordingHost browser{windows};
  test::loopWatchdog watchdog{loop};
  windowId main = 0;
};

// Enter presses the accept button, except on a button (the browser clicks that one); a
// key the dialog answers itself goes to it and not to the role's button; the close
// control goes to onClose, and without one closes the window unanswered.
TEST_F(ModalDialog, KeysRolesAndTheCloseControl) {
  std::vector<std::string> seen;
  bool applyDisabled = false;
  int leastWidth = 0;
  browser.onWindow("Диалог", [&](windowId w) {
    applyDisabled = browser.first(w, "#apply")->attribute("disabled") != nullptr;
    leastWidth = windows.spec(w)->minWidth;
    browser.key(w, "#ok", "Enter");
    browser.key(w, "#text", "Enter");
    browser.key(w, "#text", "Escape");
    browser.key(w, "#text", "F5");
    then([&, w] { browser.closeWindow(w); });
  });
  modalDialog first(windows, main, spec());
  ASSERT_TRUE(first.open(body(first), "dialog_test"));
  first.onButton("ok", [&] { seen.push_back("ok"); });
  first.onKey("Escape", [&](uiEvent&) { seen.push_back("Escape"); });
  first.onKey("F5", [&](uiEvent&) { seen.push_back("F5"); });
  first.onClose([&] {
    seen.push_back("close");
    first.end(7);
  });
  EXPECT_EQ(first.run(), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"ok", "Escape", "F5", "close"}));
  EXPECT_TRUE(applyDisabled);
  EXPECT_EQ(leastWidth, 250);

  browser.onWindow("Диалог", [&](windowId w) { browser.closeWindow(w); });
  modalDialog second(windows, main, spec());
  ASSERT_TRUE(second.open(body(second), "dialog_test"));
  EXPECT_EQ(second.run(), std::nullopt);
  EXPECT_FALSE(windows.isOpen(second.window()));
}

}  // namespace
}  // namespace zv
