// The terminal demo of the user's own corner (centres-demo.lumo) against a sandbox program.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(CentresDemoScript, PlaysThePersonalCentrePointsALectureAMessageAndAShare) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/account/centres-demo.lumo", {}, "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
