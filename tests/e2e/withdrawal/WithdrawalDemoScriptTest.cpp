// The terminal cash-out demo (withdrawal-demo.lumo) against a sandbox program.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(WithdrawalDemoScript, AddsACardAndCashesOutFromTheHomeScreen) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/withdrawal/withdrawal-demo.lumo", {},
                                        "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
