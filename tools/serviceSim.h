#pragma once
// serviceSim: one boot service (TFTP, DHCP, HTTP or HTTPS) as the console meets it. The
// simulator owns the service's mailslot; "8" there makes it connect to the console's
// log pipe and send its script, then replay a log file at a given rate, staying
// connected as a service does; the DHCP service also answers "7" + a reply mailslot's
// name with its server addresses (4 bytes each, network order, then a zero entry).
//
// A script is one item per line (a script file, or --line arguments in order):
//
//   any text                a log line of the service, as sent (bracket prefixes such
//                           as "[192.168.1.20] ..." or "[00:11:22:33:44:55] reread"
//                           are plain text)
//   @terminal TEXT          a terminal line (source 1)
//   @changed MAC            the 8-byte "terminal changed" message (source 50)
//   @source CODE TEXT       a message with any source code
//   @short                  a message of 3 bytes: the service's source and one byte
//   @long N                 a message of N bytes (N up to 65536) of the service's source
//   @raw HEX                the bytes written in hexadecimal, as one message
//   @pause MS               waits, at most a minute
//   # ...                   a comment; empty lines are skipped
//
// The messages of an item are built when the script is read, so that what the console
// receives can be stated exactly, malformed ones included. The console holds each
// connection to the source of its first line: an @terminal or @source item after the
// service's own lines ends the connection (which is how that rule is tested), while
// @changed may come anywhere. A new "8" ends the current connection and starts the
// script again on a fresh one.
//
// Thread safety: a simulator runs on the thread that calls run(), with one sending
// thread per connection; the parsers are pure.

#include "common/pipeMessage.h"
#include "platform/logPipe.h"
#include "platform/mailslot.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct simItem {
  std::vector<uint8_t> message;  // empty for a pause
  std::chrono::milliseconds pause{0};
};

// One line of a script; nullopt (with the reason) for a line that says nothing known.
std::optional<simItem> parseSimLine(const bootService& service, std::string_view line,
                                    std::string& error);
// Every line of a script text; comments and empty lines give no item.
std::optional<std::vector<simItem>> parseSimScript(const bootService& service,
                                                   std::string_view text, std::string& error);

// The reply to the DHCP service's address query; at most 31 addresses fit a mailslot
// message with the closing zero entry.
constexpr std::size_t maxSimAddresses = 31;
std::string dhcpAddressReplyBytes(const std::vector<uint32_t>& addresses);

struct serviceSimConfig {
  const bootService* service = nullptr;
  std::vector<simItem> script;
  std::vector<uint32_t> addresses;  // network order; answered to "7" by the DHCP service
  std::vector<std::string> replay;  // lines sent after the script
  double rate = 0;                  // replayed lines per second; 0: as fast as possible
  std::string pipeName = consolePipeName;
};

class serviceSimulator {
 public:
  explicit serviceSimulator(serviceSimConfig config);
  ~serviceSimulator();
  serviceSimulator(const serviceSimulator&) = delete;
  serviceSimulator& operator=(const serviceSimulator&) = delete;

  // Creates the mailslot; false with the reason when another process owns it.
  bool open(std::string& error);
  // Answers the mailslot until `stop`. Reports what it does on standard output, one
  // line each: "announced", "sent N" (messages of one connection, when its sending
  // ends), "refused" (the console closed the connection), "query NAME".
  void run(const std::atomic<bool>& stop);

 private:
  struct session;
  void announced();
  void answerQuery(const std::string& replyName);
  void endSession();

  serviceSimConfig config_;
  std::unique_ptr<mailslot> slot_;
  std::unique_ptr<session> session_;
};

}  // namespace zv
