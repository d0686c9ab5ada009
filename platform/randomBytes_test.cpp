#include "platform/randomBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace zv {
namespace {

// Every byte of a request is filled, whatever its size (getrandom hands out large
// requests in pieces), and no two tokens repeat.
TEST(RandomBytes, FillsEveryByteAndNeverRepeats) {
  std::set<std::array<unsigned char, 32>> tokens;
  for (int i = 0; i < 64; ++i) {
    std::array<unsigned char, 32> token{};
    ASSERT_TRUE(fillRandom(token));
    EXPECT_TRUE(tokens.insert(token).second);
  }
  // A zero-filled megabyte keeps zeros only where chance put them: about 1 in 256.
  std::vector<unsigned char> large(1 << 20, 0);
  ASSERT_TRUE(fillRandom(large));
  const auto zeros = std::count(large.begin(), large.end(), 0);
  EXPECT_LT(zeros, 2 * (1 << 20) / 256);
  const std::size_t tail = std::count(large.end() - 4096, large.end(), 0);
  EXPECT_LT(tail, 64u);  // the last piece was filled as well
  EXPECT_TRUE(fillRandom({}));
}

}  // namespace
}  // namespace zv
