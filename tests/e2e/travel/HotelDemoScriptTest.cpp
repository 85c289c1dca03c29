// The terminal hotel demo: `lumo --deployment FILE --reader swipe --script hotel-demo.lumo`
// against a sandbox started as a separate program, on the virtual clock, located in Shanghai.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

TEST(HotelDemoScript, BooksTwoRoomsAndFollowsTheBookingFromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript(
      "tests/e2e/travel/hotel-demo.lumo",
      "LUMO_LOCATION='31.2304,121.4737,上海市黄浦区人民大道200号' LUMO_LOCATION_AREA='上海市|上海市|黄浦区|200001'",
      "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

}  // namespace
}  // namespace lumo
