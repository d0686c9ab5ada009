#include "zvc/shell/mainWindow.h"

#include "common/installPaths.h"
#include "htmlview/recordingHost.h"
#include "platform/files.h"
#include "platform/windowMessages.h"
#include "testsupport/testSupport.h"
#include "zvc/register/versions.h"
#include "zvc/ui/messageBox.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zv {
namespace {

const std::string skinDir = ZV_SKIN_SOURCE_DIR;

// The skeleton inlines the skin's sheets in their order; a missing one is left out.
TEST(MainFrame, SkeletonTakesTheSheetsInOrder) {
  test::tempDir dir;
  std::string skin = dir.path();
  test::writeFile(skin + "common-body.css", "/* first */ body{}");
  test::writeFile(skin + "terminals_list_new.css", "/* last */\n");
  test::writeFile(skin + "main-tabs.css", "/* tabs */\n");
  std::string html = mainDocumentHtml(skin);
  ASSERT_TRUE(html.starts_with("<html>\n<head>\n<style>\n@font-face"));
  EXPECT_TRUE(
      html.ends_with("/* last */\n</style>\n<menu></menu>\n</head>\n<body>\n</body>\n</html>\n"));
  std::size_t first = html.find("/* first */ body{}\n");
  std::size_t tabs = html.find("/* tabs */");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, tabs);
  EXPECT_LT(html.find("fontello.ttf"), first);  // the font faces come first
  EXPECT_NE(html.find("\"Source Code Pro Bold 4 Zelvar\"; src: url(SourceCodePro-Bold.ttf)"),
            std::string::npos);

  document doc;
  doc.load(html);
  ASSERT_TRUE(addEditMenus(doc));
  auto items = doc.root().selectAll("#input-edit > li");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(*items[0]->attribute("command"), "behavior:edit:undo");
  EXPECT_EQ(items[4]->text(), "Выделить всеCtrl+A");
  auto rich = doc.root().selectAll("#text-edit > li");
  ASSERT_EQ(rich.size(), 5u);
  EXPECT_EQ(*rich[2]->attribute("command"), "richtext:copy");
}

// A screen that notes what reaches it; its tables are set by each test.
class probeScreen : public screen {
 public:
  explicit probeScreen(std::string name = "probe") : name_(std::move(name)) {}
  std::string_view screenName() const override { return name_; }
  screenMount mount() const override { return where; }
  commandTable commands() override { return ownCommands; }
  eventTable events() override { return ownEvents; }
  bool mayLeave() override {
    ++leaveAsked;
    return mayLeaveNow;
  }
  void tick(unsigned timer, consoleMode mode) override {
    trail.push_back("tick " + std::to_string(timer) + (mode == consoleMode::tools ? " tools" : ""));
  }
  void message(unsigned id) override { trail.push_back("panel " + std::to_string(id - wm::app)); }
  std::string pageHtml() override { return "<p id=\"probe_page\">" + name_ + "</p>"; }

  // What a click or event appends to the trail.
  screenAction note(std::string what) {
    return [this, what](uiEvent&) { trail.push_back(what); };
  }

  screenMount where = screenMount::frame();
  commandTable ownCommands;
  eventTable ownEvents;
  bool mayLeaveNow = true;
  int leaveAsked = 0;
  std::vector<std::string> trail;

