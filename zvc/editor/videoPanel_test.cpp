#include "zvc/editor/videoPanel.h"

#include "zvc/editor/configPanelsFixture_test.h"

#include "common/installPaths.h"
#include "htmlview/rows.h"
#include "platform/files.h"
#include "platform/textConv.h"
#include "testsupport/testSupport.h"
#include "zvc/editor/configPanels.h"
#include "zvc/register/terminals.h"
#include "zvc/register/versions.h"
#include "zvc/ui/messageBox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zv {
namespace {

using test::utf16File;

const versionSpec& library(const char* path) {
  static std::map<std::string, std::unique_ptr<versionSpec>> loaded;
  std::unique_ptr<versionSpec>& spec = loaded[path];
  if (!spec) spec = loadVersionSpec(std::filesystem::path(path).parent_path().string() + "/");
  return *spec;
}
const versionSpec& withVideo() {
  return library(ZV_SPEC_6_2_63);
}
const versionSpec& withoutVideo() {
  return library(ZV_SPEC_6_1_10);
}

// The configuration panels' fixture with the template "office" setting bpp=16; the
// terminal's answer to the video-modes request and the file-name dialog's name are the
// test's.
class VideoPanel : public test::configPanelsFixture {
 protected:
  VideoPanel() : configPanelsFixture("bpp", u"16") {}
  void SetUp() override {
    ASSERT_NE(withVideo().video, nullptr);
    ASSERT_EQ(withoutVideo().video, nullptr);
    configPanelsFixture::SetUp();
  }
  void addHooks(configPanelsHooks& hooks) override {
    hooks.askFileName = [this](libraryKind, const std::string&) { return templateName; };
    hooks.askVideoModes = [this](terminal&) {
      ++asked;
      return modesReply;
    };
  }

  std::string configPath() { return terminalDir() + "config.zvc"; }
  terminal& select(std::u16string_view config, const versionSpec& spec = withVideo()) {
    forgetTerminal();
    test::writeFile(configPath(), utf16File(config));
    terminal* t = terminals.loadTerminal(terminalMac());
    EXPECT_NE(t, nullptr);
    t->platform = platformX86;
    t->spec = &spec;
    // The file is older than the load: a save does not take it for another program's.
    t->configTime = std::chrono::system_clock::now() + std::chrono::seconds(1);
    panels->showTerminal(t);
    return *t;
  }
  // The user picks a value of a list, or types into a field, of the panel.
  void choose(const char* id, std::string_view value,
              eventKind kind = eventKind::selectionChanged) {
    elementRef control = doc.byId(id);
    ASSERT_TRUE(control) << id;
    control->setValue(value);
    uiEvent e = uiEvent::behavior(kind, *control);
    EXPECT_TRUE(panels->video().panelEvent(e)) << id;
  }
  void click(const char* id) {
    uiEvent e;
    e.source = doc.byId(id);
    runScreenCommand(panels->video(), id, e);
  }
  std::string panelText() { return doc.selectFirst("div[name=panel-video]")->text(); }
  std::string file() { return test::readFile(configPath()); }

  std::string templateName;
  std::optional<std::string> modesReply;
  int asked = 0;
};

// A save writes the options that differ from the values in effect and the workplace
// type, nothing else; an untouched panel writes nothing.
TEST_F(VideoPanel, SaveWritesOnlyWhatDiffersFromTheValuesInEffect) {
  struct testCase {
    const char* what;
    std::u16string config;
    std::vector<std::pair<const char*, const char*>> choices;
    std::u16string written;
  } cases[] = {
      {"the resolution alone; bpp stays with the template",
       u"template office\r\nconnection \r\n",
       {{"vp_resolution", "1280x1024"}},
       u"video=1280x1024\r\ntemplate office\r\nconnection \r\n"},
      {"a rate and depth of its own",
       u"video=1024x768\r\nconnection \r\n",
       {{"vp_refresh", "75"}, {"vp_bpp", "32"}},
       u"video=1024x768@75\r\nbpp=32\r\nconnection \r\n"},
      {"no second monitor: its options and screens go",
       u"M2_position=left\r\nM2_display=1280x1024\r\nconnection \r\nM2_next screen\r\n"
       u"connection \r\n",
       {{"vp_m2_type", "0"}},
       u"connection \r\n"},
      {"the second monitor gets screens of its own",
       u"connection \r\n",
       {{"vp_m2_type", "2"}},
       u"connection \r\nM2_next screen\r\nconnection \r\n"},
      {"nothing chosen", u"timeout=5\r\nconnection \r\n", {}, u"timeout=5\r\nconnection \r\n"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.what);
    select(c.config);
    EXPECT_FALSE(enabled("save_video"));
    for (const auto& [id, value] : c.choices) choose(id, value);
    EXPECT_EQ(enabled("save_video"), !c.choices.empty());
    EXPECT_EQ(panels->video().videoChanged(), !c.choices.empty());
    click("save_video");
    EXPECT_EQ(file(), utf16File(c.written));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // Saved: the panel shows the new values in effect and holds no change.
    EXPECT_FALSE(panels->video().videoChanged());
    EXPECT_FALSE(enabled("save_video"));
  }
}

// Without a terminal or specification, and with a version that has no video panel, the
// panel says so and saving does nothing.
TEST_F(VideoPanel, WithoutVideoOperationsThePanelSaysSoAndSavesNothing) {
  EXPECT_EQ(panelText(), noVideoDataText);
  const std::u16string config = u"video=1024x768\r\nconnection \r\n";
  terminal& t = select(config, withoutVideo());
  EXPECT_EQ(panelText(), videoUnsupportedText);
  EXPECT_FALSE(panels->video().videoChanged());
  EXPECT_TRUE(panels->video().saveVideo());
  click("save2template_video");
  click("VS_AskTerminal");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(file(), utf16File(config));
  t.spec = nullptr;
  panels->showTerminalPanels();
  EXPECT_EQ(panelText(), noVideoDataText);
  // A page without the panel is an internal error, not a crash.
  select(config);
  doc.selectFirst("div[name=panel-video]")->remove();
  panels->video().restoreVideo();
  EXPECT_FALSE(panels->video().collectEdit());
}

// Unsaved video edits count in the leave check and the tab switch: Cancel keeps them,
// No refills the panel, Yes saves them after the other panels' saves, which rebuild it.
TEST_F(VideoPanel, LeaveCheckCountsTheVideoPanel) {
  const std::u16string config = u"connection \r\n";
  select(config);
  choose("vp_resolution", "1280x1024");
  EXPECT_TRUE(panels->hasUnsavedChanges());

  answers = {boxAnswer::cancel};
  EXPECT_FALSE(panels->confirmLeaveTerminal());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("00:1A:2B:3C:4D:5E изменен."), std::string::npos);
  EXPECT_TRUE(panels->video().videoChanged());

