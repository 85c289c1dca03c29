// "酒店详情" against an in-process operator: a hotel comes only with reply code "0000" and a result
// of 0; a refusal shows its text and leaves the table empty and the telephone button as it was.
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/TableView.h"
#include "support/AppTest.h"
#include "travel/hotel/HotelDetailViewController.h"
#include "travel/hotel/HotelOrderListViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class HotelDetailTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    // The handler reads `reply` when a request arrives and answers under the operation asked for,
    // so a case sets the text first.
    operatorFake.replyWith([this](const std::string& op, const std::string&) {
      return sim::TestReply::xml(testing::rspXml(op, reply));
    });
  }
  std::string reply;
};

TEST_F(HotelDetailTest, AHotelOnlyFromAnAcceptedReply) {
  // A fragment without outer braces, put into every reply below, the refused ones included. An
  // empty table therefore comes from the rule and not from missing data.
  const std::string data = R"("DATA":{"HotelId":"7","HotelName":"悦居","Phone":"021-6000","Rooms":[]})";
  struct Case {
    const char* name;
    std::string reply;
    int sections;
    const char* callTitle;
    const char* said;  // the short message shown; nullptr: not looked at
  };
  // "RESULT" may be the text "0" or the number 0. Leaving it out gives no hotel here, although the
  // same gap counts as success for a booking's state in the next test.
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
    // A new screen for each case, so the button starts with its plain title and nothing stays from
    // an accepted hotel.
    auto screen = std::make_shared<HotelDetailViewController>();
    showInStack(screen);
    // Both counts are taken before the request, since posts and messages pile up over the cases.
    const size_t before = operatorFake.postedTexts("RQHotelPub").size();
    const size_t said = shortMessages().size();
    screen->requestHotelDetail(
        Value::dict({{"HotelId", "7"}, {"startDate", "2027-01-05"}, {"endDate", "2027-01-06"}}));
    ASSERT_TRUE(waitForPosts("RQHotelPub", before + 1));
    idle();
    EXPECT_EQ(screen->tableView()->numberOfSections(), c.sections);
    EXPECT_EQ(screen->callBtn()->currentTitle(), c.callTitle);
    // A null `said` skips the check, so these cases do not claim that no message appeared.
    if (c.said) {
      ASSERT_EQ(shortMessages().size(), said + 1);
      EXPECT_EQ(shortMessages().back(), c.said);
    }
  }
}

