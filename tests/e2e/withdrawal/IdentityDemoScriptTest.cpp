// The terminal real-name check demo (identity-demo.lumo) against a sandbox program: register, the
// identity form, three sample pictures, "待审核", the reviewer's approval, "已认证" after logging
// in again.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(IdentityDemoScript, RegistersUploadsThePicturesAndIsApproved) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/withdrawal/identity-demo.lumo", {}, "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