 private:
  std::string name_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths = derivePaths(dir / "prog", dir / "data");
    ASSERT_TRUE(makeDirectories(paths.binDir));
    ASSERT_TRUE(makeDirectories(paths.tftpRoot));
    setMessageBoxHandler(
        [this](const std::string& text, const std::string& caption, boxButtons, boxIcon) {
          boxes.push_back(caption + ": " + text);
          return boxAnswer::ok;
        });
  }
  void TearDown() override { setMessageBoxHandler(nullptr); }

  void bootFiles(const std::string& name, bool pc, bool pi) {
    std::string root = paths.tftpRoot + name + "/";
    ASSERT_TRUE(makeDirectories(root));
    if (pc) {
      test::writeFile(root + "zelvar.pxe", "pxe");
      ASSERT_TRUE(makeDirectories(root + "packages"));
    }
    if (pi) {
      ASSERT_TRUE(makeDirectories(root + "pi2"));
    }
  }

  // Opens the main window the way the console does.
  void open() {
    versions.scanVersions(paths);
    main = std::make_unique<mainWindow>(windows, loop, versions, skinDir, hooks);
    for (probeScreen* p : screens) EXPECT_TRUE(main->addScreen(*p)) << p->screenName();
    windowSpec spec;
    spec.title = "Zelvar Center";
    window = windows.openWindow(spec, main->buildDocument());
    ASSERT_NE(window, 0u);
    main->attach(window);
    browser.attach();
    loop.pump();
  }
  // The option of "utility_widget" the browser shows as current.
  std::string currentTool() {
    std::string out;
    for (const recordingHost::node* n : browser.select(window, "#utility_widget > option"))
      if (n->hasState(stateCurrent)) out += *n->attribute("id");
    return out;
  }
  std::string ids(std::string_view selector) {
    std::string out;
    for (const recordingHost::node* n : browser.select(window, selector)) {
      if (!out.empty()) out += ' ';
      const std::string* id = n->attribute("id");
      out += id ? *id : "?";
    }
    return out;
  }
  void send(unsigned id, messagePayload payload = {}) { loop.send(window, id, std::move(payload)); }

  test::tempDir dir;
  installationPaths paths;
  installedVersions versions{[](const std::string&) { return nullptr; },
                             [](const std::string&, const std::string&) {}};
  std::vector<std::string> boxes;
  test::logCapture log;
  fakeClock clock;
  eventLoop loop{clock};
  windowHost windows{loop};
  recordingHost browser{windows};
  test::loopWatchdog guard{loop};
  mainWindowHooks hooks;
  probeScreen probe;
  std::vector<probeScreen*> screens{&probe};
  std::unique_ptr<mainWindow> main;
  windowId window = 0;
};

// The boot media buttons follow the kinds of the installed versions; the current mode's
// button is marked, and the tabs behaviour (from the skin's sheets) opens the first panel.
TEST_F(MainWindowTest, FrameFollowsVersionsAndMode) {
  bootFiles("6.2.63", true, false);
  bootFiles("6.3.1", true, false);
  open();
  EXPECT_EQ(ids(".modebuttons > button"), "terminals tools BOOT_USB");
  EXPECT_EQ(ids(".currentmode"), "terminals");
  EXPECT_EQ(*browser.first(window, "#tools > img")->attribute("titleid"), "tools-details");
  EXPECT_EQ(ids("#main_tabs > [name]"),
            "panel-noConfig panel-templates panel-video panel-workplace1 panel-workplace2 "
            "panel-text panel-dhcp panel-logs");
  EXPECT_TRUE(browser.first(window, "#panel-templates")->hasState(stateExpanded));
  EXPECT_EQ(*browser.first(window, "[panel=panel-workplace2]")->attribute("style"), "display:none");
  EXPECT_NE(browser.first(window, "select#options_version"), nullptr);
  EXPECT_EQ(ids("#list_context li[id]"),
            "webinterface terminal_zvrc terminal_reboot mac_copy terminal_new terminal_find "
            "terminal_copyto terminal_remove terminal_hide DHCPignores DHCPlistens");

  ASSERT_TRUE(browser.click(window, "#tools"));
  loop.pump();
  EXPECT_EQ(main->mode(), consoleMode::tools);
  EXPECT_EQ(ids(".currentmode"), "tools");
  EXPECT_NE(browser.first(window, "#utility_widget"), nullptr);
  EXPECT_NE(browser.first(window, "#utility_fill"), nullptr);
  EXPECT_EQ(browser.first(window, "#main_tabs"), nullptr);

  ASSERT_TRUE(browser.click(window, "#terminals"));
  loop.pump();
  EXPECT_EQ(main->mode(), consoleMode::terminals);
  EXPECT_NE(browser.first(window, "#terminals_widget"), nullptr);
}

// Only Raspberry Pi files: the Pi button alone.
TEST_F(MainWindowTest, PiOnlyVersionsShowThePiButton) {
  bootFiles("6.2.7", false, true);
  open();
  EXPECT_EQ(ids(".modebuttons > button"), "terminals tools BOOT_pi");
}

// Leaving the terminals mode asks every screen's leave check; a refusal keeps the mode.
// openTool opens the page with its option chosen in the tools list, from any screen.
TEST_F(MainWindowTest, ToolsModeNeedsTheLeaveCheck) {
  probeScreen ranges("ranges page");
  ranges.where = screenMount::toolPage(8);
  screens.push_back(&ranges);
  probe.mayLeaveNow = false;
  open();
  ASSERT_TRUE(browser.click(window, "#tools"));
  loop.pump();
  EXPECT_EQ(main->mode(), consoleMode::terminals);
  main->openTool(8);
  EXPECT_EQ(main->mode(), consoleMode::terminals);
  probe.mayLeaveNow = true;
  main->openTool(8);
  windows.flush();
  EXPECT_EQ(main->mode(), consoleMode::tools);
  EXPECT_EQ(probe.leaveAsked, 3);
  EXPECT_EQ(currentTool(), "dhcpranges");
  EXPECT_NE(browser.first(window, "#utility_fill > #probe_page"), nullptr);
  // Back and forth keeps the tool; a tool without a page shows an empty page.
  ASSERT_TRUE(browser.click(window, "#terminals"));
  loop.pump();
  ASSERT_TRUE(browser.click(window, "#tools"));
  loop.pump();
  EXPECT_EQ(currentTool(), "dhcpranges");
  main->openTool(9);
  windows.flush();
  EXPECT_EQ(browser.first(window, "#utility_fill > *"), nullptr);
  EXPECT_FALSE(main->runCommand("no_such_command"));
}

