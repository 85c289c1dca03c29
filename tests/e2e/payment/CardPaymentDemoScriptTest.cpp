// The terminal card-payment demo: `lumo --deployment FILE --reader swipe --script
// card-payment-demo.lumo` against a sandbox started as a separate program, as the demo runner does.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(CardPaymentDemoScript, PaysByCardWithTheSimulatedReaderFromTheTerminal) {
  // The reader talks over the real-time audio link; on a machine starved of CPU (a whole test
  // suite in parallel under sanitizers) its first answer can miss the link's deadline and the
  // chooser says the reader was not found. Then the demo is played once more, from the start.
  std::optional<testing::RunResult> result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string skip;
    result = testing::playDemoScript("tests/e2e/payment/card-payment-demo.lumo",
                                     "LUMO_LOCATION=31.230416,121.473701", "--reader swipe", &skip);
    if (!result) GTEST_SKIP() << skip;
    if (result->status == 0 || result->output.find("设备连接失败") == std::string::npos) break;
  }
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
