// "酒店详情" against an in-process operator: a hotel comes only with reply code "0000" and a result
// of 0; a refusal shows its text and leaves the table empty and the telephone button as it was.
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "support/AppTest.h"
#include "travel/hotel/HotelDetailViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class HotelDetailTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    operatorFake.replyWith([this](const std::string& op, const std::string&) {
      return sim::TestReply::xml(testing::rspXml(op, reply));
    });
  }
  std::string reply;
};

TEST_F(HotelDetailTest, AHotelOnlyFromAnAcceptedReply) {
  const std::string data = R"("DATA":{"HotelId":"7","HotelName":"悦居","Phone":"021-6000","Rooms":[]})";
  struct Case {
    const char* name;
    std::string reply;
    int sections;
    const char* callTitle;
    const char* said;  // the short message shown; nullptr: not looked at
  };
  const Case cases[] = {
      {"accepted", R"({"respCode":"0000","resultBean":{"RESULT":"0",)" + data + "}}", 2, "预订电话:021-6000",
       nullptr},
      {"accepted, result a number", R"({"respCode":"0000","resultBean":{"RESULT":0,)" + data + "}}", 2,
       "预订电话:021-6000", nullptr},
      {"result not 0", R"({"respCode":"0000","resultBean":{"RESULT":"1","MSG":"无此酒店",)" + data + "}}", 0,
       "预订电话", "无此酒店"},
      {"refused", R"({"respCode":"0099","respDesc":"系统繁忙","resultBean":{"RESULT":"0",)" + data + "}}", 0,
       "预订电话", "系统繁忙"},
      // A reply without a result is no hotel.
      {"no result", R"({"respCode":"0000","resultBean":{)" + data + "}}", 0, "预订电话", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply = c.reply;
    auto screen = std::make_shared<HotelDetailViewController>();
    showInStack(screen);
    const size_t before = operatorFake.postedTexts("RQHotelPub").size();
    const size_t said = shortMessages().size();
    screen->requestHotelDetail(
        Value::dict({{"HotelId", "7"}, {"startDate", "2027-01-05"}, {"endDate", "2027-01-06"}}));
    ASSERT_TRUE(waitForPosts("RQHotelPub", before + 1));
    idle();
    EXPECT_EQ(screen->tableView()->numberOfSections(), c.sections);
    EXPECT_EQ(screen->callBtn()->currentTitle(), c.callTitle);
    if (c.said) {
      ASSERT_EQ(shortMessages().size(), said + 1);
      EXPECT_EQ(shortMessages().back(), c.said);
    }
  }
}

}  // namespace
}  // namespace lumo
