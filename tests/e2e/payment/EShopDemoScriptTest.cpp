// The terminal e-shop demo: `lumo --deployment FILE --script eshop-demo.lumo` against a sandbox
// started as a separate program: the partner site, the bridge and the balance payment together.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(EShopDemoScript, BuysOnThePartnerSiteAndPaysFromTheBalance) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/eshop-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                                        "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

// The same shop paid without a card reader: the quick form, then the bank's page (the sandbox
// offering the extra pay types, as `make run`'s does).
TEST(EShopDemoScript, PaysWithoutAReaderOnTheQuickFormAndOnTheBanksPage) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/nocard-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                                        "--virtual-clock", &skip, {"--extra-pay-types"});
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
