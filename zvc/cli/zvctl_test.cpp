/*
 * Builds a small Zelvar installation in a temporary directory, with registry values for Programs
 * and Data, library templates and connections, DHCP defaults and terminal directories, then drives
 * zvctl commands against it. Most tests call runZvctl in-process. Where a separate process
 * matters, they spawn the built binary and hand it the registry file through ZELVAR_HKLM. Each
 * test checks the exit code: 0 for success, 1 for a refusal with a JSON error, and 2 for a command
 * line that does not parse, with nothing on stdout. Each also checks the exact bytes left on disk.
 * Read-only queries are compared against snapshots of size, modification time and mode, and
 * ZvctlConfigEdits adds a version specification for editing tests.
 */
#include "zvc/cli/zvctl.h"

#include "common/installPaths.h"
#include "common/zvcProtocol.h"
#include "platform/diagnostics.h"
#include "platform/registry.h"
#include "testsupport/testSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace zv {
namespace {

using test::utf16File;

// Exit code and parsed stdout of one in-process run; json is null when stdout was empty.
struct result {
  int code;
  nlohmann::json json;
};

// Parsing throws on stdout that is not JSON, which fails the calling test.
result run(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = runZvctl(args, out, err);
  return {code, out.str().empty() ? nlohmann::json() : nlohmann::json::parse(out.str())};
}

// A small installation: libraries, DHCP defaults and three terminals.
class ZvctlInstallation : public ::testing::Test {
 protected:
  // Terminal 01 has every file the tests read: an address, host, hidden flag, boot type, UTF-16
  // comment and its own option 042. That option overrides the default 042. Its config uses
  // template office and connection farm. Terminal 02 holds only a UTF-8 config whose second line
  // has a non-ASCII key, so it fails to load; the tests use it as the damaged terminal.
  void SetUp() override {
    // Cleared before the registry file is set, so the paths of an earlier test are not reused.
    resetInstallationPaths();
    registryStore::localMachine().setPath(dir / "hklm.conf");
    registryStore::localMachine().set("Software\\Zelvar", "Programs",
                                      regValue::string(dir / "prog"));
    registryStore::localMachine().set("Software\\Zelvar", "Data", regValue::string(dir / "data"));
    std::string data = dir / "data/";
    utf16(data + "Templates/office.zvc", u"sound=off\r\nvideo=800x600\r\n");
    utf16(data + "Connections/farm.zvc", u"type=rdp\r\ndisplayName=Ферма\r\n");
    utf16(data + "Everyone/all.zvc", u"timezone=UTC\r\n");
    test::writeFile(data + "DHCP/003.ip", "10.0.0.1");
    test::writeFile(data + "DHCP/042.ip", "10.0.0.2");
    std::string a = data + "Terminals/00.1A.2B.3C.4D.01/";
    test::writeFile(a + "ip", "10.0.0.21");
    test::writeFile(a + "host", "reception");
    test::writeFile(a + "hidden", "1");
    test::writeFile(a + "042.ip", "10.9.9.9");
    test::writeFile(a + "boot_type", "HTTP");
    utf16(a + "comment", u"Касса #2");
    utf16(a + "config.zvc",
          u"video=1024x768\r\ntemplate office\r\nconnection farm\r\nuser=kassa\r\n");
    std::string b = data + "Terminals/00.1A.2B.3C.4D.02/";
    test::writeFile(b + "config.zvc", "ok=1\r\n\xd0\xba=2\r\n");
  }
  void TearDown() override { resetInstallationPaths(); }
  // Writes the FF FE byte-order mark followed by UTF-16LE, the encoding the fixture's text files
  // are stored in.
  static void utf16(const std::string& path, std::u16string_view text) {
    test::writeFile(path, "\xFF\xFE" + test::utf16le(text));
  }
  // Constructed before SetUp and removed after TearDown, so every path above lives inside it.
  test::tempDir dir;
};

// `terminals` reports every registered terminal from its files, and changes none.
TEST_F(ZvctlInstallation, Terminals) {
  result r = run({"terminals"});
  ASSERT_EQ(r.code, 0) << r.json;
  ASSERT_EQ(r.json["terminals"].size(), 5u);  // with the three boot-media defaults
  nlohmann::json a, b;
  for (const auto& t : r.json["terminals"]) {
    if (t["mac"] == "00:1A:2B:3C:4D:01") a = t;
    if (t["mac"] == "00:1A:2B:3C:4D:02") b = t;
  }
  EXPECT_EQ(a["ip"], "10.0.0.21");
  EXPECT_EQ(a["host"], "reception");
  EXPECT_EQ(a["hidden"], true);
  EXPECT_EQ(a["comment"], "Касса #2");
  EXPECT_EQ(a["bootType"], "HTTP");
  EXPECT_EQ(a["configStatus"], 1);
  // Terminal 02 has no "ip" file, so its address is reported as empty rather than missing.
  EXPECT_EQ(b["ip"], "");
  EXPECT_EQ(b["configStatus"], 1);
  // A read-only look: the damaged file keeps its name, no directories appear.
  EXPECT_TRUE(test::exists(dir / "data/Terminals/00.1A.2B.3C.4D.02/config.zvc"));
  // A boot-media default that is listed but has no directory must not get one created by the
  // listing.
  EXPECT_FALSE(test::exists(dir / "data/Terminals/CD.CD.CD.CD.CD.CD"));
}

// Every query leaves a damaged installation exactly as it was (names, sizes, times;
// the diagnostic log aside), and `terminals` still shows the register the console
// would: the boot-media and group defaults and the host name DHCP option 12 gives.
TEST_F(ZvctlInstallation, QueriesChangeNothing) {
  std::string data = dir / "data/";
  // Damage added on top of the fixture: a template with a non-ASCII file name, keys that fail to
  // load, a 5000-character line, a group default line, and a terminal whose config names a missing
  // template.
  test::writeFile(data + "Templates/\xD0\xA8.zvc", "video=1\n");
  test::writeFile(data + "Templates/bad.zvc", "\xD0\xBA=1\n");
  test::writeFile(data + "Connections/bad.zvc", std::string(5000, 'x') + "\n");
  test::writeFile(data + "Everyone/all.zvc", "\xD0\xBA=1\n");
  utf16(data + "Everyone/default.zvc", u"05 10.0.0.0/8 Офис\r\n");
  std::string c = data + "Terminals/00.1A.2B.3C.4D.03/";
  // Terminal 03 has no "host" file; its host name must come from this option 12 string.
  test::writeFile(c + "012.str", "till-9");
  test::writeFile(c + "config.zvc", "template missing\n");

  // Maps each path to its size, modification time in nanoseconds and mode. Logs are skipped
  // because runs append to the diagnostic log, which is checked at the end. lstat describes links
  // without following them.
  auto snapshot = [&] {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
      std::string path = entry.path().string();
      if (path.starts_with(data + "Logs")) continue;  // the diagnostic log
      struct stat info {};
      EXPECT_EQ(::lstat(path.c_str(), &info), 0);
      tree[path] = std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                   std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_mode);
    }
    return tree;
  };
  const auto before = snapshot();
  const std::vector<std::vector<std::string>> queries = {
      {"paths"},
      {"versions"},
      {"terminals"},
      {"config", "parse", data + "Templates/bad.zvc"},
      {"config", "show", "00:1A:2B:3C:4D:01"},
      {"config", "show", "00:1A:2B:3C:4D:03"},
      {"config", "validate", "00:1A:2B:3C:4D:02"},
      {"dhcp", "show", "00:1A:2B:3C:4D:03"},
      {"dhcp", "show", "defaults"},
      {"find", "--host", "till-9"},
  };
  std::map<std::string, nlohmann::json> byMac;
  for (const auto& query : queries) {
    result r = run(query);
    if (query[0] == "terminals")
      for (const auto& t : r.json["terminals"]) byMac[t["mac"]] = t;
    if (query[0] == "find") {
      EXPECT_EQ(r.json["terminal"]["mac"], "00:1A:2B:3C:4D:03") << r.json;
    }
    // ASSERT stops at the first query that changed anything and names it.
    ASSERT_EQ(snapshot(), before) << query[0] << " " << (query.size() > 1 ? query[1] : "");
  }
  for (const char* pseudo :
       {"CD:CD:CD:CD:CD:CD", "BB:BB:BB:BB:BB:BB", "5D:5D:5D:5D:5D:5D", "FF:FF:FF:FF:FF:05"})
    EXPECT_EQ(byMac[pseudo]["pseudo"], true) << pseudo;
  EXPECT_EQ(byMac["FF:FF:FF:FF:FF:05"]["name"], "Офис");
  EXPECT_EQ(byMac["00:1A:2B:3C:4D:03"]["host"], "till-9");
  // Seven entries: the three real terminals 01 to 03 and the four pseudo entries checked above.
  // FF:FF:FF:FF:FF:05 comes from the "05 … Офис" line in Everyone/default.zvc.
  EXPECT_EQ(byMac.size(), 7u);
  // The load failure of Templates/bad.zvc is written to the log even though no file is changed.
  EXPECT_NE(test::readFile(data + "Logs/zvc.log")
                .find("File: " + data + "Templates/bad.zvc, error: Failed to load line:"),
            std::string::npos);
}

