// The terminal repayment demo: `lumo --reader swipe --script repayment-demo.lumo` against a sandbox
// started as a separate program, on the virtual clock: a new credit card repaid by card with the
// simulated swipe reader, then listed among the saved credit cards.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(RepaymentDemoScript, RepaysACreditCardWithTheSimulatedReaderFromTheTerminal) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/services/repayment-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                              "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
