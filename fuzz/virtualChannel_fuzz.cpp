// Plays any sequence of channel messages to the virtual channel's poller, as a terminal
// at the far end of a session would send them. The first byte chooses the answers of
// the console (bit 0: OK to the settings question, bit 1: the shown terminal may be
// left, bit 2: the channel breaks instead of going quiet when the messages run out);
// the rest is messages, each a 2-byte little-endian length and that many bytes.
//
// Nothing may crash; the console sends the request and at most the log request; the
// identity's version is printable and at most 15 characters; the settings offered stay
// within their limit; every log line carries the prefix and no zero byte.
#include "common/installPaths.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "zvc/logs/virtualChannelPoll.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

const zv::macAddress fuzzMac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

void require(bool condition) {
  if (!condition) std::abort();
}

class playback final : public zv::virtualChannel {
 public:
  playback(std::deque<bytes> reads, bool breaks) : reads_(std::move(reads)), breaks_(breaks) {}
  bool write(std::span<const std::uint8_t> m) override {
    writes.emplace_back(m.begin(), m.end());
    return true;
  }
  zv::channelRead read(bytes& m, int) override {
    if (reads_.empty()) return breaks_ ? zv::channelRead::failed : zv::channelRead::timeout;
    m = std::move(reads_.front());
    reads_.pop_front();
    return zv::channelRead::message;
  }
  void close() override {}
  std::vector<bytes> writes;

 private:
  std::deque<bytes> reads_;
  bool breaks_;
};

// An installation of its own, made once, so that imported settings have a place to go.
void installOnce() {
  static const bool done = [] {
    char pattern[] = "/tmp/zvfuzz.XXXXXX";
    const char* root = ::mkdtemp(pattern);
    require(root != nullptr);
    const std::string base = std::string(root) + "/";
    static const std::string made = base;
    std::atexit([] { zv::removeTree(made); });
    zv::setInstallationPaths(zv::derivePaths(base + "prog", base + "data"));
    zv::makeDirectories(zv::paths().terminalsDir);
    zv::makeDirectories(zv::paths().logsDir);
    // Lines are still formatted, but not written: a long run would fill the disk.
    zv::setLogDirectory("");
    ::setenv("TMPDIR", root, 1);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  installOnce();
  if (size == 0) return 0;
  const std::uint8_t choices = data[0];
  std::deque<bytes> reads;
  for (std::size_t at = 1; at + 2 <= size;) {
    const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    reads.emplace_back(data + at + 2, data + at + 2 + length);
    at += 2 + length;
  }

  static zv::configLibraries libraries;
  std::unique_ptr<zv::terminal> made;
  std::size_t questions = 0;
  const zv::virtualChannelLimits limits{
      .readMs = 1000, .budget = std::chrono::milliseconds(1000), .settingsLimit = 4096};
  zv::virtualChannelPoller poller(
      libraries,
      zv::virtualChannelHooks{
          .findOrCreateTerminal =
              [&](const zv::macAddress&) {
                // One directory for every run, whatever MAC the input names.
                if (!made) made = std::make_unique<zv::terminal>(fuzzMac, libraries);
                return made.get();
              },
          .terminalLog =
              [](const zv::macAddress&, std::string_view line) {
                require(line.starts_with(zv::channelLogPrefix));
                require(line.size() > zv::channelLogPrefix.size());
                require(line.find('\0') == std::string_view::npos);
              },
          .askImport =
              [&](const std::string& text) {
                ++questions;
                // Every settings character is at most two bytes of UTF-8.
                require(text.size() <= zv::importQuestion(zv::macAddress{}, u"").size() +
                                           2 * limits.settingsLimit);
                return (choices & 1) != 0;
              },
          .mayChangeConfiguration = [&](const zv::macAddress&) { return (choices & 2) != 0; },
      },
      limits);
  playback channel(std::move(reads), (choices & 4) != 0);
  poller.poll(channel);

  require(!channel.writes.empty() && channel.writes.size() <= 2);
  require(channel.writes[0] == bytes({0x09, 0x00, 0x00, 0x00}));
  if (channel.writes.size() == 2) require(channel.writes[1] == bytes{0xBE});
  require(questions <= 1);
  if (const auto& who = poller.identity()) {
    require(who->mac.isValid());
    require(who->version.size() <= zv::maxChannelVersion);
    for (char c : who->version) require(c >= 0x20 && c < 0x7F && c != '#');
  }
  return 0;
}
