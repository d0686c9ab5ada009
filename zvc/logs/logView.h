#pragma once
// logviewControl: one live log (a terminal's, or a boot service's) as a bounded store
// of time-stamped lines, with the view's bottom line and the file the log is saved to.
//
// Lines are kept as UTF-16 text, each with the 12-character local time at which it was
// added ("hh-mm-ss-mmm"). The store holds at most logCapacity - 1 lines: the line that
// would fill it drops the oldest logTrim lines at once, so that trimming is rare. Text
// arrives in UTF-8 from services and terminals and is hostile: a piece of
// logPieceLimit bytes or more ends the text with an internal error, and a piece is
// decoded up to its first byte that does not start a valid sequence.
//
// Drawing belongs to the view; the store tells it what changed through `changed`,
// once per appendText or clearLog call, so a burst of lines costs one repaint. Whether
// the view shows the time stamps (the "serverTime" setting) changes only the drawing
// (logDisplayText); a saved file always carries them.
//
// User-interface thread only.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::size_t logCapacity = 10000;
inline constexpr std::size_t logTrim = 3000;
inline constexpr std::size_t logPieceLimit = 2047;
inline constexpr std::size_t logStampLength = 12;

// What the log panel asks before saving a terminal's log with no capture running
// (caption "Внимание", Yes cancels), and tells after saving one (caption "Zelvar",
// followed by the support address).
inline constexpr std::string_view saveWithoutCaptureQuestion =
    "Перед сохранением лога терминала, пожалуйста, нажмите кнопку \"НАЖМИТЕ сюда, чтобы "
    "получить лог с терминала\", иначе лог будет неполным. Отменить сохранение?";
inline constexpr std::string_view saveWithoutCaptureCaption = "Внимание";
inline constexpr std::string_view sendLogNotice = "Отправьте этот лог целиком на почту ";
inline constexpr std::string_view sendLogCaption = "Zelvar";

// "%02d-%02d-%02d-%03d" of the hour, minute, second and millisecond of local time.
std::string logTimeStamp(std::chrono::system_clock::time_point when);

// The decoded line of one piece: UTF-8 sequences of one to four bytes (four as a
// surrogate pair); decoding stops at the first byte that does not start a valid
// sequence (a stray continuation byte, an overlong form, a surrogate, a truncated
// sequence).
std::u16string decodeLogPiece(std::string_view piece);

struct logLine {
  std::string stamp;  // logStampLength characters
  std::u16string text;
};

// What one call changed, for the view's repaint.
struct logChange {
  std::size_t added = 0;
  std::size_t dropped = 0;  // oldest lines trimmed
  bool cleared = false;
};

class logviewControl {
 public:
  using clockSource = std::function<std::chrono::system_clock::time_point()>;

  logviewControl() = default;
  explicit logviewControl(clockSource now) : now_(std::move(now)) {}

  // Adds the lines of `text` (split at CR and LF; empty pieces add nothing), all with
  // one time stamp. False when a piece was too long (the rest is dropped).
  bool appendText(std::string_view text);
  // Frees every line; the view goes back to following the end.
  void clearLog();

  enum class scroll { home, end, lineDown, lineUp, pageDown, pageUp, position };
  // Moves the bottom line; true when it changed (the view repaints).
  bool scrollLog(scroll command, long position = 0);

  std::size_t count() const { return lines_.size(); }
  const logLine& line(std::size_t index) const { return lines_[index]; }
  const std::deque<logLine>& lines() const { return lines_; }

  // The index of the line drawn at the bottom, -1 for the last line.
  long bottom() const { return bottom_; }
  // The bottom as a line index (-1 only while the log is empty).
  long bottomLine() const { return bottom_ < 0 ? long(lines_.size()) - 1 : bottom_; }
  // Whole rows the last paint drew; the view sets it.
  void setVisibleLines(long rows) { visible_ = rows < 0 ? 0 : rows; }
  long visibleLines() const { return visible_; }

  // FF FE, then per line its time stamp, "| ", the line and CR LF, in UTF-16LE. An
  // empty log writes nothing and gives true; false (an internal error) when the file
  // cannot be written.
  bool saveLog(const std::string& path) const;

  std::function<void(const logChange&)> changed;

 private:
  long last() const { return long(lines_.size()) - 1; }
  void notify(const logChange& change) const {
    if (changed) changed(change);
  }

  clockSource now_;
  std::deque<logLine> lines_;
  long bottom_ = -1;
  long visible_ = 0;
};

// The line as the view draws it: "[" stamp "] " first when the time is shown.
std::u16string logDisplayText(const logLine& line, bool showTime);

// The file name part of a saved log: "Zelvar_" + name + "_" + the local date and time
// "%d-%02d-%02d_%02d-%02d-%02d" + ".txt".
std::string proposedLogFileName(std::string_view name, std::chrono::system_clock::time_point when);
// A chosen name that does not end in ".txt" (ASCII letters compared without case)
// gets ".txt" appended.
std::string withTxtExtension(std::string name);

}  // namespace zv
