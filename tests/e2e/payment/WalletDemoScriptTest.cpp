// The terminal wallet demo: `lumo --deployment FILE --script wallet-demo.lumo` against a sandbox
// started as a separate program that offers the wallet: a QR payment the buyer's wallet makes from
// the screen, then a bar-code payment with the buyer's pay code before the camera.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(WalletDemoScript, PaysAQrCodeAndThenABarCode) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/wallet-demo.lumo", {}, "--virtual-clock", &skip,
                                        {"--extra-pay-types"});
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