// Two screens claiming one id: the second is refused as a whole with a log line naming
// both, and the first keeps its button; a second screen for one tools page likewise.
TEST_F(MainWindowTest, ScreensClaimingOneIdAreRefused) {
  probe.ownCommands = {{"add_terminal", probe.note("add")}};
  probeScreen thief("thief");
  thief.ownCommands = {{"find_terminal", thief.note("find")},
                       {"add_terminal", thief.note("stolen")}};
  probeScreen pageOne("page one"), pageTwo("page two");
  pageOne.where = pageTwo.where = screenMount::toolPage(3);
  probeScreen twice("twice");
  twice.ownEvents = {{eventKind::dblclick, "panel-text", twice.note("1")},
                     {eventKind::dblclick, "panel-text", twice.note("2")}};
  open();
  EXPECT_FALSE(main->addScreen(thief));
  EXPECT_TRUE(
      log.contains("Screen thief is not registered: command add_terminal belongs to "
                   "screen probe."));
  EXPECT_TRUE(main->addScreen(pageOne));
  EXPECT_FALSE(main->addScreen(pageTwo));
  EXPECT_TRUE(
      log.contains("Screen page two is not registered: tools page 3 belongs to screen "
                   "page one."));
  EXPECT_FALSE(main->addScreen(twice));
  ASSERT_TRUE(browser.click(window, "#add_terminal"));
  ASSERT_TRUE(browser.click(window, "#find_terminal"));  // the refused screen got nothing
  ASSERT_TRUE(browser.dblclick(window, "#panel-text"));
  loop.pump();
  EXPECT_EQ(probe.trail, std::vector<std::string>{"add"});
  EXPECT_TRUE(thief.trail.empty());
  EXPECT_TRUE(twice.trail.empty());
  EXPECT_FALSE(main->knowsCommand("find_terminal"));
}

// Button and menu clicks go by id; Ctrl+S and Ctrl+Z stand for save and restore; Enter
// and double clicks find the nearest element with a handler; popups by their id.
TEST_F(MainWindowTest, DispatchesByIdAndKey) {
  probeScreen list("list");
  screens.push_back(&list);
  probe.ownCommands = {{"add_terminal", probe.note("add")},
                       {"save_config", probe.note("save")},
                       {"restore_config", probe.note("restore")}};
  probe.ownEvents = {
      {eventKind::key, "panel-dhcp", probe.note("edit dhcp")},
      {eventKind::dblclick, "panel-text", probe.note("open")},
      // A button of markup the console did not write (a version's video panel).
      {eventKind::buttonClick, "panel-video", probe.note("video control")},
      {eventKind::elementExpanded, "main_tabs", probe.note("switch panels")},
  };
  // Another screen's ids reach that screen.
  list.ownCommands = {{"mac_copy", list.note("copy mac")}};
  list.ownEvents = {{eventKind::popupDismissed, "menu_terminals", list.note("apply columns")},
                    {eventKind::contextmenu, "terminals_widget", list.note("row menu")}};
  open();

  ASSERT_TRUE(browser.click(window, "#add_terminal"));
  ASSERT_TRUE(browser.click(window, "#find_terminal"));  // nobody's: nothing
  ASSERT_TRUE(browser.key(window, "", "s", {true, false, false}));
  ASSERT_TRUE(browser.key(window, "", "Z", {true, true, false}));
  ASSERT_TRUE(browser.key(window, "", "s", {false, false, false}));
  windows.doc(window)->byId("panel-dhcp")->setInnerHtml("<input id=deep>");
  loop.pump();
  ASSERT_TRUE(browser.key(window, "#deep", "Enter"));
  ASSERT_TRUE(browser.dblclick(window, "#panel-text"));
  windows.doc(window)->byId("panel-video")->setInnerHtml("<p><button id=\"vp_x\">x</button></p>");
  loop.pump();
  ASSERT_TRUE(browser.click(window, "#vp_x"));
  ASSERT_TRUE(browser.click(window, "#menu_terminals"));
  ASSERT_TRUE(browser.click(window, "#menu_terminals"));
  ASSERT_TRUE(browser.click(window, "[panel=panel-dhcp]"));
  loop.pump();
  ASSERT_TRUE(browser.contextMenu(window, "#terminals_widget"));
  loop.pump();
  ASSERT_TRUE(browser.menuItem(window, "#mac_copy"));
  loop.pump();
  EXPECT_EQ(probe.trail, (std::vector<std::string>{"add", "save", "restore", "edit dhcp", "open",
                                                   "video control", "switch panels"}));
  EXPECT_EQ(list.trail, (std::vector<std::string>{"apply columns", "row menu", "copy mac"}));
}

