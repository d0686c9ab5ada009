#include "zvc/editor/configPanels.h"

#include "zvc/editor/configPanelsFixture_test.h"
#include "zvc/editor/screenEdits.h"

#include "common/installPaths.h"
#include "htmlview/rows.h"
#include "platform/files.h"
#include "platform/textConv.h"
#include "platform/windowMessages.h"
#include "testsupport/optionSpecFixture.h"
#include "testsupport/testSupport.h"
#include "zvc/register/terminals.h"
#include "zvc/register/versions.h"
#include "zvc/ui/messageBox.h"

#include <gtest/gtest.h>

#include <thread>

namespace zv {
namespace {

using test::utf16File;

// A terminal 00:1A:2B:3C:4D:5E in a temporary installation, the template "office"
// (video=office) in the library, the panels over a frame, and message boxes answered
// from a script; the DHCP panel and the options editor are the test's.
class ConfigPanels : public test::configPanelsFixture {
 protected:
  ConfigPanels() : configPanelsFixture("video", u"office") {}
  void addHooks(configPanelsHooks& hooks) override {
    hooks.dhcpMarked = [this] { return dhcpMark; };
    hooks.saveDhcp = [this] {
      ++dhcpSaves;
      dhcpMark = !dhcpSaveWorks;
      return dhcpSaveWorks;
    };
    hooks.restoreDhcp = [this] { dhcpMark = false; };
    hooks.editOptions = [this](optionsEditorTarget& target, const versionSpec*,
                               const std::string&) { return editor && editor(target); };
  }

  // Registers the terminal with these files in its directory and makes it current.
  terminal& select(const std::map<std::string, std::string>& files, uint32_t platform = 0) {
    for (const auto& [name, bytes] : files) test::writeFile(terminalDir() + name, bytes);
    terminal* t = terminals.loadTerminal(terminalMac());
    EXPECT_NE(t, nullptr);
    t->platform = platform;
    t->spec = &test::optionSpec();
    panels->showTerminal(t);
    return *t;
  }
  std::vector<std::string> shownTabs() {
    std::vector<std::string> shown;
    for (elementRef& tab : doc.selectAll("#main_tabs>.strip>[panel]"))
      if (tab->isVisible()) shown.emplace_back(tab->attribute("panel").value_or(""));
    return shown;
  }
  std::string selectedTab() {
    elementRef tab = doc.selectFirst("#main_tabs>.strip>[selected]");
    return tab ? std::string(tab->attribute("panel").value_or("")) : std::string();
  }
  void typeText(std::u16string_view text) {
    doc.byId("textConfig")->setValue(toUtf8(text));
    panels->textEdited();
  }
  void click(const char* id) {
    uiEvent e;
    e.source = doc.byId(id);
    runScreenCommand(*panels, id, e);
  }