  // Another tab: the question again; Cancel makes the video tab current.
  answers = {boxAnswer::cancel};
  panels->selectPanel(*doc.selectFirst("#main_tabs>.strip>[panel=panel-text]"));
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(doc.selectFirst("#main_tabs>.strip>[panel=panel-video]")->hasAttribute("selected"));

  answers = {boxAnswer::no};
  EXPECT_TRUE(panels->confirmLeaveTerminal());
  EXPECT_FALSE(panels->video().videoChanged());
  EXPECT_EQ(doc.byId("vp_resolution")->value(), "auto");
  EXPECT_EQ(file(), utf16File(config));

  // Edited text and video: both are saved, the video choice on top of the text.
  choose("vp_resolution", "1280x1024");
  doc.byId("textConfig")->setValue("timeout=7\r\nconnection \r\n");
  panels->textEdited();
  answers = {boxAnswer::yes};
  EXPECT_TRUE(panels->confirmLeaveTerminal());
  EXPECT_EQ(file(), utf16File(u"timeout=7\r\nvideo=1280x1024\r\nconnection \r\n"));
  EXPECT_FALSE(panels->hasUnsavedChanges());
  EXPECT_FALSE(panels->leaveBlocked());

  // A Pi has no video panel: nothing in it counts.
  select(config).platform = platformPi2B;
  panels->showTerminalPanels();
  choose("vp_resolution", "1280x1024");
  EXPECT_FALSE(panels->video().videoChanged());
  EXPECT_FALSE(panels->hasUnsavedChanges());
}

// The terminal's modes fill the resolution list; a failed request changes nothing, and
// a hostile reply (long, 8-bit, with zero bytes) is bounded.
TEST_F(VideoPanel, AskTerminalShowsTheReportedModes) {
  select(u"connection \r\n");
  auto offered = [this] {
    std::vector<std::string> values;
    for (elementRef& o : doc.byId("vp_resolution")->selectAll("option"))
      values.emplace_back(o->attribute("value").value_or(""));
    return values;
  };
  std::vector<std::string> standard = offered();
  click("VS_AskTerminal");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(offered(), standard);
  EXPECT_FALSE(enabled("save_video"));

  modesReply = "1920x1080@60*,1366x768@60\n";
  click("VS_AskTerminal");
  EXPECT_EQ(offered(), (std::vector<std::string>{"auto", "1920x1080", "1366x768"}));
  EXPECT_TRUE(enabled("save_video"));
  EXPECT_TRUE(enabled("restore_video"));

  std::string hostile = "1600x900@60";
  hostile += '\0';
  hostile += "1280x720@60";
  for (int i = 0; i < 20000; ++i) hostile += "\xff\x80 800x600@60,";
  modesReply = hostile;
  click("VS_AskTerminal");
  EXPECT_EQ(offered(), (std::vector<std::string>{"auto", "1600x900"}));
}

// "save2template_video": a new template with the panel's values, written and listed; a
// cancelled name adds nothing.
TEST_F(VideoPanel, SaveAsTemplateWritesANewTemplate) {
  select(u"video=1024x768\r\nM2_position=left\r\nconnection \r\n");
  click("save2template_video");
  EXPECT_EQ(libraries.templates().size(), 1u);

  templateName = "screens";
  choose("vp_m2_type", "0");
  click("save2template_video");
  ASSERT_NE(libraries.findTemplate("screens"), nullptr);
  EXPECT_EQ(test::readFile(paths().templatesDir + "screens.zvc"),
            utf16File(u"bpp=24\r\nvideo=1024x768\r\ndisplay=\r\n"));
  EXPECT_NE(doc.selectFirst("#templates [file=screens]"), nullptr);

  // The same name again is refused with the library's message.
  click("save2template_video");
  EXPECT_EQ(boxes.back(), "Файл с таким именем уже существует");
}

}  // namespace
}  // namespace zv
