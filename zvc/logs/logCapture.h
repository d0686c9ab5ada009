#pragma once
// Terminal log capture over the network: on the administrator's request a thread
// connects to TCP 779 of the terminal, checks the signed hello that opens the stream,
// merges it into the terminal's identity and then hands everything the terminal
// streams to that terminal's log.
//
// The thread works on a copy of the terminal's identity. It reaches the console only
// through its hooks: lines for the terminal's log (posted), the terminal-changed report
// after the hello (waits until handled) and the end of the capture (waits too). A
// message of any length the stream allows (up to 52428799 bytes) is read in pieces of
// at most captureChunk bytes, each handed on as it arrives, so memory stays bounded
// whatever the terminal sends.
//
// Thread safety: logCaptures belongs to the user-interface thread; each capture runs on
// a thread of its own; the hooks are called from those threads.

#include "common/terminalID.h"
#include "common/zvcProtocol.h"
#include "zvc/register/arpLookup.h"
#include "zvc/register/statusFeed.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zv {

inline constexpr uint16_t logStreamPort = 779;
inline constexpr std::size_t captureChunk = 64 * 1024;

struct captureHooks {
  helloKey key{};
  // A line or piece of text for the terminal's log (UTF-8).
  std::function<void(const macAddress&, std::string_view)> terminalLog;
  // The hello was merged and stored: the main window reloads the terminal.
  std::function<void(const macAddress&)> terminalChanged;
  // The capture ended (the start button is enabled again).
  std::function<void(const macAddress&)> ended;
  arpSource arp;
  dhcpAddressQuery dhcpQuery;
  uint16_t port = logStreamPort;  // tests use another
};

// The whole exchange with one terminal, on the calling thread, until the terminal
// closes the stream, an error ends it or `socketFd` (set to the connected socket, -1
// when none) is shut down by someone else. Returns 0, or the source line of the error
// that ended it (also written as "Internal logging error at line %d.").
int runCapture(terminalID copy, const captureHooks& hooks, std::atomic<int>* socketFd = nullptr);

// The captures that run, one per terminal at most.
class logCaptures {
 public:
  explicit logCaptures(captureHooks hooks) : hooks_(std::move(hooks)) {}
  // Ends every capture (their connections are shut) and waits for the threads.
  ~logCaptures();
  logCaptures(const logCaptures&) = delete;
  logCaptures& operator=(const logCaptures&) = delete;

  // Starts the capture of a copy of the terminal's identity; false when one runs for
  // this MAC already, or the thread cannot start (internal error).
  bool start(const terminalID& terminal);
  bool running(const macAddress& mac);

 private:
  struct capture {
    std::thread thread;
    std::atomic<int> socket{-1};
    std::atomic<bool> done{false};
  };
  void reap();

  captureHooks hooks_;
  std::mutex lock_;
  std::map<macAddress, std::unique_ptr<capture>> running_;
};

}  // namespace zv