  std::function<bool(optionsEditorTarget&)> editor;
  bool dhcpMark = false;
  bool dhcpSaveWorks = true;
  int dhcpSaves = 0;
};

// The tabs a terminal gets from its configuration state and platform, and the tab that
// becomes current.
TEST_F(ConfigPanels, PanelSetFollowsTheConfigurationAndPlatform) {
  const std::string good = utf16File(u"timeout=5\r\nconnection \r\n");
  struct testCase {
    const char* what;
    std::map<std::string, std::string> files;
    uint32_t platform;
    std::vector<std::string> tabs;
    const char* selected;
  } cases[] = {
      {"none", {}, platformX86, {"panel-dhcp", "panel-logs", "panel-noConfig"}, "panel-noConfig"},
      {"configured PC",
       {{"config.zvc", good}},
       platformX86,
       {"panel-templates", "panel-video", "panel-workplace1", "panel-workplace2", "panel-text",
        "panel-dhcp", "panel-logs"},
       "panel-templates"},
      {"configured Pi",
       {{"config.zvc", good}},
       platformPi64bit,
       {"panel-templates", "panel-workplace1", "panel-workplace2", "panel-text", "panel-dhcp",
        "panel-logs"},
       "panel-templates"},
      {"broken",
       {{"config.zvc.broken", utf16File(u"# Unknown line\r\n\r\nrubbish\r\n")}},
       platformUefi,
       {"panel-text", "panel-dhcp", "panel-logs"},
       "panel-text"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(terminalDir());
    forgetTerminal();
    select(c.files, c.platform);
    EXPECT_EQ(shownTabs(), c.tabs);
    EXPECT_EQ(selectedTab(), c.selected);
  }
  // The broken text is what the panel shows, its reason first.
  EXPECT_EQ(doc.byId("textConfig")->value(), "# Unknown line\r\n\r\nrubbish\r\n");
}

// The version selector belongs to the panels: a pseudo-terminal (always the bundled
// version) cannot change it, a terminal can.
TEST_F(ConfigPanels, VersionSelectorFollowsTheKindOfTerminal) {
  terminal* usb = terminals.addTerminal(std::make_unique<terminal>(bootUsbMac, libraries));
  ASSERT_NE(usb, nullptr);
  panels->showTerminal(usb);
  EXPECT_FALSE(enabled("options_version"));
  select({{"config.zvc", utf16File(u"timeout=5\r\n")}}, platformX86);
  EXPECT_TRUE(enabled("options_version"));
}

// A version chosen in the options editor ("Без версии" here) shows in the selector below
// the tabs as soon as the editor closes.
TEST_F(ConfigPanels, VersionChosenInTheEditorShowsAtOnce) {
  terminal& t = select({{"config.zvc", utf16File(u"timeout=5\r\n")}}, platformX86);
  ASSERT_NE(doc.byId("options_version")->value(), "noversion");
  editor = [&](optionsEditorTarget&) {
    t.spec = nullptr;  // what choosing "Без версии" does to the terminal
    return false;
  };
  click("terminals_options_new");
  EXPECT_EQ(doc.byId("options_version")->value(), "noversion");
}

// A broken configuration is corrected through the text: a text that does not load keeps
// the file and shows its reason; a good one is written and the broken copy goes.
TEST_F(ConfigPanels, TextPanelTestsSavesAndRemovesTheBrokenCopy) {
  terminal& t = select({{"config.zvc.broken", utf16File(u"# Template not found: x\r\n\r\n")}});
  typeText(u"template missing\r\nconnection \r\n");
  EXPECT_TRUE(enabled("save_textconfig"));
  EXPECT_FALSE(panels->saveTextConfig());
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().find("Конфигурационный файл некорректен"), std::string::npos);
  EXPECT_FALSE(test::exists(terminalDir() + "config.zvc"));
  EXPECT_EQ(doc.byId("textConfig")->value().rfind("# Template not found: missing", 0), 0u);

  typeText(u"timeout=7\r\ntemplate office\r\nconnection \r\n");
  EXPECT_TRUE(panels->saveTextConfig());
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"),
            utf16File(u"timeout=7\r\ntemplate office\r\nconnection \r\n"));
  EXPECT_FALSE(test::exists(terminalDir() + "config.zvc.broken"));
  EXPECT_FALSE(panels->textChanged());
  EXPECT_EQ(selectedTab(), "panel-templates");
  EXPECT_EQ(toUtf8(*t.config.generalOptions().find("timeout")), "7");
  // The options in effect show where each comes from.
  std::string options = doc.byId("terminals_templates_options")->text();
  EXPECT_NE(options.find("timeout=7/Конфигурация терминала/"), std::string::npos) << options;
  EXPECT_NE(options.find("video=office/Шаблон office/"), std::string::npos) << options;
}

// Before a write the file on disk is compared with the time it was read: a change by
// another program is only overwritten on Yes.
TEST_F(ConfigPanels, ChangedOutsideAsksBeforeOverwriting) {
  const std::string original = utf16File(u"timeout=5\r\nconnection \r\n");
  terminal& t = select({{"config.zvc", original}});
  t.config.generalOptions().set("timeout", u"9");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string foreign = utf16File(u"timeout=1\r\nconnection \r\n");
  test::writeFile(terminalDir() + "config.zvc", foreign);
  answers = {boxAnswer::no};
  EXPECT_FALSE(panels->saveTerminalConfig());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Конфигурационный файл терминала 00:1A:2B:3C:4D:5E был изменен извне. Сохранить все "
            "равно?");
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"), foreign);
  answers = {boxAnswer::yes};
  EXPECT_TRUE(panels->saveTerminalConfig());
  EXPECT_NE(test::readFile(terminalDir() + "config.zvc"), foreign);
  EXPECT_FALSE(panels->configChanged());
}

