/*
 * Polls the session's virtual channel for a terminal's identity, settings and log. poll opens the
 * channel; poll(channel) sends the identity request, reads the identity, then the settings and,
 * while time is left, the log, closes the channel and only then may ask about importing.
 * readSettings and readLog loop on channel.read against one shared deadline from limits_.budget,
 * while readIdentity has its own deadline of readMs. The state kept across polls is polling_
 * against re-entry, logStepOn_ and wrongVersionSaid_, which stay turned once turned, and answered_
 * per MAC.
 */
#include "zvc/logs/virtualChannelPoll.h"

#include "common/GUIConfigFile.h"
#include "common/misc3.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/textConv.h"
#include "zvc/register/versions.h"
#include "zvc/ui/messageBox.h"
#include "zvc/ui/terminalLog.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace zv {
namespace {

// The frames' fixed bytes: the request written first, the identity message's leading tag, the tag
// of the two-byte settings end, the one-byte log request, and the answer that announces a log.
constexpr uint8_t identityRequest[] = {0x09, 0x00, 0x00, 0x00};
constexpr uint8_t identityTag = 0x0A;
constexpr uint8_t settingsEndTag = 0x0B;
constexpr uint8_t logRequest = 0xBE;
constexpr uint8_t logFollows = 0xEB;
// The smallest hello accepted before readZV5Hello is tried.
constexpr std::size_t minChannelHello = 12;
// Refused identities written to the diagnostic log in one poll, and how much of each.
constexpr int refusalLines = 3;
// At most this many bytes of a refused message are quoted, followed by "..." when there are more.
constexpr std::size_t quotedBytes = 64;

// The bytes of a message as one safe line: printable ASCII as it is, the rest as \xNN.
std::string quoted(const std::vector<uint8_t>& message) {
  std::string out;
  const std::size_t n = std::min(message.size(), quotedBytes);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = message[i];
    // The backslash is escaped too, so a literal one cannot be taken for an escape: the bytes 41
    // 0A 5C give "A\x0A\x5C".
    if (b >= 0x20 && b < 0x7F && b != '\\')
      out.push_back(char(b));
    else
      out += formatText("\\x%02X", unsigned(b));
  }
  if (message.size() > n) out += "...";
  return out;
}

// The bytes of a message up to its first zero byte.
std::string_view textOf(const std::vector<uint8_t>& message) {
  // Without a zero byte the view covers the whole message, and a zero first gives an empty view.
  // The view points into message, so it is valid only until the next read into it.
  const auto end = std::find(message.begin(), message.end(), uint8_t(0));
  return std::string_view(reinterpret_cast<const char*>(message.data()),
                          std::size_t(end - message.begin()));
}

}  // namespace

// Builds the question's text around the MAC's log text and the settings converted to UTF-8.
std::string importQuestion(const macAddress& mac, std::u16string_view settings) {
  return "Вы загрузили терминал с маком " + mac.logText() +
         " после работы мастера настройки терминала. Терминал загрузился с такими "
         "настройками:\n" +
         toUtf8(settings) + "\nСохранить эти настройки в конфигурационный файл терминала?";
}

virtualChannelPoller::virtualChannelPoller(const configLibraries& libraries,
                                           virtualChannelHooks hooks, virtualChannelLimits limits)
    : libraries_(libraries), hooks_(std::move(hooks)), limits_(limits) {}

void virtualChannelPoller::poll() {
  if (polling_) return;
  // The open hook replaces the default opener; when no channel comes back, nothing happens.
  std::unique_ptr<virtualChannel> channel = hooks_.open ? hooks_.open() : openVirtualChannel();
  if (channel) poll(*channel);
}

void virtualChannelPoller::poll(virtualChannel& channel) {
  // The question runs a nested loop in which the timer fires again: one poll at a time.
  if (polling_) return;
  // The guard clears polling_ on every return path, the early ones included.
  polling_ = true;
  struct done {
    bool& flag;
    ~done() { flag = false; }
  } guard{polling_};
  // A failed write, or no identity, closes the channel and leaves identity_ from an earlier poll
  // untouched.
  if (!channel.write(identityRequest)) {
    channel.close();
    return;
  }
  const std::optional<channelIdentity> who = readIdentity(channel);
  if (!who) {
    channel.close();
    return;
  }
  // identity_ is set before the settings and log steps, so it holds even when those fail.
  identity_ = who;
  // The settings and the log share one allowance of time, so that a terminal that
  // talks without end cannot hold the user interface.
  const clock::time_point deadline = clock::now() + limits_.budget;
  const std::optional<std::u16string> settings = readSettings(channel, *who, deadline);
  // The log step runs only if the settings left time; readLog checks the same deadline itself.
  if (clock::now() < deadline) logStep(channel, *who, deadline);
  channel.close();
  // The channel hands the same settings over at every poll: the administrator is asked
  // once per run for each terminal's settings, not every five seconds.
  if (settings && !settings->empty() && answered_[who->mac] != *settings) {
    answered_[who->mac] = *settings;
    const std::string question = importQuestion(who->mac, *settings);
    const bool ok = hooks_.askImport
                        ? hooks_.askImport(question)
                        : messageBox(question, "Zelvar", boxButtons::okCancel) == boxAnswer::ok;
    if (ok) importSettings(who->mac, *settings);
  }
}

