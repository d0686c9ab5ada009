// Reads arbitrary bytes as what one connection of the log pipe delivers: a sequence of
// messages, each announced here by a 2-byte little-endian length (the real length, which
// may exceed the reader's buffer). Nothing may crash or read past its input; every
// record the rules make reads back as a line of the connection's one source with text
// that fits a message; a dropped connection gives nothing more; a terminal change names
// a terminal. The bytes are also read as a log record.
#include "zvc/logs/logListener.h"
#include "zvc/logs/logRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const uint8_t> input(data, size);
  if (auto record = zv::readLogRecord(input)) require(record->text.size() < size);

  zv::logConnectionRules rules;
  std::optional<zv::logSource> fixed;
  bool dropped = false;
  while (input.size() >= 2 && !dropped) {
    const std::size_t length = input[0] | (input[1] << 8);
    input = input.subspan(2);
    const std::size_t held = std::min({length, input.size(), zv::pipeBufferSize});
    zv::logConnectionRules::outcome result = rules.take(input.first(held), length);
    input = input.subspan(held);
    using action = zv::logConnectionRules::outcome::action;
    switch (result.what) {
      case action::record: {
        auto view = zv::readLogRecord(result.record);
        require(view && view->kind == zv::logRecordKind::sourceLine && view->address == 0);
        require(view->text.size() <= zv::pipeMessageMax - 2);
        require(!fixed || uint8_t(*fixed) == view->source);
        fixed = zv::logSource(view->source);
        require(rules.source() == fixed);
        break;
      }
      case action::terminalChanged:
        require(result.mac.isValid());
        break;
      case action::drop:
        if (!result.record.empty()) require(zv::readLogRecord(result.record).has_value());
        dropped = true;
        break;
      case action::ignore:
        break;
    }
  }
  std::vector<uint8_t> bye = rules.closedRecord(0);
  require(bye.empty() == !rules.source().has_value());
  return 0;
}
