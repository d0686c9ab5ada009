/*
 * Builds and parses the byte records that carry log lines from background threads, and keeps the
 * byte budget that bounds how much memory those records hold. The two record makers write a kind
 * byte, the header fields and zero-terminated text; readLogRecord reverses this into a view that
 * points into the record's bytes. recordBudget::acquire blocks the calling thread until enough
 * bytes are free and hands back a ticket; destroying or overwriting that ticket returns its bytes
 * and wakes every waiter.
 */
#include "zvc/logs/logRecord.h"

#include "platform/textConv.h"

#include <algorithm>
#include <cstring>

namespace zv {
namespace {

// The reader stops at the first zero, so nothing after it could be carried; with no zero, find
// gives npos and the whole text is kept.
std::string_view upToZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::vector<uint8_t> makeSourceRecord(logSource source, uint32_t address, std::string_view text) {
  text = upToZero(text);
  // The record is six header bytes, the text and one terminating zero; the zero fill already
  // supplies the terminator, so "RRQ" gives a 10-byte record.
  std::vector<uint8_t> record(6 + text.size() + 1, 0);
  record[0] = uint8_t(logRecordKind::sourceLine);
  record[1] = uint8_t(source);
  // The four bytes are copied as they lie in memory, so whatever byte order the caller passes is
  // kept.
  std::memcpy(record.data() + 2, &address, 4);
  // Calling memcpy on the data() of an empty view is skipped, since that pointer may be null.
  if (!text.empty()) std::memcpy(record.data() + 6, text.data(), text.size());
  return record;
}

std::vector<uint8_t> makeTerminalRecord(const macAddress& mac, std::string_view text) {
  text = upToZero(text);
  // The header here is seven bytes: the kind and the six MAC bytes.
  std::vector<uint8_t> record(7 + text.size() + 1, 0);
  record[0] = uint8_t(logRecordKind::terminalLine);
  std::memcpy(record.data() + 1, mac.bytes.data(), 6);
  if (!text.empty()) std::memcpy(record.data() + 7, text.data(), text.size());
  return record;
}

std::vector<uint8_t> makeTerminalRecord(const macAddress& mac, std::u16string_view text) {
  return makeTerminalRecord(mac, std::string_view(toUtf8(text)));
}

std::optional<logRecordView> readLogRecord(std::span<const uint8_t> record) {
  if (record.empty()) return std::nullopt;
  logRecordView view{};
  std::size_t textStart = 0;
  switch (record[0]) {
    case uint8_t(logRecordKind::sourceLine):
      // Seven bytes is the smallest record of this kind: six header bytes and the terminating zero
      // alone.
      if (record.size() < 7) return std::nullopt;
      view.kind = logRecordKind::sourceLine;
      view.source = record[1];
      std::memcpy(&view.address, record.data() + 2, 4);
      textStart = 6;
      break;
    case uint8_t(logRecordKind::terminalLine):
      if (record.size() < 8) return std::nullopt;
      view.kind = logRecordKind::terminalLine;
      std::memcpy(view.mac.bytes.data(), record.data() + 1, 6);
      textStart = 7;
      break;
    default:
      return std::nullopt;
  }
  const auto* text = reinterpret_cast<const char*>(record.data() + textStart);
  // The zero is searched for only within the record, so a record with no zero is rejected instead
  // of being read past its end.
  const auto* end = static_cast<const char*>(std::memchr(text, 0, record.size() - textStart));
  if (!end) return std::nullopt;
  view.text = std::string_view(text, std::size_t(end - text));
  return view;
}

// --- budget ------------------------------------------------------------------------------

recordBudget::ticket& recordBudget::ticket::operator=(ticket&& other) noexcept {
  // Without this guard, a self-move would release the ticket's own bytes and leave it holding
  // nothing.
  if (this != &other) {
    // The bytes this ticket held go back first; the other ticket's owner_ is moved out, so its
    // destructor frees nothing.
    release();
    owner_ = std::move(other.owner_);
    size_ = other.size_;
  }
  return *this;
}

recordBudget::ticket::~ticket() {
  release();
}

void recordBudget::ticket::release() {
  if (!owner_) return;
  {
    std::lock_guard hold(owner_->lock);
    owner_->left += size_;
  }
  // Waiters are woken after the lock is dropped; each one re-checks `left` under the lock.
  owner_->freed.notify_all();
  // Clearing owner_ makes a later release, such as the destructor's after a move-assignment, do
  // nothing.
  owner_.reset();
}

std::optional<recordBudget::ticket> recordBudget::acquire(std::size_t size,
                                                          const std::atomic<bool>& stop,
                                                          std::chrono::milliseconds poll) {
  // Clamping stops a request larger than the budget from waiting forever: with a budget of 1000, a
  // request for 5000 waits until all 1000 bytes are free.
  size = std::min(size, total_);
  std::unique_lock hold(state_->lock);
  while (state_->left < size) {
    if (stop) return std::nullopt;
    // The timed wait lets `stop` be seen even when no ticket is freed, and the loop absorbs
    // spurious wakeups.
    state_->freed.wait_for(hold, poll);
  }
  // Stop is checked again after the wait, so a stop that coincides with bytes being freed still
  // wins.
  if (stop) return std::nullopt;
  state_->left -= size;
  return ticket(state_, size);
}

std::size_t recordBudget::left() const {
  std::lock_guard hold(state_->lock);
  return state_->left;
}

}  // namespace zv
