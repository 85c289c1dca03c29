// The terminal transfer demo: `lumo --reader swipe --script transfer-to-payee-demo.lumo` against a
// sandbox started as a separate program, on the virtual clock: a payee added with its card read by
// the simulated swipe reader, a transfer to it paid by card, then the payee listed.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(TransferToPayeeDemoScript, TransfersToANewPayeeWithTheSimulatedReaderFromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/services/transfer-to-payee-demo.lumo",
                                        "LUMO_LOCATION=31.230416,121.473701", "--reader swipe --virtual-clock",
                                        &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
