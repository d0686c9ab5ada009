/*
 * Plays a boot service towards the console. open takes the service's mailslot and must succeed
 * before run, which polls that mailslot until told to stop. An announce request starts a session
 * thread that connects to the log pipe, sends the parsed script in order, then the replay lines
 * paced by the rate, and then stays connected until the server closes the pipe or the next session
 * replaces it. An address query gets the address list back, but only when the service is DHCP.
 * Every event is printed as one line on standard output.
 */
#include "tools/serviceSim.h"

#include "platform/logPipe.h"
#include "platform/mailslot.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

namespace zv {
namespace {

// Upper size for @long and @raw messages, source bytes included.
constexpr std::size_t maxLongMessage = 65536;
constexpr std::chrono::milliseconds maxPause{60000};

// The source goes first, low byte first (0x0102 gives 02 01), then the payload. No size rule
// applies here, which is how @short, @long and @raw reach sizes that plain lines may not have.
std::vector<uint8_t> rawMessage(uint16_t source, std::string_view payload) {
  std::vector<uint8_t> bytes(2 + payload.size());
  bytes[0] = uint8_t(source & 0xFF);
  bytes[1] = uint8_t(source >> 8);
  if (!payload.empty()) std::memcpy(bytes.data() + 2, payload.data(), payload.size());
  return bytes;
}

// The whole text must be decimal digits. Empty text, trailing characters ("12x"), overflow or a
// value above limit all give nullopt.
std::optional<unsigned long> number(std::string_view text, unsigned long limit) {
  unsigned long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > limit)
    return std::nullopt;
  return value;
}

// Spaces are skipped anywhere, even between the two digits of one byte ("0 a" gives 0x0A). An odd
// count of digits is refused, and empty text gives an empty vector, which the caller rejects.
std::optional<std::vector<uint8_t>> fromHex(std::string_view text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(uint8_t(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

// The flush sends each event on at once, even when standard output is a pipe and would otherwise
// be buffered.
void say(const std::string& event) {
  std::printf("%s\n", event.c_str());
  std::fflush(stdout);
}

}  // namespace

std::optional<simItem> parseSimLine(const bootService& service, std::string_view line,
                                    std::string& error) {
  const uint16_t own = uint16_t(service.source);
  simItem item;
  // A line without '@' is sent as it is, under the service's own source, and makePipeMessage
  // decides whether its size is allowed.
  if (line.empty() || line[0] != '@') {
    std::optional<std::vector<uint8_t>> message = makePipeMessage(own, line);
    if (!message) {
      error = "a line must be 2 to 1998 bytes (use @long or @raw for others)";
      return std::nullopt;
    }
    item.message = std::move(*message);
    return item;
  }
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  // Without a space the argument is empty, so "@long" or "@pause" alone fails its number check.
  const std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
  if (word == "@terminal") {
    item.message = rawMessage(uint16_t(logSource::terminal), rest);
  } else if (word == "@changed") {
    std::optional<macAddress> mac = parseMac(rest, ':');
    if (!mac) {
      error = "@changed needs a MAC such as 00:11:22:33:44:55";
      return std::nullopt;
    }
    item.message = makeTerminalChangedMessage(*mac);
  } else if (word == "@source") {
    const std::size_t split = rest.find(' ');
    std::optional<unsigned long> code = number(rest.substr(0, split), 0xFFFF);
    if (!code) {
      error = "@source needs a code of 0 to 65535";
      return std::nullopt;
    }
    item.message =
        rawMessage(uint16_t(*code), split == std::string_view::npos ? "" : rest.substr(split + 1));
  } else if (word == "@short") {
    item.message = rawMessage(own, "!");
  } else if (word == "@long") {
    std::optional<unsigned long> size = number(rest, maxLongMessage);
    if (!size || *size < 2) {
      error = "@long needs a size of 2 to 65536";
      return std::nullopt;
    }
    // The size counts the two source bytes: "@long 2" gives an empty payload, and "@long 65536"
    // gives 65534 'L's.
    item.message = rawMessage(own, std::string(*size - 2, 'L'));
  } else if (word == "@raw") {
    std::optional<std::vector<uint8_t>> bytes = fromHex(rest);
    if (!bytes || bytes->empty() || bytes->size() > maxLongMessage) {
      error = "@raw needs 1 to 65536 bytes in hexadecimal";
      return std::nullopt;
    }
    item.message = std::move(*bytes);
  } else if (word == "@pause") {
    std::optional<unsigned long> ms = number(rest, (unsigned long)maxPause.count());
    if (!ms) {
      error = "@pause needs milliseconds, at most 60000";
      return std::nullopt;
    }
    // A pause leaves the message empty. No other item does, since @raw refuses empty input, and
    // the session relies on this to tell pauses from messages.
    item.pause = std::chrono::milliseconds(*ms);
  } else {
    error = "unknown item " + std::string(word);
    return std::nullopt;
  }
  return item;
}

std::optional<std::vector<simItem>> parseSimScript(const bootService& service,
                                                   std::string_view text, std::string& error) {
  std::vector<simItem> items;
  // Blank and '#' lines are counted too, so an error names the line as it stands in the file.
  // Parsing stops at the first bad line.
  int number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::optional<simItem> item = parseSimLine(service, line, error);
    if (!item) {
      error = "line " + std::to_string(number) + ": " + error;
      return std::nullopt;
    }
    items.push_back(std::move(*item));
  }
  return items;
}

// Each address goes out as its four stored bytes, at most maxSimAddresses of them, and four zero
// bytes end the list. Two addresses give 12 bytes.
std::string dhcpAddressReplyBytes(const std::vector<uint32_t>& addresses) {
  std::string reply;
  for (std::size_t i = 0; i < addresses.size() && i < maxSimAddresses; ++i)
    reply.append(reinterpret_cast<const char*>(&addresses[i]), 4);
  reply.append(4, '\0');
  return reply;
}

// --- the simulator -----------------------------------------------------------------------

struct serviceSimulator::session {
  // Set by endSession and polled by the thread between sends, waits and checks of the pipe.
  std::atomic<bool> stop{false};
  std::thread thread;
};

serviceSimulator::serviceSimulator(serviceSimConfig config) : config_(std::move(config)) {}

serviceSimulator::~serviceSimulator() {
  endSession();
}

bool serviceSimulator::open(std::string& error) {
  slot_ = mailslot::create(config_.service->mailslot);
  if (!slot_) {
    error = std::string("the mailslot ") + config_.service->mailslot + " is taken";
    return false;
  }
  return true;
}

// The thread is joined before the session is freed, because the thread holds a raw pointer to that
// session.
void serviceSimulator::endSession() {
  if (!session_) return;
  session_->stop = true;
  if (session_->thread.joinable()) session_->thread.join();
  session_.reset();
}

// Any running session ends first, so at most one pipe connection exists at a time.
void serviceSimulator::announced() {
  endSession();
  session_ = std::make_unique<session>();
  session* self = session_.get();
  self->thread = std::thread([this, self] {
    int error = 0;
    std::unique_ptr<pipeClient> client = pipeClient::connect(config_.pipeName, error);
    if (!client) {
      say("no pipe: " + std::string(std::strerror(error)));
      return;
    }
    // Waits in small steps so that a new announcement or SIGTERM ends the session soon.
    auto wait = [self](std::chrono::milliseconds span) {
      const auto end = std::chrono::steady_clock::now() + span;
      while (!self->stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min(span, std::chrono::milliseconds(20)));
    };
    std::size_t sent = 0;
    auto send = [&](const std::vector<uint8_t>& message) {
      if (!client->send(message, error)) {
        say("refused");
        return false;
      }
      ++sent;
      return true;
    };
    for (const simItem& item : config_.script) {
      if (self->stop) return;
      if (item.message.empty()) {
        wait(item.pause);
      } else if (!send(item.message)) {
        return;
      }
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < config_.replay.size() && !self->stop; ++i) {
      if (config_.rate > 0) {
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(double(i) / config_.rate));
        const auto now = std::chrono::steady_clock::now();
        if (due > now) wait(std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
      }
      std::optional<std::vector<uint8_t>> message =
          makePipeMessage(uint16_t(config_.service->source), config_.replay[i]);
      // A replay line that makePipeMessage refuses is skipped silently and not counted in sent.
      if (message && !send(*message)) return;
    }
    say("sent " + std::to_string(sent));
    // Connected until the next announcement, as a running service stays.
    while (!self->stop) {
      // The 100 ms poll bounds how long a stop request waits to be noticed.
      if (client->closedByServer(std::chrono::milliseconds(100))) {
        say("refused");
        return;
      }
    }
  });
}

void serviceSimulator::answerQuery(const std::string& replyName) {
  say("query " + replyName);
  // Every query is printed, but only a DHCP service writes a reply.
  if (config_.service->source != logSource::dhcp) return;
  writeMailslot(replyName, dhcpAddressReplyBytes(config_.addresses));
}

void serviceSimulator::run(const std::atomic<bool>& stop) {
  while (!stop) {
    std::string request;
    // The 100 ms timeout lets the loop check stop even when no requests arrive.
    if (slot_->read(request, std::chrono::milliseconds(100)) != mailslot::readResult::message)
      continue;
    // An announce request is exactly one byte. An address query is its request byte followed by
    // the mailslot name to reply to.
    if (request.size() == 1 && request[0] == announceRequest) {
      say("announced");
      announced();
    } else if (request.size() > 1 && request[0] == addressQueryRequest &&
               validMailslotName(request.substr(1))) {
      answerQuery(request.substr(1));
    }
  }
  endSession();
}

}  // namespace zv
