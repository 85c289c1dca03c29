/*
 * Checks the random source and what is built on it: raw bytes, bounded numbers and shuffling. The
 * source can be swapped, so the tests put in a seeded one for repeatable runs or a scripted one to
 * decide each draw. Passing null brings back the source that follows no seed. The bounded numbers
 * are checked at the exact limits where a draw is rejected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "platform/core/SecureRandom.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class SecureRandomTest : public testing::LumoTest {};

TEST_F(SecureRandomTest, SystemSourceGivesFreshBytes) {
  auto a = SecureRandom::bytes(16), b = SecureRandom::bytes(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(SecureRandom::bytes(0).empty());
}

TEST_F(SecureRandomTest, SeededSourceIsDeterministic) {
  SecureRandom::setSource(SecureRandom::seeded(42));
  auto a = SecureRandom::bytes(20);
  auto a64 = SecureRandom::next64();
  // Setting the seed again restarts the sequence, so the same calls in the same order must give
  // the same values.
  SecureRandom::setSource(SecureRandom::seeded(42));
  EXPECT_EQ(SecureRandom::bytes(20), a);
  EXPECT_EQ(SecureRandom::next64(), a64);
  SecureRandom::setSource(SecureRandom::seeded(43));
  EXPECT_NE(SecureRandom::bytes(20), a);
  SecureRandom::setSource(nullptr);
  EXPECT_NE(SecureRandom::bytes(20), a);
}

// A source that hands out scripted 32-bit values, most significant byte first.
SecureRandom::Source scripted(std::vector<uint32_t> values) {
  // Held by shared pointer so that copies of the returned function go on reading from one
  // position.
  auto queue = std::make_shared<std::deque<uint8_t>>();
  for (uint32_t v : values)
    for (int s = 24; s >= 0; s -= 8) queue->push_back(static_cast<uint8_t>(v >> s));
  return [queue](uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      // An exhausted script yields zeros. A zero is itself rejected for bounds such as 10, so each
      // case must end with a draw that is accepted.
      out[i] = queue->empty() ? 0 : queue->front();
      if (!queue->empty()) queue->pop_front();
    }
  };
}

TEST_F(SecureRandomTest, UniformRejectsDrawsThatWouldBias) {
  struct Case {
    uint32_t n;
    std::vector<uint32_t> draws;
    uint32_t expected;
  };
  const Case cases[] = {
      // 2^32 mod 0x80000001 = 0x7FFFFFFF: draws below it are thrown away.
      {0x80000001u, {0, 0x7FFFFFFEu, 0x80000000u}, 0x80000000u},
      {0x80000001u, {0x7FFFFFFFu}, 0x7FFFFFFFu},
      {10, {0xFFFFFFFFu}, 0xFFFFFFFFu % 10},  // 2^32 mod 10 = 6: only 0..5 are rejected
      {10, {3, 17}, 7},
      {256, {0x12345678u}, 0x78},  // a power of two needs no rejection
  };
  // Dropping the lowest 2^32 mod n values leaves a whole multiple of n, so each remainder is
  // equally likely. For 10 the limit is 6: 3 is thrown away and 17 gives 7. For 0x80000001 the
  // draw 0x7FFFFFFE is still rejected and 0x7FFFFFFF is the first to pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    SecureRandom::setSource(scripted(c.draws));
    EXPECT_EQ(SecureRandom::uniform(c.n), c.expected);
  }
  // Bounds 0 and 1 both give 0, so a zero bound must not reach the modulo.
  EXPECT_EQ(SecureRandom::uniform(0), 0u);
  EXPECT_EQ(SecureRandom::uniform(1), 0u);
}

TEST_F(SecureRandomTest, ShuffleIsAnEvenPermutation) {
  // The fixed seed makes the counts below the same on every run.
  SecureRandom::setSource(SecureRandom::seeded(1));
  std::map<std::vector<int>, int> seen;
  for (int round = 0; round < 6000; ++round) {
    std::vector<int> v{0, 1, 2};
    SecureRandom::shuffle(v.begin(), v.end());
    ++seen[v];
  }
  ASSERT_EQ(seen.size(), 6u);
  // 6000 rounds over 6 orders give 1000 each on average. The standard deviation is about 29, so
  // 150 allows roughly five of them.
  for (const auto& [perm, count] : seen) EXPECT_NEAR(count, 1000, 150);

  std::vector<int> keys{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  SecureRandom::shuffle(keys.begin(), keys.end());
  // Sorting gives back the ten starting values, which shows that none was lost or doubled.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace lumo::platform
