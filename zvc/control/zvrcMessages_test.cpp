#include "zvc/control/zvrcMessages.h"

#include "platform/textConv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zv {
namespace {

using bytes = std::vector<unsigned char>;

std::vector<viewerMessage> parseInPieces(const bytes& input, std::size_t piece) {
  viewerMessageParser parser;
  std::vector<viewerMessage> out;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    std::size_t n = std::min(piece, input.size() - at);
    parser.feed(std::span(input.data() + at, n), [&](viewerMessage&& m) {
      out.push_back(std::move(m));
      return true;
    });
  }
  return out;
}

bytes raw(std::string_view text) {
  return bytes(text.begin(), text.end());
}

std::string describe(const std::vector<viewerMessage>& messages) {
  std::string text;
  for (const viewerMessage& m : messages) {
    text += std::to_string(int(m.type));
    if (m.type == viewerMessageType::text) text += "[" + m.text + "]";
    text += ' ';
  }
  return text;
}

// Every stream gives the same messages however it is split: all at once, byte by byte,
// or in pieces of 2, 3 and 7 bytes.
TEST(ViewerMessages, SameMessagesHoweverTheBytesArrive) {
  struct row {
    std::string input;
    std::string messages;
  };
  const std::vector<row> rows = {
      {std::string("\x02\x03\x04", 3), "2 3 4 "},
      {std::string("\x01\x05hello\x02", 8), "1[hello] 2 "},
      {std::string("\x01\x00\x03", 3), "1[] 3 "},                          // an empty line
      {std::string("\x00\x05\xff\x02", 4), "2 "},                          // unknown types
      {std::string("\x01\x03\x02\x03\x04\x04", 6), "1[\x02\x03\x04] 4 "},  // types inside text
      {std::string("\x01\x04"
                   "ab",
                   4),
       ""},  // an unfinished line gives nothing yet
      {std::string("\x01\x02\x00\x00\x02", 5), std::string("1[\0\0] 2 ", 8)},
  };
  for (const row& r : rows) {
    for (std::size_t piece :
         {std::size_t(1000), std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7)}) {
      EXPECT_EQ(describe(parseInPieces(raw(r.input), piece)), r.messages)
          << "input of " << r.input.size() << " bytes in pieces of " << piece;
    }
  }
}

// A line of the longest length keeps all 255 bytes; a sink that says stop ends the
// parsing at once.
TEST(ViewerMessages, LongestLineAndStoppingSink) {
  bytes input = {1, 255};
  input.insert(input.end(), 255, 'x');
  input.push_back(2);
  std::vector<viewerMessage> out = parseInPieces(input, 100);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, std::string(255, 'x'));

  viewerMessageParser parser;
  int seen = 0;
  bytes three = {2, 2, 2};
  EXPECT_FALSE(parser.feed(three, [&](viewerMessage&&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
}

// Random bytes in random pieces never give a line longer than 255 bytes, and what the
// log gets from each is valid UTF-8 without control characters.
TEST(ViewerMessages, RandomBytesStayBounded) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    bytes input(std::uniform_int_distribution<int>(0, 4000)(random));
    for (unsigned char& b : input) b = static_cast<unsigned char>(random());
    std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 600)(random);
    for (const viewerMessage& m : parseInPieces(input, piece)) {
      ASSERT_LE(m.text.size(), 255u);
      std::string line = viewerLogText(m.text);
      EXPECT_EQ(toUtf8(fromUtf8(line)), line);
      for (unsigned char c : line) EXPECT_FALSE(c < 0x20 || c == 0x7F);
    }
  }
}

// What a viewer's line becomes in the log.
TEST(ViewerMessages, LogText) {
  struct row {
    std::string raw;
    std::string line;
  };
  const std::vector<row> rows = {
      {"Соединение установлено", "Соединение установлено"},
      {std::string("cut\0hidden", 10), "cut"},
      {"tab\tand\r\nbreak", "tab and  break"},
      {"escape \x1b[31mred", "escape  [31mred"},
      {"broken \xc3 utf-8 \xff", "broken \xef\xbf\xbd utf-8 \xef\xbf\xbd"},
      {"trailing  \n", "trailing"},
      {"\x01\x02", ""},
  };
  for (const row& r : rows) EXPECT_EQ(viewerLogText(r.raw), r.line) << r.raw;
}

// The password answer is the star, the 32 characters and the 0 byte: 34 bytes.
TEST(ViewerMessages, PasswordAnswer) {
  std::string answer = passwordAnswer(passwordDigest("secret"));
  ASSERT_EQ(answer.size(), 34u);
  EXPECT_EQ(answer, std::string("*52a804f9c38b2f46d3acb690e53079ac\0", 34));
  EXPECT_EQ(sessionOverByte, std::string_view("\0", 1));
}

}  // namespace
}  // namespace zv
