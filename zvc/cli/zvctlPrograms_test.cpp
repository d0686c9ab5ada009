/*
 * Runs the zvctl commands in-process through runZvctl, capturing stdout and stderr in string
 * streams, and checks the exit code together with the JSON printed on stdout. Path queries are
 * driven by writing values into the local-machine registry store, which is backed by a file in a
 * temporary directory. Config parsing is checked against UTF-16 and plain files on disk. The hello
 * test instead signs a message with a fresh key pair and runs the built program through the shell,
 * so the real argument handling and exit status are covered as well.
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

// Exit code and parsed stdout of one run; json stays null when nothing was printed, as with usage
// errors.
struct result {
  int code;
  nlohmann::json json;
};

// nlohmann::json::parse throws on stdout that is not JSON, which fails the test; stderr is
// discarded.
result run(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = runZvctl(args, out, err);
  return {code, out.str().empty() ? nlohmann::json() : nlohmann::json::parse(out.str())};
}

// `paths` reports every directory, or the installation error with exit code 1.
TEST(ZvctlPaths, ReportsDirectoriesOrError) {
  test::tempDir dir;
  // Called here and again at the end, so that neither earlier nor later tests share the paths this
  // test sets up.
  resetInstallationPaths();
  registryStore::localMachine().setPath(dir / "hklm.conf");
  result broken = run({"paths"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_EQ(broken.json["error"], "Zelvar установлена некорректно.");

  registryStore::localMachine().set("Software\\Zelvar", "Programs", regValue::string("/opt/z"));
  registryStore::localMachine().set("Software\\Zelvar", "Data", regValue::string(dir / "data"));
  result ok = run({"paths"});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.json["ok"], true);
  // Both paths keep a trailing slash: Programs "/opt/z" gives "/opt/z/Bin/skin/" and Data gives
  // "<dir>/data/Terminals/".
  EXPECT_EQ(ok.json["skin"], "/opt/z/Bin/skin/");
  EXPECT_EQ(ok.json["terminals"], dir / "data/Terminals/");
  resetInstallationPaths();
}

// `config parse` prints the pairs with continuations joined, in UTF-8.
TEST(ZvctlConfigParse, PrintsPairs) {
  test::tempDir dir;
  std::string path = dir / "config.zvc";
  test::writeFile(path, "\xFF\xFE" + test::utf16le(u"# head\r\nvideo = 1\r\npath=C:\\dir\\ \r\n"
                                                   u"  sub\r\nname  Пётр # comment\r\nflag\r\n"));
  result r = run({"config", "parse", path});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.json.dump(),
      R"({"ok":true,"pairs":[["video","1"],["path","C:\\dirsub"],["name","Пётр"],["flag",""]]})");
}

// A file that would fail to load is reported and left exactly where and as it was.
TEST(ZvctlConfigParse, FailureLeavesFileAlone) {
  test::tempDir dir;
  std::string path = dir / "config.zvc";
  // A plain UTF-8 file with no byte-order mark; the line with the Cyrillic key is the one the
  // expected error names.
  std::string bytes = "good=1\nключ=2\n";
  test::writeFile(path, bytes);
  result r = run({"config", "parse", path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.json["error"], "Failed to load line: ключ=2");
  EXPECT_EQ(test::readFile(path), bytes);
  EXPECT_FALSE(test::exists(path + ".broken"));

  result missing = run({"config", "parse", dir / "none.zvc"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.json["error"], "Failed to open file.");
}

// Unknown commands print usage and exit 2 without output on stdout.
TEST(Zvctl, UnknownCommand) {
  std::ostringstream out, err;
  EXPECT_EQ(runZvctl({"frobnicate"}, out, err), 2);
  EXPECT_TRUE(out.str().empty());
  EXPECT_NE(err.str().find("usage"), std::string::npos);
}

// The real zvctl decodes a signed hello from a file against the key it is given, and
// refuses it, exit 1 with the reason, under another key.
TEST(ZvctlHello, DecodesAFileWithTheRealProgram) {
  // sodium_init returns 0 or 1 on success and -1 on failure.
  ASSERT_GE(sodium_init(), 0);
  std::array<uint8_t, 32> publicKey{};
  std::array<uint8_t, 64> secret{};
  crypto_sign_keypair(publicKey.data(), secret.data());
  // The explicit length of 26 keeps the embedded NULs, which a const char* constructor would stop
  // at. The split literals keep "\0" from running into the "4" that follows it as the octal escape
  // "\04".
  std::string hello(
      "\x02\x07\0\0\0"
      "4.5.12\0"
      "\x02\0\0\0"
      "t\0"
      "\x00\x1A\x2B\x3C\x4D\x5E"
      "\x05\x01",
      26);
  std::array<uint8_t, 64> signature{};
  // The signature covers only the 26 leading bytes; one more byte and the 64-byte signature are
  // appended after signing.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const uint8_t*>(hello.data()),
                       hello.size(), secret.data());
  sodium_memzero(secret.data(), secret.size());
  hello += '\x07';
  hello.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  test::tempDir dir;
  test::writeFile(dir / "hello.bin", hello);
  // 32 key bytes become 64 lowercase hex characters.
  auto hex = [](const std::array<uint8_t, 32>& key) {
    std::string text;
    for (uint8_t b : key) text += formatText("%02x", b);
    return text;
  };
  // stdout goes to "out" in the temporary directory, whose path must end in a slash since names
  // are appended directly. std::system returns a wait status, so a run ended by a signal maps to
  // -1.
  auto runProgram = [&](const std::string& key, std::string& output) {
    const std::string command = std::string(ZV_ZVCTL) + " hello decode " + dir.path() +
                                "hello.bin --key " + key + " > " + dir.path() + "out";
    const int status = std::system(command.c_str());
    output = test::readFile(dir / "out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string output;
  ASSERT_EQ(runProgram(hex(publicKey), output), 0) << output;
  nlohmann::json decoded = nlohmann::json::parse(output);
  EXPECT_EQ(decoded["version"], "4.5.12");
  EXPECT_EQ(decoded["host"], "t");
  EXPECT_EQ(decoded["mac"], "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(decoded["platform"], "x86");
  EXPECT_EQ(decoded["signed"], true);
  std::array<uint8_t, 32> other{};
  std::array<uint8_t, 64> otherSecret{};
  // Only the public half of the second pair is used, checking a valid signature against the wrong
  // key.
  crypto_sign_keypair(other.data(), otherSecret.data());
  sodium_memzero(otherSecret.data(), otherSecret.size());
  ASSERT_EQ(runProgram(hex(other), output), 1) << output;
  EXPECT_NE(output.find("signature check failed"), std::string::npos) << output;
}

}  // namespace
}  // namespace zv
