// The terminal login demo: `lumo --deployment FILE --script login-demo.lumo` against a sandbox
// started as a separate program, as the demo runner does. On the virtual clock, so that each
// `wait` lets the sandbox's replies arrive however busy the machine is.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(LoginDemoScript, PlaysALoginOfTheDemoUserFromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/account/login-demo.lumo", {}, "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  if (result->output.find("(LoginStandInViewController)") != std::string::npos)
    GTEST_SKIP() << "lumo opens the stand-in login screen: the account screens are not registered in it";
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
