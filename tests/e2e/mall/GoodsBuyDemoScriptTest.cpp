// The terminal goods mall demo: `lumo --deployment FILE --reader swipe --script goods-buy-demo.lumo`
// against a sandbox started as a separate program, on the virtual clock.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(GoodsBuyDemoScript, BuysFromTheSellersShopAndFollowsTheOrdersFromTheTerminal) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/mall/goods-buy-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                              "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