// The leave check with an edited text: Cancel keeps the edits, No returns to the restore
// point, Yes saves them.
TEST_F(ConfigPanels, LeaveCheckSavesDropsOrKeeps) {
  const std::string original = utf16File(u"timeout=5\r\nconnection \r\n");
  select({{"config.zvc", original}});
  EXPECT_TRUE(panels->confirmLeaveTerminal());
  EXPECT_TRUE(boxes.empty());

  typeText(u"timeout=6\r\nconnection \r\n");
  answers = {boxAnswer::cancel};
  EXPECT_FALSE(panels->confirmLeaveTerminal());
  EXPECT_EQ(boxes.back(),
            "Конфигурационный файл терминала 00:1A:2B:3C:4D:5E изменен. Сохранить (YES) или "
            "отменить (NO) сделанные изменения?");
  EXPECT_TRUE(panels->textChanged());

  answers = {boxAnswer::no};
  EXPECT_TRUE(panels->confirmLeaveTerminal());
  EXPECT_FALSE(panels->textChanged());
  EXPECT_EQ(doc.byId("textConfig")->value(), "timeout=5\r\nconnection \r\n");
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"), original);

  typeText(u"timeout=8\r\nconnection \r\n");
  answers = {boxAnswer::yes};
  EXPECT_TRUE(panels->confirmLeaveTerminal());
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"),
            utf16File(u"timeout=8\r\nconnection \r\n"));

  // Unsaved DHCP edits: a failed DHCP save keeps the terminal; No drops them without
  // rewriting the configuration.
  dhcpMark = true;
  dhcpSaveWorks = false;
  answers = {boxAnswer::yes};
  EXPECT_FALSE(panels->confirmLeaveTerminal());
  EXPECT_EQ(dhcpSaves, 1);
  auto written = modificationTime(terminalDir() + "config.zvc");
  answers = {boxAnswer::no};
  EXPECT_TRUE(panels->confirmLeaveTerminal());
  EXPECT_FALSE(dhcpMark);
  EXPECT_EQ(modificationTime(terminalDir() + "config.zvc"), written);

  // Selecting another tab with the text edited asks the same; Cancel goes back.
  typeText(u"timeout=9\r\nconnection \r\n");
  answers = {boxAnswer::cancel};
  doc.selectFirst("#main_tabs>.strip>[panel=panel-templates]")->setAttribute("selected", "");
  panels->selectPanel(*doc.selectFirst("#main_tabs>.strip>[panel=panel-templates]"));
  EXPECT_EQ(selectedTab(), "panel-text");
}

// "create_config" writes the empty configuration: one screen, one unnamed connection.
TEST_F(ConfigPanels, CreateConfigWritesAnEmptyConfiguration) {
  select({{"ip", "10.0.0.5"}});
  EXPECT_EQ(selectedTab(), "panel-noConfig");
  EXPECT_EQ(doc.byId("mac1")->text(), "00:1A:2B:3C:4D:5E");
  click("create_config");
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"), utf16File(u"connection \r\n"));
  EXPECT_EQ(selectedTab(), "panel-templates");
}

