/*
 * Implements the log store: time stamps, decoding of UTF-8 pieces, appending with trimming, the
 * bottom line the view shows, scrolling, saving as UTF-16LE and the names proposed for saved logs.
 * appendText splits and decodes text, stores the lines and reports one logChange through
 * `changed`. scrollLog and clearLog move bottom_, where -1 means the view follows the end.
 */
#include "zvc/logs/logView.h"

#include "common/fstream.h"
#include "platform/diagnostics.h"
#include "platform/textConv.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zv {

namespace {

std::tm localParts(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&seconds, &parts);
  return parts;
}

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

std::string logTimeStamp(std::chrono::system_clock::time_point when) {
  const std::tm parts = localParts(when);
  const auto sinceEpoch = when.time_since_epoch();
  long millis =
      long(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
  // For a time before the epoch, % gives a negative remainder: -1500 ms gives -500, which becomes
  // 500.
  if (millis < 0) millis += 1000;
  char text[32];
  // Each field has a fixed width, so the stamp is always 12 characters, for example
  // "09-05-03-007".
  std::snprintf(text, sizeof text, "%02d-%02d-%02d-%03ld", parts.tm_hour, parts.tm_min,
                parts.tm_sec, millis);
  return text;
}

std::u16string decodeLogPiece(std::string_view piece) {
  std::u16string out;
  out.reserve(piece.size());
  std::size_t i = 0;
  while (i < piece.size()) {
    const auto c = static_cast<unsigned char>(piece[i]);
    const std::size_t left = piece.size() - i;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(piece[i + k]); };
    if (c < 0x80) {
      out.push_back(char16_t(c));
      i += 1;
    } else if (c >= 0xC2 && c <= 0xDF && left >= 2 && continuation(at(1))) {
      out.push_back(char16_t(((c & 0x1F) << 6) | (at(1) & 0x3F)));
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF && left >= 3 && continuation(at(1)) && continuation(at(2)) &&
               !(c == 0xE0 && at(1) < 0xA0) && !(c == 0xED && at(1) > 0x9F)) {
      out.push_back(char16_t(((c & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F)));
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4 && left >= 4 && continuation(at(1)) && continuation(at(2)) &&
               continuation(at(3)) && !(c == 0xF0 && at(1) < 0x90) &&
               !(c == 0xF4 && at(1) > 0x8F)) {
      const uint32_t code =
          ((c & 0x07U) << 18) | ((at(1) & 0x3FU) << 12) | ((at(2) & 0x3FU) << 6) | (at(3) & 0x3FU);
      // U+1F600 becomes F600 after subtracting 10000 (hex), which gives the pair D83D DE00.
      out.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
      i += 4;
    } else {
      // The rest of the piece is dropped; a piece whose first byte is invalid decodes to nothing
      // and is skipped below.
      break;
    }
  }
  return out;
}

bool logviewControl::appendText(std::string_view text) {
  // This is taken before anything is added: a view that was at the last line keeps following the
  // end.
  const bool followed = bottom_ < 0 || bottom_ >= last();
  const std::string stamp = logTimeStamp(now_ ? now_() : std::chrono::system_clock::now());
  logChange change;
  bool complete = true;
  std::size_t start = 0;
  // The `<=` lets the last piece after the final separator be read. "a\r\nb" splits into "a", ""
  // and "b", and the empty piece is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    // Lines already added from this text stay and are still reported; only the rest of the text is
    // lost.
    if (piece.size() >= logPieceLimit) {
      ZV_INTERNAL_ERROR();
      complete = false;
      break;
    }
    std::u16string decoded = decodeLogPiece(piece);
    if (decoded.empty()) continue;
    lines_.push_back(logLine{stamp, std::move(decoded)});
    ++change.added;
    // Pushing the 10000th line erases 3000 at once, leaving 7000.
    if (lines_.size() >= logCapacity) {
      lines_.erase(lines_.begin(), lines_.begin() + long(logTrim));
      change.dropped += logTrim;
      if (bottom_ >= 0) {
        // The bottom index moves back with the erased lines, so the same line stays in view.
        bottom_ -= long(logTrim);
        // Kept on the first screenful, and never below the first line: -1 would mean
        // following the end.
        const long floor = std::max(visible_ - 1, 0L);
        // With 4 visible rows and a bottom of 1000 that falls to -2000 after trimming, the bottom
        // is raised to 3.
        if (bottom_ < floor) bottom_ = std::min(floor, last());
      }
    }
  }
  // A view that reached the last line goes back to following the end.
  if (followed || bottom_ >= last()) bottom_ = -1;
  if (change.added != 0 || change.dropped != 0) notify(change);
  return complete;
}

