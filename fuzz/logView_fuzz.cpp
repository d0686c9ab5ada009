// Reads arbitrary bytes as text arriving for the logs: as a service's line, a terminal's
// line and a terminal record, routed over an empty register, and appended straight to
// a log. Nothing may crash; a decoded piece never has more units than bytes, nor an
// unpaired surrogate; no log reaches its capacity and no stored line is empty or holds
// a line end.
#include "zvc/logs/logDispatch.h"
#include "zvc/logs/logView.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool wellPaired(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::u16string decoded = zv::decodeLogPiece(text);
  require(decoded.size() <= size);
  require(wellPaired(decoded));

  static zv::configLibraries libraries;
  zv::terminalRegister terminals(libraries);
  zv::logSet logs;
  zv::logDispatcher dispatcher(terminals, logs, zv::logDispatchHooks{.arp = [] {
                                 return std::optional<std::vector<zv::arpEntry>>();
                               }});
  for (auto source : {zv::logSource::tftp, zv::logSource::dhcp, zv::logSource::terminal})
    dispatcher.dispatchLogRecord(zv::makeSourceRecord(source, 0x0100000A, text));
  dispatcher.dispatchLogRecord(zv::makeTerminalRecord(zv::macAddress{{0, 1, 2, 3, 4, 5}}, text));
  dispatcher.dispatchLogRecord(std::span<const uint8_t>(data, size));

  zv::logviewControl log;
  for (int i = 0; i < 4; ++i) log.appendText(text);
  require(log.count() < zv::logCapacity);
  for (const zv::logLine& line : log.lines()) {
    require(!line.text.empty() && line.stamp.size() == zv::logStampLength);
    require(line.text.find_first_of(u"\r\n") == std::u16string::npos);
  }
  return 0;
}
