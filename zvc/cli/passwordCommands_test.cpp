#include "testsupport/testSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace zv {
namespace {

// An independent implementation of the stored files in the shell and the openssl
// command line. It reads two lines from standard input (the passwords never appear on a
// command line): the password of the key (the built-in "Rk8vTq2mWc5YpLx" or a master
// password) and a terminal's password. It writes into the directory $1 the terminal
// password's digest ("digest") and, by $2: "encrypt T FILE" the file of key type T for
// that digest and the key check file ("check"); "decrypt FILE" the plain text of FILE's
// last 48 bytes ("plain"). The key and IV it hands to `openssl enc` are test values.
constexpr const char* opensslScript = R"(set -e
cd "$1"
IFS= read -r keypass
IFS= read -r termpass
material() { head -c 16 > p; openssl dgst -md5 -binary < p > h
  { cat h; printf '\007'; cat p; } | openssl dgst -md5 -binary; }
printf '%s' "$keypass" | material > m
printf '%s' "$termpass" | material | od -An -tx1 | tr -d ' \n' > digest
printf '\023\132\153\057\330\161\116\234' > s
: > prev; : > all
for i in 1 2 3; do
  cat prev m s > x
  for j in 1 2 3 4 5; do openssl dgst -sha1 -binary < x > y; mv y x; done
  mv x prev; cat prev >> all
done
K=$(head -c 32 all | od -An -tx1 | tr -d ' \n')
IV=$(tail -c +33 all | head -c 16 | od -An -tx1 | tr -d ' \n')
if [ "$2" = encrypt ]; then
  { printf '%s' "$3"; openssl enc -aes-256-cbc -K "$K" -iv "$IV" < digest; } > "$4"
  printf 'Amber lanterns glow over the quiet harbors' | openssl enc -aes-256-cbc -K "$K" -iv "$IV" > check
else
  tail -c 48 "$3" | openssl enc -d -aes-256-cbc -K "$K" -iv "$IV" > plain
fi
)";

// An installation in a temporary directory and the real zvctl, run with its standard
// input written through a pipe.
class ZvctlPasswords : public ::testing::Test {
 protected:
  void SetUp() override {
    previousPipe = ::signal(SIGPIPE, SIG_IGN);  // a command may end before reading
    test::writeFile(dir / "hklm.conf", "[Software\\Zelvar]\nPrograms = sz:" + dir / "prog" +
                                           "\nData = sz:" + dir / "data" + "\n");
    test::writeFile(dir / "openssl.sh", opensslScript);
  }
  void TearDown() override { ::signal(SIGPIPE, previousPipe); }

  struct result {
    int code = -1;
    std::string text;
    nlohmann::json json;
  };
  result zvctl(const std::string& args, std::string_view input) {
    const std::string command = "ZELVAR_HKLM=" + dir / "hklm.conf" +
                                " ZELVAR_HKCU=" + dir / "hkcu.conf" + " " + ZV_ZVCTL + " " + args +
                                " > " + dir / "out" + " 2>/dev/null";
    return {status(command, input), test::readFile(dir / "out"),
            nlohmann::json::parse(test::readFile(dir / "out"), nullptr, false)};
  }
  // Runs the independent implementation with the two passwords on its input.
  void openssl(const std::string& args, const std::string& keyPassword,
               const std::string& terminalPassword) {
    const std::string command = "sh " + dir / "openssl.sh" + " " + dir / "work" + " " + args;
    ASSERT_TRUE(makeWork());
    ASSERT_EQ(status(command, keyPassword + "\n" + terminalPassword + "\n"), 0) << args;
  }
  static int status(const std::string& command, std::string_view input) {
    FILE* pipe = ::popen(command.c_str(), "w");
    if (!pipe) return -1;
    std::fwrite(input.data(), 1, input.size(), pipe);
    int raw = ::pclose(pipe);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  bool makeWork() { return ::mkdir((dir / "work").c_str(), 0700) == 0 || errno == EEXIST; }
  std::string keys() const { return dir / "data/Keys/"; }

  test::tempDir dir;
  void (*previousPipe)(int) = nullptr;
};

// Files the openssl command line made are read by `password check`, under the built-in
// key and under a master password; files `password set` wrote decrypt with the openssl
// command line to the digest it computes, and the digest `zvctl digest` prints is its.
TEST_F(ZvctlPasswords, FilesAgreeWithTheOpensslCommandLine) {
  const std::string first = keys() + "00.1A.2B.3C.4D.01.zvrcpassword";
  openssl("encrypt 0 " + dir / "work/first", "Rk8vTq2mWc5YpLx", "terminal-one");
  test::writeFile(first, test::readFile(dir / "work/first"));
  result checked = zvctl("password check 00:1A:2B:3C:4D:01", "");
  EXPECT_EQ(checked.code, 0) << checked.text;
  EXPECT_EQ(checked.json["key"], "builtin");
  result digest = zvctl("digest", "terminal-one\n");
  EXPECT_EQ(digest.json["digest"], test::readFile(dir / "work/digest"));
  EXPECT_EQ(checked.text.find(test::readFile(dir / "work/digest")), std::string::npos);

  // Under a master password, with its key check file: the master password comes on
  // standard input; a wrong one is refused.
  const std::string second = keys() + "00.1A.2B.3C.4D.02.zvrcpassword";
  openssl("encrypt 1 " + dir / "work/second", "master-of-keys", "terminal-two");
  test::writeFile(second, test::readFile(dir / "work/second"));
  test::writeFile(keys() + "zvrc_key.zvc", test::readFile(dir / "work/check"));
  EXPECT_EQ(zvctl("password check 00:1A:2B:3C:4D:02", "master-of-keys\n").code, 0);
  result wrong = zvctl("password check 00:1A:2B:3C:4D:02", "master-of-lock\n");
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.json["error"], "Введен неправильный пароль шифрования паролей.");
  EXPECT_EQ(zvctl("password master --verify", "master-of-keys\n").code, 0);
  result verified = zvctl("password master --verify", "master-of-lock\n");
  EXPECT_EQ(verified.code, 1);
  EXPECT_EQ(verified.json["result"], 0);

