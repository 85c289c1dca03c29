// "订单详情" of a new air order against an in-process operator: what each reply to "ZERAMakeAirOrder"
// shows, what it hands to the payment screens, and that the form can be submitted again after it.
#include <gtest/gtest.h>

#include "foundation/records/ModelRQOrder.h"
#include "support/AppTest.h"
#include "travel/air/PassengerViewController.h"
#include "travel/air/PlaneDetailViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class AirOrderFormTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    form = std::make_shared<PlaneDetailViewController>();
    form->infoDic = Value::dict({{"FLIGHT", "CA1501"}, {"SEAT", "Y"}, {"PRICE_STAND", "900"}});
    showInStack(form);
    idle();
    PassengerViewController picker;
    picker.isPassnager = true;
    form->passengerViewController(
        picker, Value::dict({{"CID", "1"}, {"CNAME", "张三"}, {"PID", "110101199003071233"}}));
  }
  std::shared_ptr<PlaneDetailViewController> form;
};

TEST_F(AirOrderFormTest, RepliesToTheOrder) {
  struct Case {
    const char* name;
    const char* application;  // nullptr: the operation sent
    const char* body;
    const char* message;  // short message shown, "" for none
    const char* alert;    // "title/message", "" for none (not checked once handed off)
    int64_t amountFen;    // handed to the payment screens, 0 for no hand-off
  };
  const Case cases[] = {
      {"accepted", nullptr,
       R"({"respCode":"0000","resultBean":{"RESULT":"0","AMOUNT":"2.5","ORDERID":"A1"}})", "", "", 250},
      {"one fen", nullptr,
       R"({"respCode":"0000","resultBean":{"RESULT":"0","AMOUNT":"0.01","ORDERID":"A2"}})", "", "", 1},
      {"refused by the server", nullptr, R"({"respCode":"0071","respDesc":"余票不足"})", "余票不足", "", 0},
      {"refused by the airline", nullptr,
       R"({"respCode":"0000","resultBean":{"RESULT":"1","MSG":"舱位已满"}})", "", "提示/舱位已满", 0},
      {"another operation", "RQAriOrderQuery",
       R"({"respCode":"0000","resultBean":{"RESULT":"0","AMOUNT":"3","ORDERID":"A3"}})", "", "", 0},
  };
  for (const auto& c : cases) {
    operatorFake.replyWith([&c](const std::string& op, const std::string&) {
      return sim::TestReply::xml(testing::rspXml(c.application ? c.application : op, c.body));
    });
    ModelRQOrder::shareModelOrder()->orderAmount = 0;
    const size_t messages = shortMessages().size(), alerts = alertMessages().size(),
                 posted = operatorFake.postedTexts("ZERAMakeAirOrder").size();
    form->submitOrderAction();
    idle();
    EXPECT_EQ(operatorFake.postedTexts("ZERAMakeAirOrder").size(), posted + 1) << c.name;
    const auto m = shortMessages();
    EXPECT_EQ(m.size() > messages ? m.back() : std::string(), c.message) << c.name;
    const auto a = alertMessages();
    // An accepted order goes on to the payment screens, whose own request may alert.
    if (c.amountFen == 0) {
      EXPECT_EQ(a.size() > alerts ? a.back() : std::string(), c.alert) << c.name;
    }
    EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, c.amountFen) << c.name;
    // Whatever the reply, the form can be submitted again.
    EXPECT_FALSE(form->submitting()) << c.name;
  }
}

}  // namespace
}  // namespace lumo
