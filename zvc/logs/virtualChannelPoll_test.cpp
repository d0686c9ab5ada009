#include "zvc/logs/virtualChannelPoll.h"

#include "common/installPaths.h"
#include "platform/files.h"
#include "platform/textConv.h"
#include "testsupport/testSupport.h"
#include "tools/vchannelPeer.h"
#include "zvc/logs/logDispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <thread>

namespace zv {
namespace {

using bytes = std::vector<uint8_t>;

const macAddress mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
const macAddress otherMac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}};

helloFields terminalFields(std::string version) {
  helloFields fields;
  fields.version = std::move(version);
  fields.host = "ws-7";
  fields.mac = mac;
  return fields;
}

bytes of(std::string_view text) {
  return bytes(text.begin(), text.end());
}

// A channel that plays back a list of messages; when they run out every read times
// out at once (or, `endless`, gives the last message again).
class playback final : public virtualChannel {
 public:
  explicit playback(std::vector<bytes> reads, bool endless = false)
      : reads_(reads.begin(), reads.end()), endless_(endless) {}
  bool write(std::span<const uint8_t> m) override {
    writes.emplace_back(m.begin(), m.end());
    return !closed;
  }
  channelRead read(bytes& m, int) override {
    if (closed) return channelRead::failed;
    if (reads_.empty()) return channelRead::timeout;
    // Even an endless talker takes a little time per message, as a real one does.
    if (endless_) std::this_thread::sleep_for(std::chrono::microseconds(200));
    m = reads_.front();
    if (!endless_ || reads_.size() > 1) reads_.pop_front();
    return channelRead::message;
  }
  void close() override { closed = true; }
  std::vector<bytes> writes;
  bool closed = false;

 private:
  std::deque<bytes> reads_;
  bool endless_;
};

// An installation with a register, the hooks of a console, and a signing key.
class ChannelPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    setInstallationPaths(derivePaths(dir / "prog", dir / "data"));
    makeDirectories(paths().terminalsDir);
    makeDirectories(paths().logsDir);
    diagnostics.emplace();
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    makeDirectories(dir / "tmp");
    ::setenv(virtualChannelVariable, channelName.c_str(), 1);
  }
  void TearDown() override {
    diagnostics.reset();
    ::unsetenv(virtualChannelVariable);
    if (oldTmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    resetInstallationPaths();
  }

  virtualChannelHooks hooks() {
    return virtualChannelHooks{
        .open = {},
        .key = key.publicKey(),
        .findOrCreateTerminal =
            [this](const macAddress& m) {
              terminal* t = terminals.findByMac(m);
              return t ? t
                       : registerNewTerminal(terminals, std::make_unique<terminal>(m, libraries),
                                             {});
            },
        .terminalLog =
            [this](const macAddress& m, std::string_view line) {
              EXPECT_EQ(m, mac);
              logLines.emplace_back(line);
            },
        .askImport = [this](const std::string& text) { return questionHook(text); },
        .mayChangeConfiguration =
            [this](const macAddress& m) {
              EXPECT_EQ(m, mac);
              return mayChange;
            },
        .refreshTerminal = [this](terminal& t) { refreshed.push_back(&t); },
    };
  }
  virtualChannelPoller poller() { return virtualChannelPoller(libraries, hooks(), limits); }

  terminal& registered(std::initializer_list<std::pair<const char*, const char16_t*>> options) {
    auto t = std::make_unique<terminal>(mac, libraries);
    for (const auto& [k, v] : options) t->config.generalOptions().set(k, v);
    EXPECT_TRUE(saveTerminal(*t, false));
    return *terminals.addTerminal(std::move(t));
  }
  std::string configPath(const macAddress& m) const {
    return paths().terminalsDir + m.directoryName() + "/config.zvc";
  }
  // The configuration file as text, after checking its byte-order mark.
  std::u16string configText(const macAddress& m) const {
    const std::string raw = test::readFile(configPath(m));
    if (!raw.starts_with("\xFF\xFE")) return {};
    std::u16string text;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
      text.push_back(char16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
    return text;
  }
  int occurrences(std::string_view fragment) const {
    const std::string text = diagnostics->text();
    int n = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + 1))
      ++n;
    return n;
  }

  test::tempDir dir;
  std::optional<test::logCapture> diagnostics;  // made after the paths, which move the log
  const std::string channelName = "@zvtest/vc/" + std::to_string(::getpid());
  signingKey key = signingKey::generate();
  configLibraries libraries;
  terminalRegister terminals{libraries};
  virtualChannelLimits limits{.readMs = 1000, .budget = std::chrono::milliseconds(5000)};
  std::vector<std::string> logLines, questions;
  std::vector<terminal*> refreshed;
  bool answerOk = true;
  bool mayChange = true;
  std::function<bool(const std::string&)> questionHook = [this](const std::string& text) {
    questions.push_back(text);
    return answerOk;
  };

 private:
  std::string oldTmp_;
};

