// A server's text with control characters on the terminal (server-escapes-demo.lumo): the
// sandbox's bank list names a bank with a window-title change, a screen clear, an 8-bit CSI, DEL
// and a right-to-left override; lumo prints the name with each of them escaped, in the list and
// in the payee form's bank field, and nothing of it raw.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(ServerEscapesDemoScript, AServersBankNameReachesTheTerminalEscaped) {
  std::string skip;
  auto result = testing::playDemoScript(
      "tests/e2e/services/server-escapes-demo.lumo", "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock",
      &skip,
      {"--extra-bank",
       R"({"bankId":"999","bankName":"\u001b]0;evil\u0007\u001b[2J\u009b31m\u007f\u202e交通银行"})"});
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  for (const std::string raw : {"\x1b", "\x07", "\u009b", "\x7f", "\u202e"})
    EXPECT_EQ(result->output.find(raw), std::string::npos) << result->output;
}

}  // namespace
}  // namespace lumo
