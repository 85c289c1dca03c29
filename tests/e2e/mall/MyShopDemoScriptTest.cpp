// The terminal my-shop demo (myshop-demo.lumo) against a sandbox program: the seeded seller opens
// "我的店铺", renames it, puts goods on sale with a camera picture and takes them off again.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(MyShopDemoScript, TheSellerRenamesTheShopAndAddsAndDeletesGoods) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/mall/myshop-demo.lumo", {}, "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