// A whole session over the test socket: the terminal names itself, its settings are
// offered and, after OK, merged into its configuration file, and its log lands in its
// log behind the prefix; the staging copy is gone afterwards. The same settings at the
// next poll are not offered again.
TEST_F(ChannelPoll, WholeSessionOverTheSocket) {
  terminal& t = registered({{"keyboard", u"us"}, {"language", u"en"}});
  const helloFields fields = terminalFields("5.4.80");
  vchannelPeer peer(channelName,
                    terminalScript(fields, &key, {"language=ru\r\n", "screen_resolution=1024x768"},
                                   {"boot done\n", "net up\n"}));
  ASSERT_TRUE(peer.listening()) << peer.error();
  peer.start();

  virtualChannelPoller p = poller();
  p.poll();

  EXPECT_EQ(peer.identityRequests(), 1);
  EXPECT_EQ(peer.logRequests(), 1);
  ASSERT_TRUE(p.identity());
  EXPECT_EQ(*p.identity(), (channelIdentity{mac, "5.4.80"}));
  EXPECT_EQ(logLines, (std::vector<std::string>{"[ZVVCL] boot done\n", "[ZVVCL] net up\n"}));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            "Вы загрузили терминал с маком 00:1A:2B:3C:4D:5E после работы мастера настройки "
            "терминала. Терминал загрузился с такими настройками:\nlanguage=ru\r\n"
            "screen_resolution=1024x768\nСохранить эти настройки в конфигурационный файл "
            "терминала?");
  EXPECT_TRUE(
      configText(mac).starts_with(u"keyboard=us\r\nlanguage=ru\r\nscreen_resolution=1024x768\r\n"))
      << toUtf8(configText(mac));
  EXPECT_EQ(refreshed, std::vector<terminal*>{&t});
  EXPECT_EQ(diagnostics->text(), "");
  EXPECT_EQ(listDirectory(dir / "tmp")->size(), 0u);

  // The next poll brings the same settings again: they are not asked about twice.
  p.poll();
  EXPECT_EQ(peer.identityRequests(), 2);
  EXPECT_EQ(questions.size(), 1u);
}

// What counts as the identity: 0x0A and a valid MAC in a message of more than 6
// bytes; the version runs to "#", a zero or 15 characters and shows only printable
// ASCII. Refused MACs are said (a few per poll) and reading goes on.
TEST_F(ChannelPoll, IdentityMessages) {
  auto identity = [&](std::string_view version) {
    bytes m = identityMessage(mac, version);
    m.pop_back();  // without its "#"
    return m;
  };
  const bytes shortOne = identity("");
  const bytes zeroMac = of(std::string_view("\n\0\0\0\0\0\0", 7));
  const bytes allFF =
      of("\x0A\xFF\xFF\xFF\xFF\xFF\xFF"
         "6.2.63");
  struct {
    const char* what;
    std::vector<bytes> reads;
    std::optional<std::string> version;
    int refusals;
  } cases[] = {
      {"newline and six zero bytes", {zeroMac}, std::nullopt, 1},
      {"MAC all FF", {allFF}, std::nullopt, 1},
      {"refused, then a good one", {zeroMac, identity("6.2.63#")}, "6.2.63", 1},
      {"many refused: three lines", {zeroMac, zeroMac, zeroMac, zeroMac, zeroMac}, std::nullopt, 3},
      {"six bytes are too few", {bytes(shortOne.begin(), shortOne.begin() + 6)}, std::nullopt, 0},
      {"another first byte",
       {of("\x0B\x00\x1A\x2B\x3C\x4D\x5E"
           "6.2.63")},
       std::nullopt,
       0},
      {"no version", {identity("")}, "", 0},
      {"version to #", {identity("6.2.63#junk")}, "6.2.63", 0},
      {"version to a zero", {identity(std::string_view("5.4.80\0x", 8))}, "5.4.80", 0},
      {"version of 15 at most", {identity("0123456789abcdefghij")}, "0123456789abcde", 0},
      {"control bytes shown as ?", {identity("5.4\x01\xC3")}, "5.4??", 0},
  };
  for (const auto& c : cases) {
    diagnostics->clear();
    virtualChannelPoller p = poller();
    playback channel(c.reads);
    p.poll(channel);
    EXPECT_EQ(channel.writes.front(), (bytes{0x09, 0, 0, 0})) << c.what;
    EXPECT_TRUE(channel.closed) << c.what;
    EXPECT_EQ(p.identity() ? std::optional(p.identity()->version) : std::nullopt, c.version)
        << c.what;
    EXPECT_EQ(occurrences("No correct MAC found."), c.refusals) << c.what;
    if (&c == &cases[0]) {
      EXPECT_NE(diagnostics->text().find(
                    "-- ERROR -- Received incorrect REQUEST message: \\x0A\\x00\\x00\\x00\\x00\\x00"
                    "\\x00. No correct MAC found.\n"),
                std::string::npos);
    }
  }
}