void logviewControl::clearLog() {
  lines_.clear();
  bottom_ = -1;
  notify(logChange{.cleared = true});
}

bool logviewControl::scrollLog(scroll command, long position) {
  const long lastLine = last();
  if (lastLine < 0) return false;
  const long current = bottomLine();
  // This is the bottom line when the first line is at the top, capped at the last line for short
  // logs.
  const long firstScreen = std::min(std::max(visible_ - 1, 0L), lastLine);
  long next = 0;
  switch (command) {
    case scroll::home:
      next = firstScreen;
      break;
    case scroll::end:
      next = lastLine;
      break;
    case scroll::lineDown:
      next = std::min(current + 1, lastLine);
      break;
    case scroll::lineUp:
      next = std::min(std::max(current - 1, visible_ - 1), lastLine);
      break;
    case scroll::pageDown:
      next = std::min(current + visible_, lastLine);
      break;
    case scroll::pageUp:
      next = std::min(std::max(current - visible_, visible_ - 1), lastLine);
      break;
    case scroll::position:
      // The position counts lines from the top: position 10 with 4 visible rows gives a bottom of
      // 14; zero or less goes to the first screenful.
      next = position <= 0 ? firstScreen : std::min(position + visible_, lastLine);
      break;
  }
  next = std::max(next, 0L);
  if (next == current) return false;
  bottom_ = next == lastLine ? -1 : next;
  return true;
}

bool logviewControl::saveLog(const std::string& path) const {
  // An empty log creates no file at all.
  if (lines_.empty()) return true;
  byteStream file;
  if (!file.openWrite(path)) return false;
  std::string buffer;
  auto put = [&](std::u16string_view units) {
    for (const char16_t unit : units) {
      // Low byte first gives UTF-16LE, which matches the FF FE mark below.
      buffer.push_back(char(unit & 0xFF));
      buffer.push_back(char(unit >> 8));
    }
  };
  buffer.append("\xFF\xFE");
  for (const logLine& line : lines_) {
    put(widenAscii(line.stamp));
    put(u"| ");
    put(line.text);
    put(u"\r\n");
    // Writing in 64 KiB chunks keeps the buffer small for a long log.
    if (buffer.size() >= 64 * 1024) {
      if (!file.writeAll(buffer)) {
        ZV_INTERNAL_ERROR();
        return false;
      }
      buffer.clear();
    }
  }
  // A failed close counts as a failure, just like a failed write.
  if (!file.writeAll(buffer) || !file.close()) {
    ZV_INTERNAL_ERROR();
    return false;
  }
  return true;
}

std::u16string logDisplayText(const logLine& line, bool showTime) {
  if (!showTime) return line.text;
  return u"[" + widenAscii(line.stamp) + u"] " + line.text;
}

std::string proposedLogFileName(std::string_view name, std::chrono::system_clock::time_point when) {
  const std::tm parts = localParts(when);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d_%02d-%02d-%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return "Zelvar_" + std::string(name) + "_" + stamp + ".txt";
}

std::string withTxtExtension(std::string name) {
  // A name shorter than four characters compares an empty tail, so ".txt" is always appended;
  // "empty.TXT" is kept as it is.
  const std::string_view tail =
      name.size() >= 4 ? std::string_view(name).substr(name.size() - 4) : std::string_view();
  if (!equalsNoCase(tail, ".txt")) name += ".txt";
  return name;
}

}  // namespace zv