// The terminal's templates: added from the library menu and by a drop, moved within the
// list, dropped into the trash; the configuration flag is set and a save writes them.
TEST_F(ConfigPanels, TemplatesListEditsTheTerminalsTemplates) {
  auto kiosk = std::make_shared<GUITemplatesFile>("kiosk", paths().templatesDir);
  libraries.insertTemplate(kiosk);
  terminal& t = select({{"config.zvc", utf16File(u"connection \r\n")}});
  uiEvent menu;
  menu.source = doc.selectFirst("#add_template2terminal [file=office]");
  ASSERT_TRUE(menu.source);
  runScreenCommand(*panels, "menuTmplt", menu);
  EXPECT_TRUE(panels->configChanged());
  EXPECT_TRUE(enabled("save_config"));

  uiEvent drop;
  drop.kind = eventKind::drop;
  drop.target = doc.byId("templates_list");
  drop.source = doc.selectFirst("#templates [file=kiosk]");
  drop.index = 0;
  ASSERT_TRUE(panels->mouse(drop));
  EXPECT_EQ(t.config.templateNames(), (std::vector<std::string>{"kiosk", "office"}));

  drop.source = doc.selectFirst("#templates_list [file=kiosk]");
  drop.index = 1;
  ASSERT_TRUE(panels->mouse(drop));
  EXPECT_EQ(t.config.templateNames(), (std::vector<std::string>{"office", "kiosk"}));

  drop.target = doc.byId("trash");
  drop.source = doc.selectFirst("#templates_list [file=office]");
  ASSERT_TRUE(panels->mouse(drop));
  EXPECT_EQ(t.config.templateNames(), (std::vector<std::string>{"kiosk"}));

  click("save_config");
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"),
            utf16File(u"template kiosk\r\nconnection \r\n"));
  EXPECT_FALSE(panels->configChanged());
}

// The screens panels over the library connections "farm" and "mail".
class ScreensPanels : public ConfigPanels {
 protected:
  void SetUp() override {
    ConfigPanels::SetUp();
    makeDirectories(paths().connectionsDir);
    for (const char* name : {"farm", "mail"}) {
      auto entry = std::make_shared<GUIConnectionsFile>(name, paths().connectionsDir);
      entry->set("server", u"srv");
      libraries.insertConnection(entry);
    }
  }
  // Drops what `dragged` selects on what `zone` selects at `index`.
  bool drop(const std::string& dragged, const std::string& zone, int index = 99) {
    uiEvent e;
    e.kind = eventKind::drop;
    e.source = doc.selectFirst(dragged);
    e.target = doc.selectFirst(zone);
    e.index = index;
    EXPECT_TRUE(e.source) << dragged;
    EXPECT_TRUE(e.target) << zone;
    return e.source && e.target && panels->mouse(e);
  }
  // The screens of a monitor as "name,name|name" with "!" before a hidden screen.
  std::string layout(const terminal& t, monitor which = monitor::first) {
    std::string text;
    for (const configScreen& screen : t.config.screens(which)) {
      if (&screen != &t.config.screens(which).front()) text += '|';
      if (screen.hidden) text += '!';
      std::string names;
      for (const configConnection& c : realConnections(screen))
        names += (names.empty() ? "" : ",") + c.name;
      text += names;
    }
    return text;
  }
  void contextMenu(const std::string& at) {
    uiEvent e;
    e.kind = eventKind::contextmenu;
    e.target = doc.selectFirst(at);
    ASSERT_TRUE(e.target) << at;
    panels->mouse(e);
  }
  void command(const std::string& id, const std::string& source = {}) {
    uiEvent e;
    e.source = doc.selectFirst(source.empty() ? "#" + id : source);
    runScreenCommand(*panels, id, e);
  }
};