// `config show` gives the layout and where each value in effect comes from.
TEST_F(ZvctlInstallation, ConfigShow) {
  // A lowercase MAC is accepted. sourceName tells a terminal's own value ("own") from one taken
  // from a template ("template") or from Everyone/all.zvc ("all").
  result r = run({"config", "show", "00:1a:2b:3c:4d:01"});
  ASSERT_EQ(r.code, 0) << r.json;
  EXPECT_EQ(r.json["general"].dump(), R"([["video","1024x768"]])");
  EXPECT_EQ(r.json["templates"].dump(), R"(["office"])");
  const auto& connection = r.json["screens"][0]["connections"][0];
  EXPECT_EQ(connection["name"], "farm");
  EXPECT_EQ(connection["displayName"], "Ферма");
  EXPECT_EQ(connection["options"].dump(), R"([["user","kassa"]])");
  std::map<std::string, std::pair<std::string, std::string>> effective;
  for (const auto& e : r.json["effective"]) effective[e["key"]] = {e["value"], e["sourceName"]};
  EXPECT_EQ(effective["video"], std::make_pair(std::string("1024x768"), std::string("own")));
  EXPECT_EQ(effective["sound"], std::make_pair(std::string("off"), std::string("template")));
  EXPECT_EQ(effective["timezone"], std::make_pair(std::string("UTC"), std::string("all")));

  result broken = run({"config", "show", "00:1A:2B:3C:4D:02"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.json["error"].get<std::string>().find("Failed to load line: к=2"),
            std::string::npos);
  result unknown = run({"config", "show", "00:1A:2B:3C:4D:09"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.json["error"], "Unknown terminal: 00:1A:2B:3C:4D:09");
  // MAC validation runs before any lookup, so a malformed address gets its own message rather than
  // "Unknown terminal".
  EXPECT_EQ(run({"config", "validate", "00-1A"}).json["error"], "Invalid MAC address: 00-1A");
}

// `dhcp show` resolves a terminal's options over the defaults.
TEST_F(ZvctlInstallation, DhcpShow) {
  result r = run({"dhcp", "show", "00:1A:2B:3C:4D:01"});
  ASSERT_EQ(r.code, 0) << r.json;
  std::map<int, std::pair<std::string, std::string>> options;
  for (const auto& o : r.json["options"]) options[o["code"]] = {o["value"], o["source"]};
  // Option 3 exists only in DHCP/003.ip. Option 42 comes from the terminal's own 042.ip, which
  // wins over the default 10.0.0.2.
  EXPECT_EQ(options[3], std::make_pair(std::string("10.0.0.1"), std::string("defaults")));
  EXPECT_EQ(options[42], std::make_pair(std::string("10.9.9.9"), std::string("terminal")));
  result defaults = run({"dhcp", "show", "defaults"});
  // Two defaults: the 003.ip and 042.ip files in the DHCP directory.
  EXPECT_EQ(defaults.json["options"].size(), 2u);
}

// `dhcp set` and `dhcp unset` store one option as the DHCP options window does: the
// exact file content, refusals that write nothing, and unset removing the file.
TEST_F(ZvctlInstallation, DhcpSetUnset) {
  std::string a = dir / "data/Terminals/00.1A.2B.3C.4D.01/";
  std::string defaults = dir / "data/DHCP/";
  // One command with its expected exit code and the single file it may touch. File names are the
  // option code padded to three digits plus the type, so 42 becomes 042.ip.
  struct row {
    std::vector<std::string> args;
    int code;
    std::string file;     // the file that must hold `content` afterwards, or be absent
    std::string content;  // empty: the file must not exist
  };
  // "01 ab" is stored as the two raw bytes 0x01 0xAB. A comma-separated iplist is stored one
  // address per CRLF-separated line. 300 does not fit u8, "10.0.0.1.5" has five parts and 256 is
  // past the codes refused here, so none of these writes a file. An empty value removes terminal
  // 01's 042.ip.
  const row rows[] = {
      {{"dhcp", "set", "00:1A:2B:3C:4D:01", "200", "u16", "1500"}, 0, a + "200.u16", "1500"},
      {{"dhcp", "set", "00:1A:2B:3C:4D:01", "201", "u8", "300"}, 1, a + "201.u8", ""},
      {{"dhcp", "set", "defaults", "202", "ip", "10.0.0.1.5"}, 1, defaults + "202.ip", ""},
      {{"dhcp", "set", "defaults", "203", "bin", "01 ab"}, 0, defaults + "203.bin", "\x01\xab"},
      {{"dhcp", "set", "defaults", "204", "iplist", "10.0.0.1,10.0.0.2"},
       0,
       defaults + "204.iplist",
       "10.0.0.1\r\n10.0.0.2"},
      // A predefined option keeps its type; option 18's secret stays off the command line.
      {{"dhcp", "set", "defaults", "3", "str", "x"}, 1, defaults + "003.str", ""},
      {{"dhcp", "set", "defaults", "18", "str", "0123"}, 1, defaults + "018.str", ""},
      {{"dhcp", "set", "defaults", "256", "u8", "1"}, 1, defaults + "256.u8", ""},
      // 0 turns the option off: the terminal's own 042 goes, the defaults stay.
      {{"dhcp", "set", "00:1A:2B:3C:4D:01", "42", "ip", ""}, 0, a + "042.ip", ""},
      {{"dhcp", "unset", "defaults", "3"}, 0, defaults + "003.ip", ""},
  };
  for (const row& r : rows) {
    result got = run(r.args);
    // args[3] is the option code in every row, which identifies the failing row.
    EXPECT_EQ(got.code, r.code) << r.args[3] << " " << got.json;
    if (r.code == 1) {
      EXPECT_EQ(got.json["ok"], false) << r.args[3];
    }
    if (r.content.empty()) {
      EXPECT_FALSE(std::filesystem::exists(r.file)) << r.file;
    } else {
      EXPECT_EQ(test::readFile(r.file), r.content) << r.file;
    }
  }
  // The refusal message is the same one the options window shows.
  EXPECT_EQ(run({"dhcp", "set", "defaults", "201", "u8", "300"}).json["error"],
            "Указано неверное значение");
  // Changing terminal 01's option 42 left the default 042.ip untouched.
  EXPECT_EQ(test::readFile(defaults + "042.ip"), "10.0.0.2");
  // Unsetting an option that has no file succeeds but reports that nothing was written.
  result unchanged = run({"dhcp", "unset", "defaults", "99"});
  EXPECT_EQ(unchanged.json["written"], false);
}

// `terminal add` registers a terminal on disk with the dialog's checks and messages.
TEST_F(ZvctlInstallation, TerminalAdd) {
  // The lowercase MAC is stored and reported in uppercase, with dots in the directory name.
  result r = run({"terminal", "add", "00:1a:2b:3c:4d:10", "--ip", "10.0.0.30", "--host", "till-3",
                  "--comment", "Касса 3"});
  ASSERT_EQ(r.code, 0) << r.json;
  EXPECT_EQ(r.json["terminal"]["mac"], "00:1A:2B:3C:4D:10");
  EXPECT_EQ(r.json["terminal"]["ip"], "10.0.0.30");
  EXPECT_EQ(r.json["terminal"]["version"], "");  // no version is installed here
  std::string d = dir / "data/Terminals/00.1A.2B.3C.4D.10/";
  EXPECT_EQ(test::readFile(d + "host"), "till-3");
  // The comment is stored as UTF-16LE with its byte-order mark, like the fixture's comment.
  EXPECT_EQ(test::readFile(d + "comment"), "\xFF\xFE" + test::utf16le(u"Касса 3"));
  // Six: the five from before plus the terminal just added.
  EXPECT_EQ(run({"terminals"}).json["terminals"].size(), 6u);

  struct row {
    std::vector<std::string> args;
    const char* error;
  };
  // Each refusal carries the dialog's exact text. A malformed MAC and a bad IP in one call give
  // both messages, each ending in a newline. An unknown version is refused before any directory is
  // made.
  const row refused[] = {
      {{"terminal", "add", "00:1A:2B:3C:4D:10"},
       "В списке уже есть терминал, параметры которого совпадают хотя бы с одним из указанных "
       "параметров"},
      {{"terminal", "add", "00:1A:2B:3C:4D", "--ip", "0.0.0.0"},
       "Неверный формат поля MAC.\nУказан неверный IP - 0, 0xffffffff.\n"},
      {{"terminal", "add", "00:1A:2B:3C:4D:12", "--version", "6.2.63"},
       "Для версии Zelvar 6.2.63 dll не найдена. Выберите, пожалуйста, другую версию."},
  };
  for (const row& f : refused) {
    result x = run(f.args);
    EXPECT_EQ(x.code, 1);
    EXPECT_EQ(x.json["error"], f.error);
  }
  EXPECT_FALSE(test::exists(dir / "data/Terminals/00.1A.2B.3C.4D.12"));

  std::ostringstream out, err;
  // An unknown option and an option missing its value are command-line errors (2), not refusals.
  EXPECT_EQ(runZvctl({"terminal", "add", "00:1A:2B:3C:4D:13", "--colour", "red"}, out, err), 2);
  EXPECT_EQ(runZvctl({"terminal", "add", "00:1A:2B:3C:4D:13", "--ip"}, out, err), 2);
  EXPECT_TRUE(out.str().empty());
}

// `find` walks the register with the first rule that applies to each terminal.
TEST_F(ZvctlInstallation, Find) {
  // The host match ignores case: "Reception" finds "reception".
  EXPECT_EQ(run({"find", "--host", "Reception"}).json["terminal"]["mac"], "00:1A:2B:3C:4D:01");
  EXPECT_EQ(run({"find", "--comment", "Касса #2"}).json["terminal"]["mac"], "00:1A:2B:3C:4D:01");
  EXPECT_EQ(
      run({"find", "--mac", "00:1A:2B:3C:4D:02", "--ip", "10.0.0.21"}).json["terminal"]["mac"],
      "00:1A:2B:3C:4D:02");
  result none = run({"find", "--ip", "10.0.0.99"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.json["error"], "Терминал с заданными параметрами не найден");
  // Calling find with no criteria is a refusal (1) with a message, not a usage error.
  EXPECT_EQ(run({"find"}).json["error"], "Не указаны параметры.\n");
}

// wake refuses unknown and malformed MACs, and reports a packet that found no
// interface (none is allowed here, so nothing is sent) as a failure.
TEST_F(ZvctlInstallation, WakeRefusals) {
  EXPECT_NE(run({"terminal", "wake", "00:1A:2B:3C:4D:09"}).code, 0);
  EXPECT_EQ(run({"terminal", "wake", "00-1A"}).json["error"], "Invalid MAC address: 00-1A");
  // The variable is set back to "lo" before checking, so later tests in this process see that
  // value again.
  ASSERT_EQ(setenv("ZELVAR_INTERFACES", "no-such-interface", 1), 0);
  result none = run({"terminal", "wake", "00:1A:2B:3C:4D:02"});
  ASSERT_EQ(setenv("ZELVAR_INTERFACES", "lo", 1), 0);
  EXPECT_NE(none.code, 0);
  EXPECT_EQ(none.json["error"], "The wake-on-LAN packet was sent on no interface.");
}

// hide and unhide write only the "hidden" file; remove takes the directory away.
TEST_F(ZvctlInstallation, HideUnhideRemove) {
  std::string b = dir / "data/Terminals/00.1A.2B.3C.4D.02/";
  result hidden = run({"terminal", "hide", "00:1A:2B:3C:4D:02"});
  ASSERT_EQ(hidden.code, 0) << hidden.json;
  EXPECT_EQ(hidden.json["hidden"], true);
  // Hiding writes the single character "1" to the terminal's "hidden" file.
  EXPECT_EQ(test::readFile(b + "hidden"), "1");
  // The damaged configuration is neither rewritten nor set aside.
  EXPECT_EQ(test::readFile(b + "config.zvc"), "ok=1\r\n\xd0\xba=2\r\n");
  EXPECT_EQ(run({"terminal", "unhide", "00:1A:2B:3C:4D:02"}).code, 0);
  EXPECT_FALSE(test::exists(b + "hidden"));

  // A password file under Keys is named after the terminal and must go with it when the terminal
  // is removed.
  test::writeFile(dir / "data/Keys/00.1A.2B.3C.4D.02.zvrcpassword", "x");
  result removed = run({"terminal", "remove", "00:1a:2b:3c:4d:02"});
  ASSERT_EQ(removed.code, 0) << removed.json;
  EXPECT_FALSE(test::exists(b));
  EXPECT_FALSE(test::exists(dir / "data/Keys/00.1A.2B.3C.4D.02.zvrcpassword"));
  // A second remove finds no directory and reports the terminal as unknown.
  EXPECT_EQ(run({"terminal", "remove", "00:1A:2B:3C:4D:02"}).json["error"],
            "Unknown terminal: 00:1A:2B:3C:4D:02");

  // Pseudo-terminals are default configurations, not machines.
  test::writeFile(dir / "data/Terminals/CD.CD.CD.CD.CD.CD/config.zvc", "\xFF\xFE");
  // A pseudo-terminal directory holding only a byte-order mark is refused and left in place.
  result pseudo = run({"terminal", "remove", "CD:CD:CD:CD:CD:CD"});
  EXPECT_EQ(pseudo.code, 1);
  EXPECT_EQ(pseudo.json["error"], "Not a terminal: CD:CD:CD:CD:CD:CD");
  EXPECT_TRUE(test::exists(dir / "data/Terminals/CD.CD.CD.CD.CD.CD/config.zvc"));
}

// A FIFO, a link to /dev/zero, a directory or a huge sparse file in place of a file the
// queries read: every query of the real program returns within seconds, does not run
// out of memory and leaves the installation as it was.
TEST_F(ZvctlInstallation, SpecialFilesInPlaceOfFiles) {
  const std::string data = dir / "data/";
  const std::string hklm = dir / "hklm.conf";
  // The spawned program does not see the in-process registry store set by SetUp. It reads this
  // file through ZELVAR_HKLM instead, with each value written as "sz:" and a path.
  test::writeFile(hklm, "[Software\\Zelvar]\nPrograms = sz:" + dir / "prog" +
                            "\nData = sz:" + dir / "data" + "\n");
  const std::string terminal = data + "Terminals/00.1A.2B.3C.4D.01/";
  // The registry file itself is one of the targets, so a broken registry must also fail quickly.
  const std::vector<std::string> targets = {
      data + "Everyone/default.zvc", data + "Everyone/all.zvc", data + "DHCP/ignore_macs",
      terminal + "config.zvc",       terminal + "comment",      hklm};
  enum class special { fifo, devZero, directory, sparse };
  const std::pair<special, const char*> kinds[] = {{special::fifo, "FIFO"},
                                                   {special::devZero, "link to /dev/zero"},
                                                   {special::directory, "directory"},
                                                   {special::sparse, "300 MB sparse file"}};
  const std::vector<std::vector<std::string>> queries = {{"terminals"},
                                                         {"config", "show", "00:1A:2B:3C:4D:01"},
                                                         {"dhcp", "show", "00:1A:2B:3C:4D:01"}};

  // Unlike the earlier snapshot, this one also covers the registry file outside data. Paths that
  // lstat cannot read are skipped.
  auto snapshot = [&] {
    std::map<std::string, std::string> tree;
    std::vector<std::string> paths = {hklm};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
      if (!entry.path().string().starts_with(data + "Logs")) paths.push_back(entry.path().string());
    for (const std::string& path : paths) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      tree[path] = std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                   std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_mode);
    }
    return tree;
  };
  test::tempDir outputs;
  // Runs zvctl; false when it had to be killed after five seconds.
  auto runProgram = [&](std::vector<std::string> args, int& status, std::string& err) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("ZELVAR_HKLM=")) variables.emplace_back(*e);
    variables.push_back("ZELVAR_HKLM=" + hklm);
    std::vector<char*> envp;
    // The char pointers stay valid because variables and args are not changed until the spawn has
    // finished.
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // argv[0] is the program path, as exec expects.
    args.insert(args.begin(), ZV_ZVCTL);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (outputs / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, ZV_ZVCTL, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool returned = false;
    while (!(returned = ::waitpid(pid, &status, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!returned) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    err = test::readFile(outputs / "err");
    return returned;
  };

  {  // the intact installation answers, so the cases below reach the files
    // Checks that the intact installation works, so later failures are caused by the special files
    // alone.
    int status = -1;
    std::string err;
    ASSERT_TRUE(runProgram({"terminals"}, status, err));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err;
  }
  for (const std::string& target : targets) {
    const bool existed = test::exists(target);
    // The original content is saved here and written back after all four kinds have been tried.
    const std::string original = existed ? test::readFile(target) : std::string();
    for (const auto& [kind, kindName] : kinds) {
      SCOPED_TRACE(target + " as " + kindName);
      // std::filesystem::remove returns false for a missing path, so a target the fixture never
      // created is fine.
      std::filesystem::remove(target);
      switch (kind) {
        case special::fifo:
          ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
          break;
        case special::devZero:
          ASSERT_EQ(::symlink("/dev/zero", target.c_str()), 0);
          break;
        case special::directory:
          ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
          break;
        case special::sparse:
          test::writeFile(target, "a=1\n");
          // 300 << 20 is 314572800 bytes; truncate extends the four-byte file with a hole, so the
          // disk holds almost nothing.
          ASSERT_EQ(::truncate(target.c_str(), 300 << 20), 0);
          break;
      }
      const auto before = snapshot();
      for (const auto& query : queries) {
        int status = 0;
        std::string err;
        EXPECT_TRUE(runProgram(query, status, err)) << query[0] << ": hangs";
        EXPECT_TRUE(WIFEXITED(status)) << query[0] << ": status " << status << "\n" << err;
        // A bad_alloc in stderr means the program tried to read the whole file into memory.
        EXPECT_EQ(err.find("bad_alloc"), std::string::npos) << query[0] << "\n" << err;
        EXPECT_EQ(snapshot(), before) << query[0];
      }
      std::filesystem::remove(target);
    }
    if (existed) test::writeFile(target, original);
  }
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The installation above with a third terminal of version 6.1.10 (its real
// specification) and no configuration yet.
class ZvctlConfigEdits : public ZvctlInstallation {
 protected:
  // Links the real 6.1.10 specification library under Programs/Bin. Only terminal 03 gets that
  // version, and it has no config.zvc.
  void SetUp() override {
    ZvctlInstallation::SetUp();
    std::filesystem::create_directories(dir / "prog/Bin/6.1.10");
    std::filesystem::create_symlink(ZV_SPEC_6_1_10, dir / "prog/Bin/6.1.10/spec.so");
    test::writeFile(terminalDir(3) + "version", "6.1.10");
  }
  // The zero in the name limits n to one digit, 1 to 9.
  std::string terminalDir(int n) const {
    return dir / ("data/Terminals/00.1A.2B.3C.4D.0" + std::to_string(n) + "/");
  }
  std::string config(int n) const { return terminalDir(n) + "config.zvc"; }
};

// The message text mode gives for any text that does not load, with the details in "reason".
const std::string brokenText =
    "Конфигурационный файл некорректен. Если вы не знаете что делать, сотрите весь текст и нажмите "
    "Cохранить.";

// Terminal 01's fixture config, written in SetUp.
const std::u16string_view firstConfig =
    u"video=1024x768\r\ntemplate office\r\nconnection farm\r\nuser=kassa\r\n";

// Without a version the free rows' rules hold: accepted pairs reach the file as the
// console writes them (a closing backslash kept by an empty comment), unset takes them
// out again to the very bytes of the start, and every refused value leaves the file as
// it was.
TEST_F(ZvctlConfigEdits, SetAndUnsetFreeRows) {
  const std::string mac = "00:1A:2B:3C:4D:01";
  const std::string before = test::readFile(config(1));
  ASSERT_EQ(before, utf16File(firstConfig));

  // video is replaced where it stands. New keys follow the existing general rows and come before
  // the template line. A value ending in a backslash is written with "#" appended so it is not
  // read as a continuation, and show returns it without the "#".
  result r = run({"config", "set", mac, "name=Пётр ⚙", "path=C:\\dir\\", "video=800x600"});
  ASSERT_EQ(r.code, 0) << r.json;
  EXPECT_EQ(r.json["written"], true);
  EXPECT_EQ(r.json["changes"][0],
            (nlohmann::json{{"key", "name"}, {"change", "set"}, {"value", "Пётр ⚙"}}));
  EXPECT_EQ(test::readFile(config(1)),
            utf16File(u"video=800x600\r\nname=Пётр ⚙\r\npath=C:\\dir\\#\r\ntemplate office\r\n"
                      u"connection farm\r\nuser=kassa\r\n"));
  result show = run({"config", "show", mac});
  EXPECT_EQ(show.json["general"][2], (nlohmann::json{"path", "C:\\dir\\"}));
  const std::string edited = test::readFile(config(1));

  // Each bad pair goes with the valid ok_key=1, so the test proves a single bad pair refuses the
  // whole call and ok_key is not written either.
  const std::string refused[] = {"a=1",
                                 "bad key=1",
                                 "x-y=1",
                                 "template=x",
                                 "key=a\r\nb=2",
                                 "key=a#b",
                                 "key= lead",
                                 "key=" + std::string(1025, 'v'),
                                 std::string(129, 'k') + "=1",
                                 "=1"};
  for (const std::string& pair : refused) {
    SCOPED_TRACE(pair.substr(0, 40));
    result bad = run({"config", "set", mac, "ok_key=1", pair});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.json["error"],
              "Указаны некорректные названия параметров и\\или значения параметров. ");
    EXPECT_EQ(test::readFile(config(1)), edited);
  }

  result notUtf8 = run({"config", "set", mac, "key=\xC0\xAF"});
  EXPECT_EQ(notUtf8.code, 1);
  EXPECT_EQ(notUtf8.json["error"], "The value of key is not valid UTF-8.");
  EXPECT_EQ(test::readFile(config(1)), edited);

  // Setting a value already in effect leaves the file untouched and reports "unchanged".
  result same = run({"config", "set", mac, "video=800x600"});
  EXPECT_EQ(same.code, 0);
  EXPECT_EQ(same.json["written"], false);
  EXPECT_EQ(same.json["changes"][0]["change"], "unchanged");

  // Keys match regardless of case ("NAME"). "absent", at index 2, is reported unchanged.
  result unset = run({"config", "unset", mac, "NAME", "path", "absent"});
  ASSERT_EQ(unset.code, 0) << unset.json;
  EXPECT_EQ(unset.json["changes"][2]["change"], "unchanged");
  // Restoring video returns the file to the exact starting bytes, so set and unset reverse each
  // other.
  ASSERT_EQ(run({"config", "set", mac, "video=1024x768"}).code, 0);
  EXPECT_EQ(test::readFile(config(1)), before);

  // Command lines that do not parse, terminals that are not there or do not load.
  std::ostringstream out, err;
  // A pair without "=" and a call with no pairs are usage errors (2).
  EXPECT_EQ(runZvctl({"config", "set", mac, "novalue"}, out, err), 2);
  EXPECT_EQ(runZvctl({"config", "set", mac}, out, err), 2);
  EXPECT_EQ(run({"config", "set", "00:1A:2B:3C:4D:09", "k=v"}).json["error"],
            "Unknown terminal: 00:1A:2B:3C:4D:09");
  EXPECT_EQ(run({"config", "set", "zz", "k=v"}).json["error"], "Invalid MAC address: zz");
  const std::string damaged = test::readFile(config(2));
  // The damaged terminal is neither rewritten nor renamed to .broken, and terminal 01 stays as it
  // started.
  result broken = run({"config", "set", "00:1A:2B:3C:4D:02", "ok=2"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_EQ(broken.json["error"], "Failed to load line: к=2");
  EXPECT_EQ(test::readFile(config(2)), damaged);
  EXPECT_FALSE(test::exists(config(2) + ".broken"));
  EXPECT_EQ(test::readFile(config(1)), before);
}

// With a version the specification decides: a value it accepts creates the missing file
// as the console's empty configuration plus the option, the default takes the option
// out again, and what it refuses comes back with the editor's message and no file.
TEST_F(ZvctlConfigEdits, SetWithSpecification) {
  const std::string mac = "00:1A:2B:3C:4D:03";
  struct refusal {
    std::string pair;
    std::string error;
  };
  const refusal refusals[] = {
      {"bpp=32", "Указано неверное значение"},
      {"bpp=" + std::string(5000, '1'), "Указано неверное значение"},
      {"bpp=16\r\nvideo=1", "Указано неверное значение"},
      {"type=rdp", "Параметры нeсоответствующего типа: type"},
      {"frob=1", "Параметры, которых нет в версии Zelvar 6.1.10: frob"},
  };
  for (const refusal& c : refusals) {
    SCOPED_TRACE(c.pair.substr(0, 40));
    // Each refused pair goes with the valid bpp=24, so any refusal keeps the file from being
    // created.
    result bad = run({"config", "set", mac, "bpp=24", c.pair});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.json["error"], c.error);
    EXPECT_FALSE(test::exists(config(3)));
  }
  // Unsetting on a terminal with no config reports nothing written and does not create the file.
  result unset = run({"config", "unset", mac, "bpp"});
  EXPECT_EQ(unset.json["written"], false);
  EXPECT_FALSE(test::exists(config(3)));

  // The key is folded to lowercase. The new file holds the option followed by an empty "connection
  // " line.
  result r = run({"config", "set", mac, "BPP=24"});
  ASSERT_EQ(r.code, 0) << r.json;
  EXPECT_EQ(r.json["specification"], "6.1.10");
  EXPECT_EQ(test::readFile(config(3)), utf16File(u"bpp=24\r\nconnection \r\n"));
  // 16 is the specification's default here, so setting it removes the line instead of writing it.
  result back = run({"config", "set", mac, "bpp=16"});
  EXPECT_EQ(back.json["changes"][0]["change"], "removed");
  EXPECT_EQ(test::readFile(config(3)), utf16File(u"connection \r\n"));
}

// The template list takes library templates only and keeps the rest of the file.
TEST_F(ZvctlConfigEdits, Templates) {
  const std::string mac = "00:1A:2B:3C:4D:01";
  result list = run({"config", "templates", mac});
  ASSERT_EQ(list.code, 0) << list.json;
  EXPECT_EQ(list.json["templates"], nlohmann::json::array({"office"}));

  result missing = run({"config", "templates", mac, "--add", "nothere"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.json["error"], "Template not found: nothere");
  EXPECT_EQ(test::readFile(config(1)), utf16File(firstConfig));

  // "ALL" is stored as "all" after the existing template line. Adding "Office" again matches
  // office regardless of case and writes nothing.
  ASSERT_EQ(run({"config", "templates", mac, "--add", "ALL"}).code, 0);
  result again = run({"config", "templates", mac, "--add", "Office"});
  EXPECT_EQ(again.json["written"], false);
  EXPECT_EQ(test::readFile(config(1)),
            utf16File(u"video=1024x768\r\ntemplate office\r\ntemplate all\r\nconnection farm\r\n"
                      u"user=kassa\r\n"));
  result removed = run({"config", "templates", mac, "--remove", "OFFICE"});
  EXPECT_EQ(removed.json["templates"], nlohmann::json::array({"all"}));
  EXPECT_EQ(test::readFile(config(1)),
            utf16File(u"video=1024x768\r\ntemplate all\r\nconnection farm\r\nuser=kassa\r\n"));
  // Removing a template that is no longer listed is a refusal (1); an unknown flag is a usage
  // error (2).
  EXPECT_EQ(run({"config", "templates", mac, "--remove", "office"}).code, 1);
  std::ostringstream out, err;
  EXPECT_EQ(runZvctl({"config", "templates", mac, "--drop", "all"}, out, err), 2);
}

// A copy writes the source's configuration to the target, never over a configuration
// without --force, never from an empty or damaged one.
TEST_F(ZvctlConfigEdits, Copy) {
  const std::string one = "00:1A:2B:3C:4D:01", two = "00:1A:2B:3C:4D:02",
                    three = "00:1A:2B:3C:4D:03";
  // Terminal 03 has no config, so it cannot be a source. A damaged source and a copy onto itself
  // are refused too, and none of these creates 03's file.
  result empty = run({"config", "copy", three, one});
  EXPECT_EQ(empty.code, 1);
  EXPECT_EQ(empty.json["error"],
            "Конфигурационный файл для выбранного терминала не создан. Невозможно копировать "
            "конфигурацию в другой терминал.");
  EXPECT_EQ(run({"config", "copy", two, three}).json["error"], "Failed to load line: к=2");
  EXPECT_EQ(run({"config", "copy", one, one}).code, 1);
  EXPECT_FALSE(test::exists(config(3)));

  result copied = run({"config", "copy", one, three});
  ASSERT_EQ(copied.code, 0) << copied.json;
  EXPECT_EQ(copied.json["replaced"], false);
  // The copy is byte for byte. replaced is false because 03 had no config.
  EXPECT_EQ(test::readFile(config(3)), utf16File(firstConfig));

  const std::string damaged = test::readFile(config(2));
  // Terminal 02's damaged file still counts as an existing configuration and needs --force.
  result refused = run({"config", "copy", three, two});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.json["error"],
            "The terminal 00:1A:2B:3C:4D:02 already has a configuration; --force replaces it.");
  EXPECT_EQ(test::readFile(config(2)), damaged);
  result forced = run({"config", "copy", three, two, "--force"});
  ASSERT_EQ(forced.code, 0) << forced.json;
  EXPECT_EQ(forced.json["replaced"], true);
  EXPECT_EQ(test::readFile(config(2)), utf16File(firstConfig));
}

// The text panel's test and save: the text is parsed as the terminal's file would be,
// a text that does not load is never written, a saved text is the file byte for byte
// and clears the set-aside copy. The temporary copy goes away.
TEST_F(ZvctlConfigEdits, Text) {
  const std::string three = "00:1A:2B:3C:4D:03", two = "00:1A:2B:3C:4D:02";
  std::string tmp = dir / "tmp";
  std::filesystem::create_directories(tmp);
  // Text mode's temporary copy goes to this directory, which must be empty when the test ends.
  setenv("TMPDIR", tmp.c_str(), 1);
  struct testCase {
    std::string text;  // UTF-8, the file given to --test
    int code;
    std::string error;  // or the message
    std::string reason;
  };
  // An incompatible text (bpp=32 for 6.1.10) still exits 0 with a message, so --save writes it.
  // Texts that fail to load, or name a missing template or connection, give brokenText with the
  // load error as the reason.
  const testCase cases[] = {
      {"bpp=24\r\nconnection \r\n", 0, "Конфигурационный файл успешно проверен.", ""},
      {"bpp=32\n", 0, "Конфигурационный файл несовместим с указанной версией Zelvar.", ""},
      {"ok=1\nключ=1\n", 1, brokenText, "Failed to load line: ключ=1"},
      {"template nothere\n", 1, brokenText, "Template not found: nothere"},
      {"connection nothere\n", 1, brokenText, "Connection not found: nothere"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.text);
    test::writeFile(dir / "text.txt", c.text);
    for (const char* mode : {"--test", "--save"}) {
      result r = run({"config", "text", three, mode, dir / "text.txt"});
      EXPECT_EQ(r.code, c.code) << r.json;
      EXPECT_EQ(r.json[c.code ? "error" : "message"], c.error);
      if (c.code) {
        EXPECT_EQ(r.json["reason"], c.reason);
      }
      bool written = mode == std::string("--save") && c.code == 0;
      EXPECT_EQ(test::exists(config(3)), written);
      // Removed after each mode, so --test always starts with no file.
      std::filesystem::remove(config(3));
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp));

  // A damaged file and its set-aside copy are replaced by a text that loads, given in
  // UTF-16 with its mark.
  test::writeFile(config(2) + ".broken", "# reason\r\n\r\nok=1\r\n");
  const std::string damaged = test::readFile(config(2));
  const std::u16string text =
      u"name=Пётр\r\npath=C:\\dir\\#\r\ntemplate office\r\nconnection farm\r\n";
  // A UTF-16 text with a bad key is refused and leaves both the damaged file and its .broken copy
  // as they were.
  test::writeFile(dir / "text.txt", utf16File(u"ключ=1\r\n"));
  EXPECT_EQ(run({"config", "text", two, "--save", dir / "text.txt"}).code, 1);
  EXPECT_EQ(test::readFile(config(2)), damaged);
  test::writeFile(dir / "text.txt", utf16File(text));
  // The saved file equals the given UTF-16 bytes, and the .broken copy is deleted, as
  // removedBroken reports.
  result saved = run({"config", "text", two, "--save", dir / "text.txt"});
  ASSERT_EQ(saved.code, 0) << saved.json;
  EXPECT_EQ(saved.json["removedBroken"], true);
  EXPECT_EQ(test::readFile(config(2)), utf16File(text));
  EXPECT_FALSE(test::exists(config(2) + ".broken"));
  result show = run({"config", "show", two});
  EXPECT_EQ(show.json["general"],
            nlohmann::json::parse(R"([["name","Пётр"],["path","C:\\dir\\"]])"));

  // Longer than the panel holds: refused, not cut.
  test::writeFile(dir / "text.txt", "k=" + std::string(16382, 'v'));
  result tooLong = run({"config", "text", two, "--save", dir / "text.txt"});
  EXPECT_EQ(tooLong.code, 1);
  EXPECT_EQ(test::readFile(config(2)), utf16File(text));
  EXPECT_EQ(run({"config", "text", two, "--test", dir / "none.txt"}).json["error"],
            "Failed to open file.");
  std::ostringstream out, err;
  // An unknown mode is a usage error (2).
  EXPECT_EQ(runZvctl({"config", "text", two, "--check", dir / "text.txt"}, out, err), 2);
  // Unset so later tests in this process use the default temporary directory.
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// `terminal set`: each refusal prints the window's or the panel's message and writes
// nothing (the checks come before any write); accepted calls store the files, a new
// host rewrites option 12, and an address off the server's networks needs --force.
TEST_F(ZvctlInstallation, TerminalSet) {
  std::string a = dir / "data/Terminals/00.1A.2B.3C.4D.01/";
  std::string b = dir / "data/Terminals/00.1A.2B.3C.4D.02/";
  // Terminal 01 gets option 12 so the host change can be seen rewriting it.
  test::writeFile(a + "012.str", "reception");
  const char* mac = "00:1A:2B:3C:4D:02";
  struct row {
    std::vector<std::string> options;
    std::string error;
  };
  const row refused[] = {
      {{"--ip", "10.0.0.21"}, "Найден терминал с совпадающим IP."},
      {{"--ip", "255.255.255.255"}, "Указан неверный IP."},
      {{"--ip", "300.1.1.1"}, "Указан неверный IP."},
      {{"--ip", "10.9.9.9"},
       "Указанный IP не соответствует ни одному интерфейсу на этом сервере. Сохранить все равно?"},
      {{"--ip", "127.0.0.5", "--host", "two words"}, "Неверный формат поля Host."},
      {{"--ip", "127.0.0.5", "--host", "a-name-of-17-char"}, "Неверный формат поля Host."},
      {{"--ip", "127.0.0.5", "--comment", std::string(64, 'x')}, "Неверный формат поля Comment."},
      {{"--ip", "127.0.0.5", "--boot-type", "pxe"},
       "Unknown boot type: pxe (tftp, http or default)."},
  };
  for (const row& f : refused) {
    std::vector<std::string> args{"terminal", "set", mac};
    args.insert(args.end(), f.options.begin(), f.options.end());
    result x = run(args);
    EXPECT_EQ(x.code, 1) << f.error;
    EXPECT_EQ(x.json["error"], f.error);
    // No "ip" file appears for any refusal, showing all checks run before any write.
    EXPECT_FALSE(test::exists(b + "ip")) << f.error;
  }

  EXPECT_EQ(run({"terminal", "set", mac, "--ip", "127.0.0.5", "--comment", "Склад"}).code, 0);
  EXPECT_EQ(test::readFile(b + "ip"), "127.0.0.5");
  EXPECT_EQ(test::readFile(b + "comment"), "\xFF\xFE" + test::utf16le(u"Склад"));
  result forced = run({"terminal", "set", mac, "--force", "--ip", "10.9.9.9"});
  EXPECT_EQ(forced.code, 0) << forced.json;
  EXPECT_EQ(test::readFile(b + "ip"), "10.9.9.9");

  // The host follows into option 12; the boot type is written and cleared.
  result host =
      run({"terminal", "set", "00:1A:2B:3C:4D:01", "--host", "till-1", "--boot-type", "tftp"});
  ASSERT_EQ(host.code, 0) << host.json;
  EXPECT_EQ(host.json["terminal"]["host"], "till-1");
  EXPECT_EQ(test::readFile(a + "host"), "till-1");
  EXPECT_EQ(test::readFile(a + "012.str"), "till-1");
  // The boot type is stored in uppercase. Option 042 is untouched by host and boot changes.
  EXPECT_EQ(test::readFile(a + "boot_type"), "TFTP");
  EXPECT_EQ(test::readFile(a + "042.ip"), "10.9.9.9");
  // "default" removes the boot_type file and an empty --ip removes the ip file.
  EXPECT_EQ(
      run({"terminal", "set", "00:1A:2B:3C:4D:01", "--boot-type", "default", "--ip", ""}).code, 0);
  EXPECT_FALSE(test::exists(a + "boot_type"));
  EXPECT_FALSE(test::exists(a + "ip"));

  std::ostringstream out, err;
  EXPECT_EQ(runZvctl({"terminal", "set", mac}, out, err), 2);
  // set with no options, or with --version, is a usage error (2), although add accepts --version.
  EXPECT_EQ(runZvctl({"terminal", "set", mac, "--version", "6.2.63"}, out, err), 2);
  EXPECT_TRUE(out.str().empty());
}

// `config screens` prints both monitors as the file holds them and replaces them through
// the panels' limits: a refused layout names the limit and writes nothing.
TEST_F(ZvctlConfigEdits, ScreensShownAndReplaced) {
  const std::string mac = "00:1A:2B:3C:4D:01";
  result shown = run({"config", "screens", mac});
  ASSERT_EQ(shown.code, 0) << shown.json;
  // Type 1 with only the first monitor in use; it becomes 2 once the second monitor gets screens.
  EXPECT_EQ(shown.json["workplaceType"], 1);
  EXPECT_EQ(shown.json["first"].dump(),
            R"([{"connections":[{"name":"farm","options":[["user","kassa"]]}],"hidden":false}])");
  EXPECT_EQ(shown.json["second"].dump(), "[]");

  const std::string layout = dir / "layout.json";
  const std::string before = test::readFile(config(1));
  struct refusal {
    const char* json;
    const char* error;
  } refusals[] = {
      {R"({"first":[{},{},{},{},{}]})", "Добавить более 4 экранов невозможно."},
      {R"({"first":[{"hidden":true,"connections":[{"name":"farm"},{"name":"farm"}]}]})",
       "Скрытый экран может содержать не более 1 соединения"},
      {R"({"first":[],"second":[{"connections":[{"name":"nowhere"}]}]})",
       "Connection not found: nowhere"},
      {R"({"first":[{"connections":[{"name":"farm","options":[["x"]]}]}]})",
       "An option must be a pair of strings."},
      {R"({"second":[]})", "The layout must be an object with \"first\" and \"second\"."},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.json);
    test::writeFile(layout, r.json);
    result refused = run({"config", "screens", mac, "--set", layout});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.json["error"], r.error);
    EXPECT_EQ(test::readFile(config(1)), before);
  }

  // A first screen with no connections is written as "connection ", the hidden screen as "next
  // screen hidden", and second-monitor screens start with "M2_next screen". The general rows and
  // template line stay, while the old connection and its option are replaced.
  test::writeFile(layout, R"({"first":[{"connections":[]},{"hidden":true,"connections":[
      {"name":"farm","options":[["autostart_delay","5"]]}]}],
      "second":[{"connections":[{"name":"farm"}]}]})");
  result set = run({"config", "screens", mac, "--set", layout});
  ASSERT_EQ(set.code, 0) << set.json;
  EXPECT_EQ(set.json["workplaceType"], 2);
  EXPECT_EQ(test::readFile(config(1)),
            utf16File(u"video=1024x768\r\ntemplate office\r\nconnection \r\nnext screen hidden\r\n"
                      u"connection farm\r\nautostart_delay=5\r\nM2_next screen\r\n"
                      u"connection farm\r\n"));
  // Reading the layout back gives the same second monitor that --set reported.
  EXPECT_EQ(run({"config", "screens", mac}).json["second"], set.json["second"]);
}

}  // namespace
}  // namespace zv
