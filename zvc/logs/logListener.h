#pragma once
// The log listener: the thread that serves the console's log pipe, and one reader
// thread per connected boot service.
//
// The listener creates the pipe (platform/logPipe: only root and the console's user,
// at most eight connections), asks the four services once to connect (a "8" into each
// one's mailslot, TFTP, DHCP, HTTP, HTTPS; a service that is not running is skipped
// silently) and starts a reader for every client. A reader applies the rules of the
// pipe (logConnectionRules) to each message: lines become log records handed to
// `post`; a "terminal changed" message calls `terminalChanged` and waits until it
// returns; a message that breaks the rules ends the connection with the line
// "ZVCENTER: Internal error in loglistener:N." in the log of the connection's source.
// When the peer hangs up, "Connection closed." (or "Connection closed, GLE=N." after
// an error) goes to the same log. Lines for a connection whose source is not known yet
// have no log and are dropped.
//
// The listener dies only when the pipe cannot be made (another process keeps the name
// for more than a few seconds, or the system refuses the socket) or a reader cannot be
// started: it writes the reason to the diagnostic log and calls `died`, which the
// console turns into the message "Умер поток Listener." and the end of the program.
//
// Records on their way to the user interface hold at most recordBudgetBytes of memory:
// when the window falls behind, readers wait, and the services' sends wait with them.
//
// Thread safety: the hooks are called on the listener's and the readers' threads and
// must only hand over (post a message, send one and wait). A logListener is started and
// destroyed by one thread; the destructor stops every thread and joins them (a reader
// waiting in `terminalChanged` is waited for). logConnectionRules is a plain value used
// by one reader.

#include "common/mac.h"
#include "common/pipeMessage.h"
#include "platform/logPipe.h"
#include "zvc/logs/logRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zv {

inline constexpr const char* listenerDiedText = "Умер поток Listener.";
inline constexpr const char* criticalErrorCaption = "Критическая ошибка";
inline constexpr const char* threadStartFailedText = "_beginthread () failed";
inline constexpr std::size_t recordBudgetBytes = 4 * 1024 * 1024;

// Writes "8" into the service's mailslot; false when the service is not running (no
// line: that is an answer, not a fault).
bool announceToService(logSource service);

// The rules of one connection, from its first message to its last.
class logConnectionRules {
 public:
  struct outcome {
    enum class action { record, terminalChanged, ignore, drop };
    action what = action::ignore;
    std::vector<uint8_t> record;  // record; drop: the error line, empty when it has no log
    macAddress mac;               // terminalChanged
  };

  // One message: the first `bytes` of it (up to the reader's buffer) and its real
  // length, which may be larger.
  outcome take(std::span<const uint8_t> bytes, std::size_t length);
  // The line posted when the peer hung up (error 0) or the read failed; empty while
  // the connection's source is not known.
  std::vector<uint8_t> closedRecord(int error) const;
  std::optional<logSource> source() const { return source_; }

 private:
  outcome drop(int line, std::optional<logSource> logOf) const;
  std::optional<logSource> source_;
};

struct logListenerHooks {
  std::function<void(logRecord)> post;
  std::function<void(const macAddress&)> terminalChanged;
  std::function<void()> died;
};

struct logListenerConfig {
  std::string pipeName = consolePipeName;
  bool announce = true;  // ask the services to connect once the pipe exists
  // How long the listener waits for another process to free the pipe's name.
  std::chrono::milliseconds bindPatience{5000};
  std::size_t budgetBytes = recordBudgetBytes;
};

class logListener {
 public:
  // Starts the listener thread; nullptr when it cannot be started (the console then
  // shows threadStartFailedText and ends with exit code 1).
  static std::unique_ptr<logListener> start(logListenerHooks hooks, logListenerConfig config = {});
  ~logListener();
  logListener(const logListener&) = delete;
  logListener& operator=(const logListener&) = delete;

  // True once the pipe exists (tests wait for it).
  bool serving() const { return serving_; }
  // Readers running now.
  int readers() const;

 private:
  struct reader {
    std::unique_ptr<pipeConnection> connection;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  logListener(logListenerHooks hooks, logListenerConfig config);
  void run();
  std::unique_ptr<pipeServer> createPipe();
  void read(reader& self);
  void reap(bool all);
  void handOver(std::vector<uint8_t> record);

  logListenerHooks hooks_;
  logListenerConfig config_;
  recordBudget budget_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> serving_{false};
  mutable std::mutex lock_;  // guards server_ and readers_ against the destructor
  pipeServer* server_ = nullptr;
  std::list<std::unique_ptr<reader>> readers_;
  std::thread thread_;
};

}  // namespace zv
