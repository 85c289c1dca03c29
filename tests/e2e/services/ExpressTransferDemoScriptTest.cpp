// The terminal express-transfer demo (express-transfer-demo.lumo) against a sandbox program: a new
// payee, the transfer paid from the balance, the lower balance, the payee listed.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(ExpressTransferDemoScript, PaysANewPayeeFromTheBalance) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/services/express-transfer-demo.lumo", {}, "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
