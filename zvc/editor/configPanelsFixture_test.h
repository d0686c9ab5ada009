#pragma once

// The configuration panels over the main window's frame, for their tests: the main
// tabs as the frame builds them with the version selector, the terminal
// 00:1A:2B:3C:4D:5E of a temporary installation whose library holds the template
// "office" with one option, and message boxes answered from a script (OK when the
// script is empty). A test fixture adds its own hooks before the panels are made.

#include "common/installPaths.h"
#include "platform/files.h"
#include "testsupport/testSupport.h"
#include "zvc/editor/configPanels.h"
#include "zvc/register/terminals.h"
#include "zvc/register/versions.h"
#include "zvc/ui/messageBox.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zv::test {

class configPanelsFixture : public ::testing::Test {
 protected:
  configPanelsFixture(std::string officeKey, std::u16string officeValue)
      : officeKey_(std::move(officeKey)), officeValue_(std::move(officeValue)) {}

  void SetUp() override {
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    makeDirectories(paths().terminalsDir);
    makeDirectories(paths().templatesDir);
    auto office = std::make_shared<GUITemplatesFile>("office", paths().templatesDir);
    office->set(officeKey_, officeValue_);
    libraries.insertTemplate(office);
    doc.load("<html><body>" + frameHtml() + "</body></html>");
    configPanelsHooks hooks;
    hooks.selectTab = [this](std::string_view panel) {
      for (elementRef& tab : doc.selectAll("#main_tabs>.strip>[panel]")) {
        if (tab->attribute("panel") == panel) {
          tab->setAttribute("selected", "");
        } else {
          tab->removeAttribute("selected");
        }
      }
    };
    addHooks(hooks);
    panels = std::make_unique<configPanels>(terminals, libraries, versions, std::move(hooks));
    panels->frameBuilt(doc);
    setMessageBoxHandler([this](const std::string& text, const std::string&, boxButtons, boxIcon) {
      boxes.push_back(text);
      if (answers.empty()) return boxAnswer::ok;
      boxAnswer a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  void TearDown() override {
    setMessageBoxHandler(nullptr);
    resetInstallationPaths();
  }
  virtual void addHooks(configPanelsHooks&) {}

  static const macAddress& terminalMac() {
    static const macAddress mac = *parseMac("00:1A:2B:3C:4D:5E", ':');
    return mac;
  }
  std::string terminalDir() const { return paths().terminalsDir + "00.1A.2B.3C.4D.5E/"; }
  // Forgets the terminal, so that the next load reads its files afresh.
  void forgetTerminal() {
    if (terminal* old = terminals.findByMac(terminalMac())) terminals.remove(old);
  }
  bool enabled(const char* id) {
    elementRef e = doc.byId(id);
    return e && !e->hasState(stateDisabled);
  }

  test::tempDir dir;
  configLibraries libraries;
  terminalRegister terminals{libraries};
  installedVersions versions;
  document doc;
  std::unique_ptr<configPanels> panels;
  std::vector<std::string> boxes;
  std::deque<boxAnswer> answers;

 private:
  // The tab set of the main window as the frame builds it, and the version selector.
  static std::string frameHtml() {
    std::string html = "<div id=\"main_tabs\" class=\"tabs\"><div class=\"strip\">";
    for (const char* name : configPanelNames)
      html += std::string("<div panel=\"") + name + "\"" +
              (name == std::string_view("panel-templates") ? " selected" : "") + ">t</div>";
    html += "</div>";
    for (const char* name : configPanelNames)
      html += std::string("<div name=\"") + name + "\" id=\"" + name + "\"></div>";
    html +=
        "<select id=\"options_version\"><option value=\"6.2.63\">6.2.63</option>"
        "<option value=\"noversion\">Без версии</option></select></div>";
    return html;
  }

  std::string officeKey_;
  std::u16string officeValue_;
};

}  // namespace zv::test
