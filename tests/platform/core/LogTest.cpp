/*
 * Checks level filtering, lazy arguments and the masking of sensitive text. Log lines pass through
 * the macros to a sink function that stores them in a static list, which the tests then compare.
 * The fixture empties that list and installs the sink before each test; masking is tested directly
 * on strings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/Log.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

// The sink is a plain function and can hold no state, so it shares this static list with the
// tests.
std::vector<std::string>& captured() {
  static std::vector<std::string> lines;
  return lines;
}

void capture(LogLevel level, std::string_view tag, std::string_view message) {
  // The views are copied into a string of their own, so the entry does not depend on the caller's
  // buffers. The level is stored as its number, as in "2 T: warn 3".
  captured().push_back(std::to_string(static_cast<int>(level)) + " " + std::string(tag) + ": " +
                       std::string(message));
}

class LogTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    captured().clear();
    Log::setSink(&capture);
  }
};

TEST_F(LogTest, LevelsFilter) {
  Log::setLevel(LogLevel::Warn);
  LOG_DEBUG("T", "debug {}", 1);
  LOG_INFO("T", "info {}", 2);
  LOG_WARN("T", "warn {}", 3);
  LOG_ERROR("T", "error {}", 4);
  EXPECT_EQ(captured(), (std::vector<std::string>{"2 T: warn 3", "3 T: error 4"}));
  Log::setLevel(LogLevel::None);
  LOG_ERROR("T", "silent");
  EXPECT_EQ(captured().size(), 2u);
}

TEST_F(LogTest, ArgumentsAreNotFormattedWhenTheLevelIsOff) {
  Log::setLevel(LogLevel::Error);
  int evaluated = 0;
  auto costly = [&] { return ++evaluated; };
  // The lambda counts its own calls, so 0 shows that the level is tested before the argument is
  // evaluated.
  LOG_DEBUG("T", "{}", costly());
  EXPECT_EQ(evaluated, 0);
}

TEST_F(LogTest, Masking) {
  // From 13 digits the first six and last four stay: 19 digits leave 9 stars. With 8 to 12 only
  // the last four stay, and shorter text is hidden whole.
  const std::pair<std::string, std::string> cards[] = {
      {"6222021234567890123", "622202*********0123"},
      {"6222021234567", "622202***4567"},
      {"622202123456", "********3456"},
      {"12345678", "****5678"},
      {"1234567", "*******"},
      {"", ""},
  };
  for (const auto& [in, out] : cards) EXPECT_EQ(maskCardNumber(in), out) << in;
  EXPECT_EQ(maskSecret("123456"), "******");
  EXPECT_EQ(maskSecret(std::string(40, 'k')), "(40 chars)");

  // Only long digit runs are masked, so the 8-digit order number stays. Letters touching a run do
  // not protect it.
  const std::pair<std::string, std::string> texts[] = {
      {"card 6222021234567890123 paid", "card 622202*********0123 paid"},
      {"order 20260115 amount 1500", "order 20260115 amount 1500"},
      {"a6222021234567890b", "a622202******7890b"},
      {"pan=6222021234567890123;pan2=4111111111111111", "pan=622202*********0123;pan2=411111******1111"},
  };
  for (const auto& [in, out] : texts) EXPECT_EQ(redact(in), out) << in;
}

}  // namespace
}  // namespace lumo::platform
