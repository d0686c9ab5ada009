/*
 * Tests logviewControl and its helpers. Each case builds a fresh log whose clock always reads
 * 13:04:05.067 local time, so every stamp is "13-04-05-067" and no state carries between examples.
 * Bytes go in through appendText; the cases check the decoded lines and their stamps, trimming at
 * capacity, where the bottom line lands after scrolling, the bytes saveLog writes, and the
 * proposed file names.
 */
#include "zvc/logs/logView.h"

#include "platform/textConv.h"
#include "testsupport/testSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zv {
namespace {

// 13:04:05.067 local time today.
std::chrono::system_clock::time_point fixedTime() {
  // Today's date comes from the current time so that mktime gets a valid local day; only hour,
  // minute and second are overwritten, and the 67 ms are added afterwards because std::tm holds no
  // fractions of a second.
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  parts.tm_hour = 13;
  parts.tm_min = 4;
  parts.tm_sec = 5;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts)) +
         std::chrono::milliseconds(67);
}

// Collects only the texts of the lines, so a whole result compares with the expected vector in one
// EXPECT_EQ.
std::vector<std::u16string> texts(const logviewControl& log) {
  std::vector<std::u16string> out;
  for (const logLine& line : log.lines()) out.push_back(line.text);
  return out;
}

TEST(LogView, AppendSplitsAndDecodes) {
  struct example {
    const char* name;
    std::string text;
    std::vector<std::u16string> lines;
  };
  // Per these cases, CR, LF and CR LF each end a line, empty pieces make no line, and a trailing
  // piece without an end still becomes one. A piece is cut at its first byte that is not valid
  // UTF-8: a lone E9, the overlong C0 AF, the surrogate ED A0 80, a truncated sequence or a stray
  // 80. When that byte comes first, nothing of the piece is kept.
  const example examples[] = {
      {"CR LF", "a\r\nb", {u"a", u"b"}},
      {"CR, LF, trailing piece", "a\rb\nc", {u"a", u"b", u"c"}},
      {"only line ends", "\r\n\n\r", {}},
      {"E9 then a letter", "ab\xE9z", {u"ab"}},
      {"nothing before the bad byte", "\xE9z", {}},
      {"two and three bytes", "\xC3\xA9t\xE2\x82\xAC", {u"ét€"}},
      {"four bytes", "x\xF0\x9F\x98\x80", {u"x\U0001F600"}},
      {"overlong", "o\xC0\xAFk", {u"o"}},
      {"surrogate", "s\xED\xA0\x80k", {u"s"}},
      {"truncated at the end", "ok\xE2\x82", {u"ok"}},
      {"stray continuation",
       "a\x80"
       "b\nc",
       {u"a", u"c"}},
  };
  for (const example& e : examples) {
    logviewControl log(fixedTime);
    log.appendText(e.text);
    EXPECT_EQ(texts(log), e.lines) << e.name;
    // Every line carries the stamp of the clock at the time it was appended, as
    // hour-minute-second-millisecond.
    for (const logLine& line : log.lines()) EXPECT_EQ(line.stamp, "13-04-05-067") << e.name;
  }
}

TEST(LogView, LongPieceEndsTheText) {
  test::logCapture diagnostics;
  logviewControl log(fixedTime);
  // A piece of logPieceLimit - 1 characters is accepted; the next call holds a piece of exactly
  // logPieceLimit, so it returns false, keeps the "a" before it and drops the long piece and the
  // "b" after it.
  EXPECT_TRUE(log.appendText(std::string(logPieceLimit - 1, 'x')));
  EXPECT_FALSE(log.appendText("a\n" + std::string(logPieceLimit, 'y') + "\nb"));
  ASSERT_EQ(log.count(), 2U);
  EXPECT_EQ(log.line(0).text.size(), logPieceLimit - 1);
  EXPECT_EQ(log.line(1).text, u"a");
}

TEST(LogView, TenThousandthLineDropsTheOldest3000) {
  logviewControl log(fixedTime);
  std::vector<logChange> changes;
  log.changed = [&](const logChange& c) { changes.push_back(c); };
  std::string burst;
  for (int i = 0; i < 9999; ++i) burst += "line " + std::to_string(i) + "\n";
  log.appendText(burst);
  ASSERT_EQ(changes.size(), 1U);  // one notice for the burst
  EXPECT_EQ(changes[0].added, 9999U);
  EXPECT_EQ(log.count(), 9999U);
  EXPECT_EQ(log.bottom(), -1);

  log.appendText("line 9999");
  EXPECT_EQ(log.count(), 7000U);
  EXPECT_EQ(log.line(0).text, u"line 3000");
  EXPECT_EQ(log.line(6999).text, u"line 9999");
  EXPECT_EQ(changes.back().dropped, 3000U);
  EXPECT_EQ(log.bottom(), -1);  // the view at the end stays there

  // Whatever arrives, the store stays below its capacity.
  for (int i = 0; i < 25000; ++i) log.appendText(std::string(100, 'z'));
  EXPECT_LT(log.count(), logCapacity);
}