std::optional<channelIdentity> virtualChannelPoller::readIdentity(virtualChannel& channel) {
  // The identity gets readMs in all, not per read; each read waits only for what is left.
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(limits_.readMs);
  std::vector<uint8_t> message;
  int refused = 0;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    // Any read that yields no message ends the poll without an identity.
    if (left <= 0 || channel.read(message, int(left)) != channelRead::message) return std::nullopt;
    // Messages too short for the tag and six bytes, or with another tag, are skipped silently and
    // cost only time.
    if (message.size() <= 6 || message[0] != identityTag) continue;
    channelIdentity who;
    std::copy_n(message.begin() + 1, 6, who.mac.bytes.begin());
    if (!who.mac.isValid()) {
      // refused is local to one call, so at most refusalLines lines are written per poll; further
      // invalid MACs are skipped silently.
      if (refused++ < refusalLines)
        ZV_REPORT("Received incorrect REQUEST message: %s. No correct MAC found.\n",
                  quoted(message).c_str());
      continue;
    }
    // The version starts at byte 7, after the tag and the MAC, and stops at '#', a zero byte, the
    // end of the message or maxChannelVersion characters.
    for (std::size_t i = 7; i < message.size() && who.version.size() < maxChannelVersion; ++i) {
      const uint8_t c = message[i];
      if (c == '#' || c == 0) break;
      // The version is shown in the caption: nothing but printable ASCII goes there.
      who.version.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    }
    return who;
  }
}

std::optional<std::u16string> virtualChannelPoller::readSettings(virtualChannel& channel,
                                                                 const channelIdentity& who,
                                                                 clock::time_point deadline) {
  std::u16string settings;
  bool tooLong = false;
  std::vector<uint8_t> message;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      // Settings cut short are never offered: half of them would be imported as all.
      logMessage("Settings over virtual channel from %s dropped: no end within %lld ms.",
                 who.mac.logText().c_str(), static_cast<long long>(limits_.budget.count()));
      return std::nullopt;
    }
    // Each read waits the smaller of readMs and the time left. A read that yields no message ends
    // the loop and returns what was gathered so far.
    if (channel.read(message, int(std::min<long long>(left, limits_.readMs))) !=
        channelRead::message)
      break;
    // The end is exactly two bytes with settingsEndTag first.
    if (message.size() == 2 && message[0] == settingsEndTag) break;
    const std::string_view piece = textOf(message);
    // With a limit of 65536, 65530 characters held and a piece of 10 give 65540, so tooLong is
    // set. Later messages are still read and thrown away up to the end message.
    if (tooLong || settings.size() + piece.size() > limits_.settingsLimit) {
      tooLong = true;
      continue;
    }
    // Each byte becomes one char16_t of the same value: 0xE9 becomes U+00E9.
    for (char c : piece) settings.push_back(char16_t(uint8_t(c)));
  }
  if (tooLong) {
    logMessage("Settings over virtual channel from %s dropped: more than %zu characters.",
               who.mac.logText().c_str(), limits_.settingsLimit);
    return std::nullopt;
  }
  return settings;
}