// The log step across the polls of one run, against real peers: older versions are
// never asked, a version text that is no version number is said once per run, "no log"
// keeps the step, and a wrong answer turns it off for good.
TEST_F(ChannelPoll, LogStepAcrossPolls) {
  struct {
    const char* version;
    uint8_t answer;
    int logRequests;  // after two polls
    int wrongVersionLines;
    int failedLines;
    bool stillOn;
  } cases[] = {
      {"5.4.79", 0xEB, 0, 0, 0, true}, {"beta", 0xEB, 0, 1, 0, true},
      {"5.4.80", 0x00, 2, 0, 0, true}, {"5.4.80", 0x01, 1, 0, 1, false},
      {"5.5.1", 0xEB, 2, 0, 0, true},
  };
  for (const auto& c : cases) {
    diagnostics->clear();
    logLines.clear();
    const helloFields fields = terminalFields(c.version);
    vchannelScript script = terminalScript(fields, &key, {}, {"line"});
    script.logAnswer = c.answer;
    vchannelPeer peer(channelName, script);
    ASSERT_TRUE(peer.listening()) << peer.error();
    peer.start();
    virtualChannelPoller p = poller();
    p.poll();
    p.poll();
    EXPECT_EQ(peer.identityRequests(), 2) << c.version;
    EXPECT_EQ(peer.logRequests(), c.logRequests) << c.version << " " << int(c.answer);
    EXPECT_EQ(occurrences("Wrong version from 00:1A:2B:3C:4D:5E."), c.wrongVersionLines)
        << c.version;
    EXPECT_EQ(occurrences("Failed to read log over virtual channel, line "), c.failedLines)
        << c.version;
    EXPECT_EQ(p.logStepOn(), c.stillOn) << c.version;
    EXPECT_EQ(logLines.size(), c.answer == 0xEB ? std::size_t(c.logRequests) : 0u) << c.version;
    EXPECT_TRUE(questions.empty());
  }
}

// The log behind a hello that fails its check is still the terminal's (the identity
// named it); a log that breaks off is said; the terminal is registered when new.
TEST_F(ChannelPoll, LogHelloAndBreaks) {
  const helloFields fields = terminalFields("5.4.80");
  const signingKey stranger = signingKey::generate();
  const vchannelScript script = terminalScript(fields, &stranger, {}, {"a", "b"});
  const bytes id = script.identity[0], end{0x0B, 0};
  const bytes hello = script.hello;

  virtualChannelPoller p = poller();
  playback signedByAnother({id, end, {0xEB}, hello, of("a"), of("b"), {0}});
  p.poll(signedByAnother);
  EXPECT_EQ(signedByAnother.writes, (std::vector<bytes>{{0x09, 0, 0, 0}, {0xBE}}));
  EXPECT_EQ(occurrences("readZV5Hello failed in line "), 1);
  EXPECT_EQ(logLines, (std::vector<std::string>{"[ZVVCL] a", "[ZVVCL] b"}));
  EXPECT_TRUE(terminals.findByMac(mac));
  EXPECT_TRUE(test::exists(paths().terminalsDir + mac.directoryName()));

  logLines.clear();
  playback cut({id, end, {0xEB}, of("short"), of("a")});
  p.poll(cut);
  EXPECT_EQ(occurrences("readZV5Hello failed in line "), 2);
  EXPECT_EQ(occurrences("Failed to read log over virtual channel, line "), 1);
  EXPECT_EQ(logLines, std::vector<std::string>{"[ZVVCL] a"});
  EXPECT_TRUE(p.logStepOn());
}

