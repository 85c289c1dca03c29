// The terminal air ticket demo: `lumo --deployment FILE --script air-demo.lumo` against a sandbox
// started as a separate program, on the virtual clock.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(AirDemoScript, BuysATicketPaysFromTheBalanceAndFindsTheOrder) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/travel/air-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                                        "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
