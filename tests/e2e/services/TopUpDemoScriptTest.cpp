// The terminal top-up demo: `lumo --reader swipe --script topup-demo.lumo` against a sandbox
// started as a separate program, on the virtual clock: a phone topped up with 100 yuan paid by
// card with the simulated swipe reader.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(TopUpDemoScript, TopsUpAPhoneWithTheSimulatedReaderFromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/services/topup-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                                        "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