// The version caption follows the session's terminal and is written only on a change.
TEST_F(MainWindowTest, VersionCaptionTimer) {
  std::optional<sessionTerminal> session;
  int asked = 0;
  hooks.session = [&] {
    ++asked;
    return session;
  };
  open();
  EXPECT_EQ(browser.text(window, "#ver_caption"), "");
  session = sessionTerminal{"6.2.63", *parseMac("00:1a:2b:3c:4d:5e", ':')};
  clock.advance(versionCaptionTimer.period);
  loop.pump();
  EXPECT_EQ(browser.text(window, "#ver_caption"), "Zelvar v.6.2.63 on 00.1A.2B.3C.4D.5E");
  windows.doc(window)->byId("ver_caption")->setText("touched");
  clock.advance(versionCaptionTimer.period);
  loop.pump();
  EXPECT_EQ(browser.text(window, "#ver_caption"), "touched");  // unchanged session
  session.reset();
  clock.advance(versionCaptionTimer.period);
  loop.pump();
  EXPECT_EQ(browser.text(window, "#ver_caption"), "");
  EXPECT_EQ(asked, 4);
}

// The online and last-seen timers reach the screens with the mode they tick in.
TEST_F(MainWindowTest, TimersReachTheScreens) {
  open();
  clock.advance(onlineTimer.period);
  loop.pump();
  main->setMode(consoleMode::tools);
  clock.advance(lastSeenTimer.period - onlineTimer.period);
  loop.pump();
  ASSERT_FALSE(probe.trail.empty());
  EXPECT_EQ(probe.trail.front(), "tick 11");
  EXPECT_NE(std::find(probe.trail.begin(), probe.trail.end(), "tick 13 tools"), probe.trail.end());
  EXPECT_EQ(std::find(probe.trail.begin(), probe.trail.end(), "tick 13"), probe.trail.end());
}

// Application messages: terminal changes and log capture ends carry a MAC; the take-over
// message ends the process with 0; the listener's death is told and ends the loop.
TEST_F(MainWindowTest, ApplicationMessages) {
  std::vector<std::string> trail;
  hooks.terminalChanged = [&](const macAddress& m) {
    trail.push_back("reload " + m.directoryName());
  };
  hooks.logCaptureEnded = [&](const macAddress& m) { trail.push_back("log " + m.directoryName()); };
  hooks.exitNow = [&](int code) { trail.push_back("exit " + std::to_string(code)); };
  open();
  macAddress mac = *parseMac("00:1A:2B:3C:4D:5E", ':');
  send(wm::terminalChanged, messagePayload::of(mac));
  send(wm::terminalChanged);  // no MAC: nothing to reload
  send(wm::logCaptureEnded, messagePayload::of(mac));
  send(wm::deleteTemplate);
  send(wm::closeAtOnce);
  EXPECT_EQ(trail, (std::vector<std::string>{"reload 00.1A.2B.3C.4D.5E", "log 00.1A.2B.3C.4D.5E",
                                             "exit 0"}));
  EXPECT_EQ(probe.trail, std::vector<std::string>{"panel 8"});
  send(wm::logLine);
  EXPECT_TRUE(log.contains("INTERNAL ERROR"));
  send(wm::listenerDied);
  EXPECT_EQ(boxes, std::vector<std::string>{"Критическая ошибка: Умер поток Listener."});
  EXPECT_EQ(loop.run(), 1);
}

// Closing asks the leave check first and saves the settings only when leaving.
TEST_F(MainWindowTest, ClosingSavesSettingsAfterTheLeaveCheck) {
  int saved = 0;
  probe.mayLeaveNow = false;
  hooks.saveSettings = [&] { ++saved; };
  open();
  EXPECT_FALSE(main->closeRequested());
  EXPECT_EQ(saved, 0);
  probe.mayLeaveNow = true;
  EXPECT_TRUE(main->closeRequested());
  EXPECT_EQ(saved, 1);
}

}  // namespace
}  // namespace zv