void virtualChannelPoller::logStep(virtualChannel& channel, const channelIdentity& who,
                                   clock::time_point deadline) {
  // Once turned off, the log step is never tried again by this poller.
  if (!logStepOn_) return;
  const std::optional<uint32_t> version = parseVersion(who.version);
  if (!version) {
    if (!wrongVersionSaid_) logMessage("Wrong version from %s.", who.mac.logText().c_str());
    // The flag is set at each failed parse, but the line is written only the first time.
    wrongVersionSaid_ = true;
    return;
  }
  if (*version < firstChannelLogVersion) return;

  // Logs the source line and turns the step off; it is called as return failed(...) in this void
  // function.
  auto failed = [this](int line) {
    logMessage("Failed to read log over virtual channel, line %d.", line);
    logStepOn_ = false;
  };
  std::vector<uint8_t> message;
  if (!channel.write(std::span<const uint8_t>(&logRequest, 1))) return failed(__LINE__);
  if (channel.read(message, limits_.readMs) != channelRead::message || message.size() != 1)
    return failed(__LINE__);
  // A single zero byte means no log this time, and the step stays on.
  if (message[0] == 0) return;
  if (message[0] != logFollows) return failed(__LINE__);

  // A missing hello is only reported; unlike a bad answer to the request, it leaves the step on.
  if (channel.read(message, limits_.readMs) != channelRead::message) {
    logMessage("Failed to read log over virtual channel, line %d.", __LINE__);
    return;
  }
  // The hello is checked and said to be wrong, but the identity above already named
  // the terminal: nothing of the hello is recorded.
  if (message.size() < minChannelHello || message.size() > maxHelloFrameLength ||
      !readZV5Hello(message, helloVariant::tcp, hooks_.key))
    logMessage("readZV5Hello failed in line %d.", __LINE__);
  // Failing to get the terminal is an internal error, but the log lines are still read.
  if (hooks_.findOrCreateTerminal && !hooks_.findOrCreateTerminal(who.mac)) ZV_INTERNAL_ERROR();
  readLog(channel, who.mac, deadline);
}

void virtualChannelPoller::readLog(virtualChannel& channel, const macAddress& mac,
                                   clock::time_point deadline) {
  std::vector<uint8_t> message;
  std::string line;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      logMessage("Log over virtual channel from %s cut after %lld ms.", mac.logText().c_str(),
                 static_cast<long long>(limits_.budget.count()));
      return;
    }
    if (channel.read(message, int(std::min<long long>(left, limits_.readMs))) !=
        channelRead::message) {
      logMessage("Failed to read log over virtual channel, line %d.", __LINE__);
      return;
    }
    // The end is one zero byte; other messages starting with zero give empty text and are skipped.
    if (message.size() == 1 && message[0] == 0) return;
    const std::string_view text = textOf(message);
    if (text.empty()) continue;
    // Each line gets channelLogPrefix first; line is reused across messages.
    line.assign(channelLogPrefix);
    line += text;
    terminalLog(mac, line);
  }
}

void virtualChannelPoller::importSettings(const macAddress& mac, std::u16string_view settings) {
  // When the hook refuses, nothing is imported; answered_ was already set in poll, so the same
  // settings are not offered again.
  if (hooks_.mayChangeConfiguration && !hooks_.mayChangeConfiguration(mac)) return;
  // The settings load through GUIConfigFile from a file in a private temporary directory, which is
  // removed before the result is looked at, whether the load worked or not.
  const std::string directory = makePrivateTemporaryDirectory();
  if (directory.empty()) {
    ZV_REPORT("%s", errnoText("virtual channel settings: temporary directory", errno).c_str());
    return;
  }
  GUIConfigFile loaded(libraries_);
  std::u16string failure;
  const std::string path = directory + channelSettingsFile;
  // If the write fails, the read is skipped and failure may stay empty.
  const bool read = writeWideTextFile(path, settings) && loaded.read(path, nullptr, failure);
  removeTree(directory);
  if (!read) {
    ZV_REPORT("Settings over virtual channel from %s do not load: %s", mac.logText().c_str(),
              toUtf8(failure).c_str());
    return;
  }
  terminal* t = hooks_.findOrCreateTerminal ? hooks_.findOrCreateTerminal(mac) : nullptr;
  if (!t) {
    ZV_INTERNAL_ERROR();
    return;
  }
  // What is in memory stays what is on disk: a save that fails takes the merge back.
  GUIConfigFile before = t->config;
  t->config.generalOptions().copyOptionsFrom(loaded.generalOptions());
  if (!saveConfiguration(*t)) {
    t->config = before;
    ZV_REPORT("Settings over virtual channel from %s were not saved.", mac.logText().c_str());
    return;
  }
  // The terminal is refreshed only after a successful save.
  if (hooks_.refreshTerminal) hooks_.refreshTerminal(*t);
}

// The terminalLog hook, when given, replaces terminalLogLine.
void virtualChannelPoller::terminalLog(const macAddress& mac, std::string_view line) const {
  if (hooks_.terminalLog)
    hooks_.terminalLog(mac, line);
  else
    terminalLogLine(mac, line);
}

}  // namespace zv