// Library connections dropped onto screens, moved between them, dropped into the trash
// and whole screens reordered: each change is read back from the page, and the save
// writes exactly that layout.
TEST_F(ScreensPanels, DropsAreReadBackAndSaved) {
  terminal& t = select({{"config.zvc", utf16File(u"connection \r\n")}});
  ASSERT_TRUE(drop("#connections [file=farm]", "#connections_list1"));
  EXPECT_EQ(layout(t), "farm");
  EXPECT_TRUE(panels->screensChanged(monitor::first));
  EXPECT_TRUE(enabled("save_screens_config"));
  // The item shows its place on the page.
  elementRef item = doc.selectFirst("#connections_list1 > li");
  ASSERT_TRUE(item);
  EXPECT_EQ(attributeText(item.get(), "id"), "connectionVsCorrection");
  EXPECT_EQ(attributeText(item.get(), "screen") + attributeText(item.get(), "connection"), "11");

  command("add_screen");
  ASSERT_TRUE(drop("#connections [file=mail]", "#connections_list2"));
  ASSERT_TRUE(drop("#connections_list1 > li", "#connections_list2", 1));
  EXPECT_EQ(layout(t), "|mail,farm");
  ASSERT_TRUE(drop("#connections [file=farm]", "#connections_list1", 0));
  EXPECT_EQ(layout(t), "farm|mail,farm");
  // A whole screen dragged onto the first takes its place.
  ASSERT_TRUE(drop("#connections_list2", "#connections_list1"));
  EXPECT_EQ(layout(t), "mail,farm|farm");
  // The trash is shown with the screens.
  panels->selectPanel(*doc.selectFirst("#main_tabs>.strip>[panel=panel-workplace1]"));
  EXPECT_EQ(doc.selectAll("#trash").size(), 1u);
  ASSERT_TRUE(drop("#connections_list1 > li[connection='2']", "#panel-workplace1 #trash"));
  EXPECT_EQ(layout(t), "mail|farm");
  // Dropped on the second screen's caption: the end of its list.
  ASSERT_TRUE(drop("#connections [file=mail]", "#panel-workplace1 #screens > .screen2", 0));
  EXPECT_EQ(layout(t), "mail|farm,mail");

  command("save_screens_config");
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"),
            utf16File(u"connection mail\r\nnext screen\r\nconnection farm\r\nconnection mail\r\n"));
  EXPECT_FALSE(panels->screensChanged(monitor::first));
  EXPECT_TRUE(boxes.empty());
}

