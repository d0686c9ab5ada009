#include "zvc/control/terminalActions.h"

#include "common/installPaths.h"
#include "htmlview/dom.h"
#include "platform/files.h"
#include "testsupport/testSupport.h"
#include "zvc/register/terminals.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

using namespace std::string_literals;

// The port typed into "WOL_port" against the stored one: 7 is for one packet, any other
// port is remembered, and a text that is no port changes nothing.
TEST(TerminalActions, WolPortRule) {
  struct row {
    const char* typed;
    uint16_t stored;
    uint16_t port;
    std::optional<uint16_t> remember;
  };
  const row rows[] = {
      {"9", 0, 9, 9},
      {"7", 9, 7, std::nullopt},
      {"9", 9, 9, std::nullopt},
      {"7", 0, 7, std::nullopt},
      {" 40000 ", 7, 40000, 40000},
      {"65535", 0, 65535, 65535},
      {"", 9, 9, std::nullopt},
      {"abc", 0, 7, std::nullopt},
      {"0", 9, 9, std::nullopt},
      {"70000", 0, 7, std::nullopt},
      {"12a", 9, 9, std::nullopt},
      {"-9", 9, 9, std::nullopt},
      {"+9", 9, 9, std::nullopt},
  };
  for (const row& r : rows) {
    wolPortChoice choice = chooseWolPort(r.typed, r.stored);
    EXPECT_EQ(choice.port, r.port) << '"' << r.typed << "\" over " << r.stored;
    EXPECT_EQ(choice.remember, r.remember) << '"' << r.typed << "\" over " << r.stored;
  }
}

// Pressing "WOL" with 9 typed sends to 9 and keeps 9 on disk; 7 afterwards sends to 7 and
// leaves 9 stored; without the input the stored port is used. No interface is given, so
// nothing leaves the machine.
TEST(TerminalActions, WakeFromPageRemembersThePort) {
  test::tempDir dir;
  test::logCapture log;
  setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
  makeDirectories(paths().terminalsDir);
  configLibraries libraries;
  terminal t(*parseMac("00:1A:2B:3C:4D:5E", ':'), libraries);
  document page;
  page.load("<html><body><input id=\"WOL_port\" size=\"5\" maxlength=\"5\"></body></html>");
  elementRef input = page.byId("WOL_port");
  ASSERT_TRUE(input);
  const std::string file = terminalDirectory(t.mac) + "WOLport";

  input->setValue("9");
  EXPECT_EQ(wakeFromPage(t, &page, {}), 9);
  EXPECT_EQ(t.wolPort, 9);
  EXPECT_EQ(test::readFile(file),
            "\xFF\xFE"
            "9\0"s);

  input->setValue("7");
  EXPECT_EQ(wakeFromPage(t, &page, {}), 7);
  EXPECT_EQ(t.wolPort, 9);
  t.wolPort = 0;
  loadWolPort(t);
  EXPECT_EQ(t.wolPort, 9);

  EXPECT_EQ(wakeFromPage(t, nullptr, {}), 9);
  document noInput;
  noInput.load("<html><body></body></html>");
  EXPECT_EQ(wakeFromPage(t, &noInput, {}), 9);
  resetInstallationPaths();
}

}  // namespace
}  // namespace zv
