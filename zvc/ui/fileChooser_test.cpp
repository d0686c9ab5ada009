#include "zvc/ui/fileChooser.h"

#include "htmlview/recordingHost.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "testsupport/testSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace zv {
namespace {

class FileChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    windows.setStyleSheetSource([](const std::string& url) -> std::optional<std::string> {
      return test::readFile(ZV_SKIN_SOURCE_DIR + url.substr(std::string("/skin/").size()));
    });
    main = windows.openWindow({"Zelvar Center", 1200, 900, 0, false, {}, false}, "<body></body>");
    browser.attach();
    loop.pump();
  }
  void then(std::function<void()> step) { loop.postTask(std::move(step)); }

  test::tempDir dir;
  fakeClock clock;
  eventLoop loop{clock};
  windowHost windows{loop};
  recordingHost browser{windows};
  test::loopWatchdog watchdog{loop};
  windowId main = 0;
};

// Directories come first and are entered with a double click, names are shown escaped,
// links are not offered, an unreadable directory shows the note; the file picked is
// returned with its full path.
TEST_F(FileChooser, EntersADirectoryAndPicksAFile) {
  test::writeFile(dir / "sub/<b>.bin", "\x01\x02");
  test::writeFile(dir / "top.txt", "x");
  std::filesystem::create_symlink(dir / "sub", dir / "link");
  std::vector<std::string> topRows, subRows;
  std::string note;
  browser.onWindow("Открыть файл", [&](windowId w) {
    for (const recordingHost::node* n : browser.select(w, "#fileChooser_list td"))
      topRows.push_back(n->text());
    browser.input(w, "#fileChooser_path", dir / "missing/");
    browser.key(w, "#fileChooser_path", "Enter");
    then([&, w] {
      note = browser.text(w, "#fileChooser_message");
      browser.input(w, "#fileChooser_path", "");
      browser.dblclick(w, "#fileChooser_list tr[index=\"1\"] td");  // "sub/"
      then([&, w] {
        for (const recordingHost::node* n : browser.select(w, "#fileChooser_list td"))
          subRows.push_back(n->text());
        browser.click(w, "#fileChooser_list tr[index=\"1\"] td");
        browser.click(w, "#fileChooser_ok");
      });
    });
  });
  fileChooserOptions options;
  options.directory = dir / "";
  std::string chosen = chooseServerFile(windows, main, options);
  EXPECT_EQ(topRows, (std::vector<std::string>{"../", "sub/", "top.txt"}));
  EXPECT_EQ(note, "Не удалось прочитать папку");
  EXPECT_EQ(subRows, (std::vector<std::string>{"../", "<b>.bin"}));
  EXPECT_EQ(chosen, dir / "sub/<b>.bin");
}

// Saving: the proposed name stands in the path field; a new name in the directory is
// taken at once, an existing regular file only after the replace question says yes, a
// link never (it is not offered and not replaced).
TEST_F(FileChooser, SavesUnderANewNameOrReplacesAfterTheQuestion) {
  test::writeFile(dir / "old.txt", "x");
  std::filesystem::create_symlink(dir / "old.txt", dir / "link.txt");
  struct step {
    std::string typed;  // empty: OK on the proposed name
    boxAnswer replace;  // the answer to the question, if one is asked
    std::string chosen;
    std::size_t questions;
  };
  const step steps[] = {
      {"", boxAnswer::no, dir / "proposed.txt", 0},
      {dir / "old.txt", boxAnswer::yes, dir / "old.txt", 1},
      {"old.txt", boxAnswer::no, "", 1},
      {dir / "link.txt", boxAnswer::yes, "", 0},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.typed);
    std::size_t boxesBefore = browser.boxes().size();
    std::string field;
    if (s.questions > 0) browser.answerBox("уже существует", s.replace);
    browser.onWindow("Сохранить", [&](windowId w) {
      const recordingHost::node* path = browser.first(w, "#fileChooser_path");
      field = path && path->value ? *path->value : std::string();
      if (!s.typed.empty()) browser.input(w, "#fileChooser_path", s.typed);
      browser.click(w, "#fileChooser_ok");
      // What stays open is closed; a chosen file ends the window before this runs.
      then([&, w] {
        if (windows.isOpen(w)) browser.click(w, "#fileChooser_cancel");
      });
    });
    fileChooserOptions options;
    options.mode = fileChooserMode::save;
    options.title = "Сохранить лог";
    options.directory = dir / "";
    options.name = "proposed.txt";
    EXPECT_EQ(chooseServerFile(windows, main, options), s.chosen);
    EXPECT_EQ(field, dir / "proposed.txt");
    EXPECT_EQ(browser.boxes().size() - boxesBefore, s.questions);
    EXPECT_EQ(browser.pendingScripts(), 0u);
  }
}

TEST(FileChooserPaths, EnteredDirectory) {
  EXPECT_EQ(enteredDirectory("/a/b/", ".."), "/a/");
  EXPECT_EQ(enteredDirectory("/a/", ".."), "/");
  EXPECT_EQ(enteredDirectory("/", ".."), "/");
  EXPECT_EQ(enteredDirectory("/a", "c"), "/a/c/");
}

}  // namespace
}  // namespace zv