// The limits answer with their messages and change nothing: a fifth screen, removing the
// last empty screen, hiding a screen of two connections, a second connection on a
// hidden screen by drop or menu; a drop of what is not a connection or of a place that no
// longer exists is ignored.
TEST_F(ScreensPanels, LimitsAreRefusedWithTheirMessages) {
  terminal& t = select({{"config.zvc", utf16File(u"connection \r\n")}});
  command("screen_remove");
  EXPECT_EQ(boxes.back(), "Экранов больше нет.");
  for (int i = 0; i < 3; ++i) command("add_screen");
  command("add_screen");
  EXPECT_EQ(boxes.back(), "Добавить более 4 экранов невозможно.");
  EXPECT_EQ(t.config.screens(monitor::first).size(), 4u);
  EXPECT_EQ(doc.selectAll("#screens > div").size(), 4u);

  ASSERT_TRUE(drop("#connections [file=farm]", "#connections_list1"));
  ASSERT_TRUE(drop("#connections [file=mail]", "#connections_list1"));
  contextMenu("#connections_list1");
  elementRef box = doc.byId("screen_hidden1");
  ASSERT_TRUE(box);
  box->setStates(stateChecked, 0);
  command("screen_hidden1");
  EXPECT_EQ(boxes.back(), "Скрытый экран может содержать не более 1 соединения");
  EXPECT_FALSE(box->hasState(stateChecked));
  EXPECT_EQ(layout(t), "farm,mail|||");

  ASSERT_TRUE(drop("#connections [file=farm]", "#connections_list2"));
  contextMenu("#connections_list2");
  ASSERT_TRUE(doc.byId("screen_hidden2"));
  doc.byId("screen_hidden2")->setStates(stateChecked, 0);
  command("screen_hidden2");
  EXPECT_EQ(layout(t), "farm,mail|!farm||");
  EXPECT_TRUE(doc.selectFirst("#screens > div.hiddenscreen"));
  boxes.clear();
  ASSERT_TRUE(drop("#connections [file=mail]", "#connections_list2"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.back(), "Скрытый экран может содержать не более 1 соединения");
  contextMenu("#connections_list2");
  command("menuConn", "#add_connection2screen [file=mail]");
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(layout(t), "farm,mail|!farm||");
  EXPECT_EQ(doc.selectAll("#connections_list2 > li").size(), 1u);

  // A library template dropped on a screen, and an item whose place is gone.
  EXPECT_FALSE(drop("#templates [file=office]", "#connections_list3"));
  EXPECT_EQ(layout(t), "farm,mail|!farm||");
  elementRef stale = doc.selectFirst("#connections_list1 > li");
  stale->setAttribute("screen", "9");
  ASSERT_TRUE(drop("#connections [file=farm]", "#connections_list3"));
  EXPECT_EQ(layout(t), "mail|!farm|farm|");
  EXPECT_FALSE(test::exists(terminalDir() + "config.zvc.broken"));
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"), utf16File(u"connection \r\n"));
}

// Corrective options of a connection go through the options editor and are saved at
// once; a delayed start shows the timer and the corrected picture.
TEST_F(ScreensPanels, CorrectiveOptionsAreSavedAtOnce) {
  terminal& t = select({{"config.zvc", utf16File(u"connection farm\r\n")}});
  editor = [](optionsEditorTarget& target) {
    EXPECT_EQ(target.screen, 0);
    EXPECT_EQ(target.connection, 0);
    EXPECT_EQ(target.fileKind, optionsOfConnection);
    target.list->set("autostart_delay", u"5");
    return true;
  };
  contextMenu("#connections_list1 > li");
  command("connectionVsCorrection_edit");
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"),
            utf16File(u"connection farm\r\nautostart_delay=5\r\n"));
  elementRef item = doc.selectFirst("#connections_list1 > li");
  ASSERT_TRUE(item);
  EXPECT_NE(attributeText(item.get(), "class").find(" timer"), std::string::npos);
  EXPECT_TRUE(item->selectFirst("img[src='connection_fix.png']"));
  EXPECT_FALSE(panels->screensChanged(monitor::first));

  // A new corrective connection on the screen, edited under the title "Новые".
  editor = [](optionsEditorTarget& target) {
    EXPECT_EQ(target.title, "Новые");
    EXPECT_EQ(target.connection, 1);
    target.list->set("server", u"direct");
    return true;
  };
  contextMenu("#connections_list1");
  command("connectionVsCorrection_new");
  EXPECT_EQ(t.config.screens(monitor::first)[0].connections.size(), 2u);
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"),
            utf16File(u"connection farm\r\nautostart_delay=5\r\nconnection \r\nserver=direct\r\n"));
}

// The second monitor: type 2 gives it a screen of its own, its connections are written
// after "M2_next screen"; type 1 chosen and saved removes every such section.
TEST_F(ScreensPanels, WorkplaceTypeDecidesTheSecondMonitor) {
  terminal& t = select({{"config.zvc", utf16File(u"connection farm\r\n")}});
  EXPECT_TRUE(doc.byId("div_M2_noscreens")->isVisible());
  EXPECT_FALSE(doc.byId("M2_panels")->isVisible());
  doc.byId("check_second_monitor")->setStates(stateChecked, 0);
  doc.byId("radio_extend_desktop")->setStates(0, stateChecked);
  doc.byId("radio_second_monitor")->setStates(stateChecked, 0);
  command("apply_type");
  EXPECT_TRUE(doc.byId("M2_panels")->isVisible());
  EXPECT_TRUE(panels->screensChanged(monitor::second));
  ASSERT_TRUE(drop("#M2_connections [file=mail]", "#M2_connections_list1"));
  command("M2_add_screen");
  EXPECT_EQ(layout(t, monitor::second), "mail|");
  command("M2_save_screens_config");
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"),
            utf16File(u"connection farm\r\nM2_next screen\r\nconnection mail\r\n"
                      u"M2_next screen\r\nconnection \r\n"));

  doc.byId("check_second_monitor")->setStates(0, stateChecked);
  command("apply_type");
  command("save_config");
  EXPECT_EQ(test::readFile(terminalDir() + "config.zvc"), utf16File(u"connection farm\r\n"));
  EXPECT_FALSE(doc.byId("M2_panels")->isVisible());
}

}  // namespace
}  // namespace zv
