// The terminal gift packet demo: `lumo --deployment FILE --script gift-demo.lumo` against a sandbox
// started as a separate program, on the virtual clock: a packet sent from the balance by one user,
// opened and credited on the same phone by the other.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(GiftDemoScript, SendsAPacketFromTheBalanceAndThePayeeOpensIt) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/mall/gift-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                                        "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
