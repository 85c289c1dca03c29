// The terminal settlement card demo (settlement-card-demo.lumo) against a sandbox program.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(SettlementCardDemoScript, AddsShowsAndChangesTheCardFromTheHomeScreen) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/withdrawal/settlement-card-demo.lumo", {}, "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