// "订单详情": a booking's state, fetched once as the screen opens, shown only from an accepted
// reply; of its rows only the telephone row dials.
TEST_F(HotelDetailTest, ABookingStateShowsItsDetailAndOnlyTheTelephoneRowDials) {
  // Holds no closing brace, so a case can append its guest list or end the object at once.
  const std::string detail =
      R"("RoomTypeName":"大床房","HotelName":"悦居","HotelAddress":"长宁路1号","SumPrice":"600.00",)"
      R"("RoomCount":"2","StateName":"已确认","OrderNo":"H1","CardNumber":"","HotelPhone":"021-6000",)"
      R"("Contactor":{"Name":"王五","MobilePhone":"13900001111"})";
  struct Case {
    const char* name;
    std::string reply;
    int sections;
    int guests;
    const char* said;  // the short message shown; nullptr: none
  };
  // Guest rows come from the "Gutests" list, and a missing list and an empty one both give none.
  // "RESULT" is read as a leading integer: " 0 " counts as 0 and passes, "2单" counts as 2 and is
  // refused with its MSG.
  const Case cases[] = {
      {"two guests",
       R"({"respCode":"0000","resultBean":{"RESULT":0,"DATA":{)" + detail +
           R"(,"Gutests":[{"Name":"张三"},{"Name":"李四"}]}}})",
       2, 2, nullptr},
      {"no guests", R"({"respCode":"0000","resultBean":{"RESULT":"0","DATA":{)" + detail + "}}}", 2, 0, nullptr},
      {"empty guests", R"({"respCode":"0000","resultBean":{"RESULT":"0","DATA":{)" + detail + R"(,"Gutests":[]}}})",
       2, 0, nullptr},
      {"result not 0", R"({"respCode":"0000","resultBean":{"RESULT":"1","MSG":"无此订单","DATA":{)" + detail + "}}}",
       0, 0, "无此订单"},
      // One rule with the order list: "RESULT" read as an integer, 0 is success.
      {"result missing", R"({"respCode":"0000","resultBean":{"DATA":{)" + detail + "}}}", 2, 0, nullptr},
      {"result a text read as 0",
       R"({"respCode":"0000","resultBean":{"RESULT":" 0 ","DATA":{)" + detail + "}}}", 2, 0, nullptr},
      {"result a text read as 2",
       R"({"respCode":"0000","resultBean":{"RESULT":"2单","MSG":"查询失败","DATA":{)" + detail + "}}}", 0, 0,
       "查询失败"},
      {"refused", R"({"respCode":"0099","respDesc":"系统繁忙"})", 0, 0, "系统繁忙"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply = c.reply;
    // Drops what earlier cases dialled, so the count of openURL events below belongs to this case.
    EventRecorder::clear();
    auto screen = std::make_shared<HotelOrderStateViewController>();
    // Has to be set before the screen is shown, because opening it sends the request.
    screen->orderId = "H1";
    const size_t before = operatorFake.postedTexts("RQHotelGetStatePub").size();
    const size_t said = shortMessages().size();
    showInStack(screen);
    ASSERT_TRUE(waitForPosts("RQHotelGetStatePub", before + 1));
    idle();
    // The request must carry the id set above.
    EXPECT_NE(operatorFake.postedTexts("RQHotelGetStatePub").back().find("H1"), std::string::npos);
    TableView& table = *screen->tableView();
    EXPECT_EQ(table.numberOfSections(), c.sections);
    if (c.said) {
      ASSERT_EQ(shortMessages().size(), said + 1);
      EXPECT_EQ(shortMessages().back(), c.said);
    } else {
      EXPECT_EQ(shortMessages().size(), said);
    }
    // A refused booking has no sections, so there are no rows to read or select.
    if (c.sections == 0) continue;
    EXPECT_EQ(screen->tableView_numberOfRowsInSection(table, 0), 4);
    EXPECT_EQ(screen->tableView_numberOfRowsInSection(table, 1), c.guests);
    auto head = std::dynamic_pointer_cast<OrderStateCell>(screen->tableView_viewForHeaderInSection(table, 0));
    ASSERT_NE(head, nullptr);
    // SumPrice is already the total: 600.00 for two rooms is shown as sent and not multiplied.
    EXPECT_EQ(head->priceLabel->text(), "总价：600.00元，共2间");
    EXPECT_EQ(head->stateLabel->text(), "订单状态：已确认");
    EXPECT_EQ(head->addressLabel->text(), "地址：长宁路1号");
    // The contact is the last of the four rows, with name and mobile number joined by a bar.
    auto contact = screen->tableView_cellForRowAtIndexPath(table, IndexPath::of(3, 0));
    EXPECT_EQ(contact->textLabel().text(), "联系人");
    EXPECT_EQ(contact->detailTextLabel()->text(), "王五|13900001111");
    if (c.guests == 2) {
      // Rows count from 0 and the labels from 1, so row 1 is "房客姓名2" and shows the second guest.
      auto guest = screen->tableView_cellForRowAtIndexPath(table, IndexPath::of(1, 1));
      EXPECT_EQ(guest->textLabel().text(), "房客姓名2");
      EXPECT_EQ(guest->detailTextLabel()->text(), "李四");
    }
    // Selects every row of both sections, so a second row that dialled would raise the count above
    // one.
    for (int row = 0; row < 4; ++row) screen->tableView_didSelectRowAtIndexPath(table, IndexPath::of(row, 0));
    for (int row = 0; row < c.guests; ++row) screen->tableView_didSelectRowAtIndexPath(table, IndexPath::of(row, 1));
    auto calls = EventRecorder::ofKind("openURL");
    // Must stop the test on a mismatch, since the next line reads the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].subject, "telprompt:021-6000");
  }
}

}  // namespace
}  // namespace lumo