// What the answer to the question does with the configuration: OK imports, Cancel
// and a shown terminal that may not be left do nothing, settings that do not load are
// reported and write nothing, too many settings are never asked about.
TEST_F(ChannelPoll, SettingsImport) {
  const bytes id = identityMessage(mac, "6.2.63"), end{0x0B, 0};
  struct {
    const char* what;
    std::vector<std::string> pieces;
    bool ok;
    bool mayLeave;
    bool asked;
    bool written;
    const char* line;
  } cases[] = {
      {"OK", {"language=ru\r\n"}, true, true, true, true, nullptr},
      {"Cancel", {"language=ru\r\n"}, false, true, true, false, nullptr},
      {"shown and kept", {"language=ru\r\n"}, true, false, true, false, nullptr},
      {"does not load", {"template nosuch\r\n"}, true, true, true, false, "do not load"},
      {"too long",
       {std::string(40, 'x'), std::string(30, 'y')},
       true,
       true,
       false,
       false,
       "more than 64 characters"},
      {"only zero bytes", {std::string(1, '\0')}, true, true, false, false, nullptr},
  };
  limits.settingsLimit = 64;
  // The question's nested loop fires the timer again: that poll does not happen.
  virtualChannelPoller* asking = nullptr;
  playback meanwhile({id, of("language=de"), end});
  auto ask = std::move(questionHook);
  questionHook = [&](const std::string& text) {
    if (asking) asking->poll(meanwhile);
    return ask(text);
  };
  for (const auto& c : cases) {
    diagnostics->clear();
    questions.clear();
    answerOk = c.ok;
    mayChange = c.mayLeave;
    std::vector<bytes> reads{id};
    for (const std::string& piece : c.pieces) reads.push_back(of(piece));
    reads.push_back(end);
    virtualChannelPoller p = poller();
    asking = &p;
    playback channel(reads);
    p.poll(channel);
    EXPECT_EQ(questions.size(), c.asked ? 1u : 0u) << c.what;
    EXPECT_TRUE(meanwhile.writes.empty()) << c.what;
    EXPECT_EQ(test::exists(configPath(mac)), c.written) << c.what;
    EXPECT_EQ(terminals.findByMac(mac) != nullptr, c.written) << c.what;
    if (c.line) {
      EXPECT_TRUE(diagnostics->contains(c.line)) << c.what << ": " << diagnostics->text();
    }
    if (c.written) {
      EXPECT_EQ(configText(mac).substr(0, 13), u"language=ru\r\n");
    }
    EXPECT_EQ(listDirectory(dir / "tmp")->size(), 0u) << c.what;
    if (terminal* t = terminals.findByMac(mac)) {
      terminals.remove(t);
      removeTree(paths().terminalsDir + mac.directoryName());
    }
  }
}

// A terminal that never stops talking holds the console no longer than the poll's
// allowance, and its settings are neither kept nor offered.
TEST_F(ChannelPoll, EndlessTerminalIsCut) {
  limits.budget = std::chrono::milliseconds(200);
  const bytes id = identityMessage(mac, "5.4.80");
  for (const std::vector<bytes>& reads :
       {std::vector<bytes>{id, of("x=1")}, std::vector<bytes>{id, {0x0B, 0}, {0xEB}, of("line")}}) {
    diagnostics->clear();
    virtualChannelPoller p = poller();
    playback channel(reads, true);
    const auto start = std::chrono::steady_clock::now();
    p.poll(channel);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(diagnostics->contains("dropped: no end within 200 ms") ||
                diagnostics->contains("cut after 200 ms"))
        << diagnostics->text();
  }
  EXPECT_GT(logLines.size(), 0u);
}

}  // namespace
}  // namespace zv
