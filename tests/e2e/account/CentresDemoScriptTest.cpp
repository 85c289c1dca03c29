// The terminal demo of the user's own corner (centres-demo.lumo) against a sandbox program.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(CentresDemoScript, PlaysThePersonalCentrePointsALectureAMessageAShareAndTheHotLine) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/account/centres-demo.lumo", {}, "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  // The hot line's call prompt is told as the phone would show it.
  EXPECT_NE(result->output.find("· call.prompt 400-800-5678 ([取消|呼叫])"), std::string::npos)
      << result->output;
}

}  // namespace
}  // namespace lumo
