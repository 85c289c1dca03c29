// The merchant's till of the terminal: `order new` against a sandbox started as a separate
// program (its admin interface found beside the deployment file), then the scan screen.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(OrderTillDemoScript, MakesAnOrderWithItsCodePictures) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/order-till-demo.lumo", "", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  ASSERT_EQ(result->status, 0) << result->output;
  EXPECT_NE(result->output.find("of 1250 fen for 13800138000"), std::string::npos) << result->output;
  EXPECT_NE(result->output.find("code 2088000000000001#"), std::string::npos) << result->output;
  EXPECT_NE(result->output.find("link https://pay.lumo.test/pay?product_id=0000000000&total_fee=1250"),
            std::string::npos)
      << result->output;
  EXPECT_NE(result->output.find("-url.png"), std::string::npos) << result->output;
}

}  // namespace
}  // namespace lumo