  // Written by zvctl, read by openssl: the built-in key, then the master key.
  const std::string third = keys() + "00.1A.2B.3C.4D.03.zvrcpassword";
  result set = zvctl("password set 00:1A:2B:3C:4D:03", "terminal-three\n");
  ASSERT_EQ(set.code, 0) << set.text;
  EXPECT_EQ(test::readFile(third).substr(0, 1), "0");
  EXPECT_EQ(test::readFile(third).size(), 49u);
  openssl("decrypt " + third, "Rk8vTq2mWc5YpLx", "terminal-three");
  EXPECT_EQ(test::readFile(dir / "work/plain"), test::readFile(dir / "work/digest"));

  test::writeFile(dir / "hkcu.conf",
                  "[Software\\Zelvar\\ZVCenter]\nZVRC_savePasswords = dword:0\n"
                  "ZVRC_saveType = dword:1\n");
  set = zvctl("password set 00.1A.2B.3C.4D.03", "terminal-three\nmaster-of-keys\n");
  ASSERT_EQ(set.code, 0) << set.text;
  EXPECT_EQ(set.json["key"], "master");
  EXPECT_EQ(test::readFile(third).substr(0, 1), "1");
  openssl("decrypt " + third, "master-of-keys", "terminal-three");
  EXPECT_EQ(test::readFile(dir / "work/plain"), test::readFile(dir / "work/digest"));
  struct stat info {};
  ASSERT_EQ(::stat(third.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// What the commands refuse, each with its error and nothing written: passwords on the
// command line, input that is no password, addresses that are no terminal's, files
// that are unusable, a master password replaced without --force.
TEST_F(ZvctlPasswords, RefusalsLeaveTheFilesAlone) {
  test::writeFile(keys() + "00.1A.2B.3C.4D.09.zvrcpassword", std::string(50, '0'));
  struct row {
    const char* args;
    const char* input;
    int code;
    const char* error;  // a part of it
  };
  const row rows[] = {
      {"password set 00:1A:2B:3C:4D:05 pw-alpha", "", 2, nullptr},
      {"password set 00:1A:2B:3C:4D:05", "", 1, "expected on standard input"},
      {"password set 00:1A:2B:3C:4D:05", "\n", 1, "Не указан пароль"},
      {"password set 00:1A:2B:3C:4D:05", "pw-\xC3\xA9-alpha\n", 1, "printable ASCII"},
      {"password set 00:1A:2B:3C:4D:05", "pw-alpha\tx\n", 1, "printable ASCII"},
      {"digest", "pw-alpha\x01\n", 1, "printable ASCII"},
      {"password set CD:CD:CD:CD:CD:CD", "pw-alpha\n", 1, "Invalid MAC address"},
      {"password check 00:00:00:00:00:00", "", 1, "Invalid MAC address"},
      {"password check 00:1A:2B:3C:4D:05", "", 1, "No password is stored"},
      {"password check 00:1A:2B:3C:4D:09", "", 1, "is unusable"},
      {"password master --verify", "pw-alpha\n", 1, "не задан пароль шифрования"},
      {"password master --set", "pw-alpha\npw-alphA\n", 1, "Пароли не совпадают."},
      {"password master --set", "pw-alpha\npw-alpha\n", 0, nullptr},
      {"password master --set", "pw-beta\npw-beta\n", 1, "--force"},
      {"password master --verify", "pw-beta\n", 1, "неправильный пароль"},
      {"password master --set --force", "pw-beta\npw-beta\n", 0, nullptr},
      {"password master --verify", "pw-beta\n", 0, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args);
    result run = zvctl(r.args, r.input);
    EXPECT_EQ(run.code, r.code) << run.text;
    if (r.error) {
      EXPECT_NE(run.json.value("error", std::string()).find(r.error), std::string::npos)
          << run.text;
    }
    // No password typed ever shows in the output.
    for (const char* typed : {"pw-alpha", "pw-beta"})
      EXPECT_EQ(run.text.find(typed), std::string::npos) << run.text;
  }
  EXPECT_FALSE(test::exists(keys() + "00.1A.2B.3C.4D.05.zvrcpassword"));
  EXPECT_EQ(test::readFile(keys() + "00.1A.2B.3C.4D.09.zvrcpassword"), std::string(50, '0'));
  EXPECT_NE(test::readFile(dir / "hkcu.conf").find("ZVRC_saveType = dword:1"), std::string::npos);
}

}  // namespace
}  // namespace zv