TEST(LogView, ScrolledViewKeepsItsPlaceThroughTrimming) {
  struct example {
    long bottomBefore;
    long bottomAfter;
  };
  // Visible rows 30: a bottom above the first screenful after trimming becomes 29.
  for (const example e : {example{5000, 2000}, example{3100, 100}, example{100, 29}}) {
    logviewControl log(fixedTime);
    log.setVisibleLines(30);
    for (int i = 0; i < 9999; ++i) log.appendText("l");
    // scroll::position takes the top position P, and the bottom is P plus the visible rows: P =
    // bottomBefore - 30 puts the bottom at bottomBefore, which the ASSERT checks.
    log.scrollLog(logviewControl::scroll::position, e.bottomBefore - 30);
    ASSERT_EQ(log.bottom(), e.bottomBefore);
    log.appendText("new");
    EXPECT_EQ(log.bottom(), e.bottomAfter) << e.bottomBefore;
  }
}

TEST(LogView, Scrolling) {
  using s = logviewControl::scroll;
  struct example {
    std::size_t count;
    long visible;
    long start;  // position P that puts the bottom where the case begins; -1 the end
    s command;
    long bottom;  // the bottom line after the command
  };
  const example examples[] = {
      {10, 40, -1, s::home, 9},  // shorter than the window: the last line stays at the bottom
      {100, 10, -1, s::home, 9},      {100, 10, 0, s::end, 99},
      {100, 10, 40, s::lineUp, 49},   {100, 10, 0, s::lineUp, 9},
      {100, 10, 40, s::lineDown, 51}, {100, 10, -1, s::lineDown, 99},
      {100, 10, 40, s::pageUp, 40},   {100, 10, 5, s::pageUp, 9},
      {100, 10, 40, s::pageDown, 60}, {100, 10, 85, s::pageDown, 99},
  };
  for (const example& e : examples) {
    logviewControl log(fixedTime);
    log.setVisibleLines(e.visible);
    for (std::size_t i = 0; i < e.count; ++i) log.appendText("l");
    // A start of -1 leaves the log at its end, the state it has after appending.
    if (e.start >= 0) log.scrollLog(s::position, e.start);
    log.scrollLog(e.command);
    EXPECT_EQ(log.bottomLine(), e.bottom) << int(e.command) << " from " << e.start;
  }
}

TEST(LogView, SavedFileBytes) {
  test::tempDir dir;
  logviewControl log(fixedTime);
  // Saving an empty log reports success but creates no file.
  EXPECT_TRUE(log.saveLog(dir / "empty.txt"));
  EXPECT_FALSE(test::exists(dir / "empty.txt"));  // an empty log writes nothing

  // The bytes are "a", CR LF, "ét" and then a lone E9, so the second line is cut at the bad byte
  // and holds only "ét".
  log.appendText("a\r\n\xC3\xA9t\xE9");
  ASSERT_TRUE(log.saveLog(dir / "log.txt"));
  // The file is UTF-16LE after the byte-order mark FF FE, and each line is written as "stamp|
  // text" followed by CR LF.
  EXPECT_EQ(test::readFile(dir / "log.txt"),
            "\xFF\xFE" + test::utf16le(u"13-04-05-067| a\r\n13-04-05-067| ét\r\n"));
  // The drawing shows the stamp only with the time on; the file always has it.
  EXPECT_EQ(logDisplayText(log.line(0), true), u"[13-04-05-067] a");
  EXPECT_EQ(logDisplayText(log.line(0), false), u"a");

  test::logCapture diagnostics;
  // A directory that does not exist makes saveLog return false.
  EXPECT_FALSE(log.saveLog(dir / "missing/dir/log.txt"));

  // clearLog empties the store and sets the bottom back to -1, the end.
  log.clearLog();
  EXPECT_EQ(log.count(), 0U);
  EXPECT_EQ(log.bottom(), -1);
}

TEST(LogView, FileNames) {
  EXPECT_EQ(proposedLogFileName("00.1A.2B.3C.4D.5E", fixedTime()).substr(0, 25),
            "Zelvar_00.1A.2B.3C.4D.5E_");
  // The name ends with the given time as _HH-MM-SS.txt. withTxtExtension appends ".txt" unless the
  // name already ends with it in any case, so "a.log" gains it and a bare "txt" gains ".txt" as
  // well.
  EXPECT_TRUE(proposedLogFileName("TFTP", fixedTime()).ends_with("_13-04-05.txt"));
  const std::pair<std::string, std::string> names[] = {{"/tmp/mylog", "/tmp/mylog.txt"},
                                                       {"/tmp/a.TXT", "/tmp/a.TXT"},
                                                       {"/tmp/a.log", "/tmp/a.log.txt"},
                                                       {"txt", "txt.txt"}};
  for (const auto& [chosen, written] : names) EXPECT_EQ(withTxtExtension(chosen), written);
}

}  // namespace
}  // namespace zv
