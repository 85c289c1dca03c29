// Amounts and card numbers corrected from the terminal (amount-keys-demo.lumo) against a sandbox
// program: a comma in an amount is refused with its reason and never multiplies it, full-width
// digits and Chinese full stops read as meant, and `clear` empties a field and a form's text area.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(AmountKeysDemoScript, AmountsAndCardNumbersAreCorrectedInPlace) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/services/amount-keys-demo.lumo",
                                        "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
