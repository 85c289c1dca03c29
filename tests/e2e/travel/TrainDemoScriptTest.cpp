// The terminal train ticket demo: `lumo --deployment FILE --reader swipe --script train-demo.lumo`
// against a sandbox started as a separate program, on the virtual clock.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(TrainDemoScript, BuysTwoTicketsAndPaysByCardFromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/travel/train-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                                        "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  // The day's trains fit one page: a pull past its end asks for nothing, and the terminal says so.
  EXPECT_NE(result->output.find("> pull up tableView\n  上拉加载更多 (the pull asked for nothing: no further page)"),
            std::string::npos)
      << result->output;
}

}  // namespace
}  // namespace lumo
