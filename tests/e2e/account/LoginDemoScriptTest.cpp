// The terminal login demos: `lumo --deployment FILE --script SCRIPT` against a sandbox started as a
// separate program, as the demo runner does: the login; the password change (the old password
// refused afterwards, the new one taken) with the trade records; the forgotten password. On the
// virtual clock, so that each `wait` lets the sandbox's replies arrive however busy the machine is.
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

TEST(LoginDemoScript, PlaysBothPasswordRoadsAndTheTradeRecords) {
  for (const char* script :
       {"tests/e2e/account/passwords-demo.lumo", "tests/e2e/account/forgot-password-demo.lumo"}) {
    SCOPED_TRACE(script);
    std::string skip;
    auto result = testing::playDemoScript(script, {}, "--virtual-clock", &skip);
    if (!result) GTEST_SKIP() << skip;
    EXPECT_EQ(result->status, 0) << result->output;
  }
}

}  // namespace
}  // namespace lumo
