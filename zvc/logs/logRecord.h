#pragma once
// The log record: one line on its way from a background thread to the log window.
//
// Kind 1, a line of a source: byte 0 = 1, byte 1 = the source code (logSource), bytes
// 2-5 an IPv4 address in network order (0 when none), then the text in UTF-8 with a
// terminating zero. Kind 2, a line of a terminal: byte 0 = 2, bytes 1-6 the terminal's
// MAC, then the text with a terminating zero. Text is cut at its first zero byte, since
// the record could not carry what follows.
//
// Records made from what services send carry a ticket of the sender's recordBudget, so
// that however fast lines arrive, the records on their way to the user interface hold
// a bounded amount of memory: the reader waits for the window to free earlier ones.
//
// Thread safety: the functions are pure; a recordBudget may be used from any thread.

#include "common/mac.h"
#include "common/pipeMessage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zv {

enum class logRecordKind : uint8_t { sourceLine = 1, terminalLine = 2 };

std::vector<uint8_t> makeSourceRecord(logSource source, uint32_t address, std::string_view text);
std::vector<uint8_t> makeTerminalRecord(const macAddress& mac, std::string_view text);
// UTF-16 text (the remote-control viewer's lines) is converted to UTF-8 first.
std::vector<uint8_t> makeTerminalRecord(const macAddress& mac, std::u16string_view text);

// A record's fields; the text points into the record's bytes.
struct logRecordView {
  logRecordKind kind;
  uint8_t source = 0;    // kind 1
  uint32_t address = 0;  // kind 1, network order
  macAddress mac;        // kind 2
  std::string_view text;
};
// nullopt for an unknown kind, a record too short for its kind or without the
// terminating zero.
std::optional<logRecordView> readLogRecord(std::span<const uint8_t> record);

class recordBudget {
  struct state {
    std::mutex lock;
    std::condition_variable freed;
    std::size_t left;
  };

 public:
  // Holds `size` bytes of the budget until destroyed; an empty ticket holds nothing.
  class ticket {
   public:
    ticket() = default;
    ticket(ticket&& other) noexcept = default;
    ticket& operator=(ticket&& other) noexcept;
    ~ticket();

   private:
    friend class recordBudget;
    ticket(std::shared_ptr<state> owner, std::size_t size)
        : owner_(std::move(owner)), size_(size) {}
    void release();
    std::shared_ptr<state> owner_;
    std::size_t size_ = 0;
  };

  explicit recordBudget(std::size_t bytes) : total_(bytes), state_(std::make_shared<state>()) {
    state_->left = bytes;
  }
  // Waits until `size` bytes are free, looking at `stop` every `poll`; nullopt when
  // stop was set first. A size larger than the whole budget waits for all of it.
  std::optional<ticket> acquire(std::size_t size, const std::atomic<bool>& stop,
                                std::chrono::milliseconds poll = std::chrono::milliseconds(50));
  std::size_t left() const;

 private:
  std::size_t total_ = 0;
  std::shared_ptr<state> state_;
};

// What the log window receives.
struct logRecord {
  std::vector<uint8_t> bytes;
  recordBudget::ticket ticket;
};

}  // namespace zv
