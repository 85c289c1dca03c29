// The terminal bill demo: `lumo --reader swipe --script bill-demo.lumo` against a sandbox started
// as a separate program, on the virtual clock: a bill's bar-code picture scanned, the bill paid
// by card with the simulated swipe reader, the same bill refused when ordered again and another
// company's bill refused by the screen.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(BillDemoScript, PaysAScannedBillByCardOnceFromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/services/bill-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                                        "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
