// The train order form as a finger uses it: travellers leave by their row's delete button, the
// form grows and shrinks by a row per traveller, the price follows, and no row is swiped away.
#include <gtest/gtest.h>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/DateText.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardAvoidingScrollView.h"
#include "support/AppTest.h"
#include "travel/train/TrainOrderViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// Builds one record of the passenger book. The cid is appended to a ten-digit stem, so a one-digit
// cid gives an eleven-digit mobile number: "4" becomes 13912345674. The ID number is the same for
// all travellers, so a test tells rows apart by name, cid or mobile number.
Value traveller(const std::string& cid, const std::string& name) {
  return Value::dict({{"CID", cid},
                      {"CNAME", name},
                      {"CTYPE", "成人"},
                      {"PIDTYPE", "二代身份证"},
                      {"MOBILENO", "1391234567" + cid},
                      {"PID", "110101199003071233"}});
}

class TrainOrderFormTest : public testing::AppTest {
 protected:
  // Puts a fresh form with no travellers on screen for each test. The user record is set before
  // the form is built, because the form's contact is expected to start as that user's name and
  // number.
  void SetUp() override {
    AppTest::SetUp();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13800138000"}, {"realName", "林演示"}}));
    form = std::make_shared<TrainOrderViewController>();
    // Only the first class has a RESERVE other than "0", so the fixture's form prices travellers
    // at 553.50. The 800 of the other class must not turn up in any total.
    const Value seats =
        Value::array({Value::dict({{"NAME", "二等座"}, {"PRICE", "553.50"}, {"RESERVE", "1"}}),
                      Value::dict({{"NAME", "一等座"}, {"PRICE", "800"}, {"RESERVE", "0"}})});
    form->setTrainInfo(Value::dict({{"TRAIN_NO", "G7"},
                                    {"DEP_STATION", "北京南"},
                                    {"ARR_STATION", "上海虹桥"},
                                    {"GO_TIME", "09:00"},
                                    {"TO_TIME", "14:00"},
                                    {"SEAT", seats}}),
                       Clock::wallNow(), "");
    showInStack(form);
    idle();
  }
  // Looks the table up afresh at each call and dereferences the result unchecked, so the form must
  // be the screen on show when this is called.
  TableView& passengers() { return *driver.findAs<TableView>("passengerTableView"); }
  double sectionHeight() { return driver.find("passengerAddView")->frame().height(); }
  double contactTop() { return driver.find("contactView")->frame().y(); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& t : form->passengersList()) out.push_back(t.getString("CNAME"));
    return out;
  }
  std::string label(const char* outlet) { return driver.findAs<Label>(outlet)->text(); }

  std::shared_ptr<TrainOrderViewController> form;
};

TEST_F(TrainOrderFormTest, FiveTravellersShowAllTheirRowsAndTheAddRow) {
  // Both measures are taken while the form has no travellers. The later checks compare growth
  // against them, so they hold whatever the layout's starting positions are.
  const double baseSection = sectionHeight(), baseContact = contactTop();
  Value::Array five;
  for (int i = 0; i < 5; ++i) five.push_back(traveller(std::to_string(i), "乘客" + std::to_string(i)));
  form->insertPassengers(five);
  idle();
  EXPECT_EQ(passengers().numberOfRowsInSection(0), 6);
  EXPECT_EQ(passengers().visibleCells().size(), 6u) << "every traveller and the add row are on the form";
  // Each traveller adds 68 points, so five add 340 to the section, and the contact block below
  // moves down by the same 340. The table itself is 44 points for the add row plus 340, which
  // makes 384.
  EXPECT_EQ(sectionHeight(), baseSection + 5 * 68);
  EXPECT_EQ(passengers().frame().height(), 44 + 5 * 68);
  EXPECT_EQ(contactTop(), baseContact + 5 * 68);
  auto* scroll = driver.findAs<ScrollView>("scrollView");
  // The scrollable height is tied to the contact block's bottom edge plus 180 points. It has to be
  // recomputed when rows are added, or the end of the form could not be scrolled into view.
  EXPECT_EQ(scroll->contentSize().height, driver.find("contactView")->frame().maxY() + 180);
  EXPECT_TRUE(driver.screenContains("乘客4")) << driver.screenText();
  // Each traveller row shows the book's record: name, mobile number, type of ID, the ID masked.
  auto* row = passengers().cellForRowAtIndexPath({0, 4});
  // The lookup can give null for a row without a cell, and the loop below dereferences it, so the
  // test stops here in that case.
  ASSERT_NE(row, nullptr);
  std::vector<std::string> shown;
  for (const char* outlet : {"name", "mobileNo", "pidType", "pid"}) {
    // A missing or differently typed outlet is recorded as "(none)", so the single comparison
    // below reports all four texts at once instead of crashing on a null label.
    auto* l = dynamic_cast<Label*>(row->contentView().findOutlet(outlet));
    shown.push_back(l ? l->text() : "(none)");
  }
  // The mask keeps the first six and last four characters of the eighteen and puts eight stars
  // between them: 110101199003071233 shows as 110101********1233.
  EXPECT_EQ(shown, (std::vector<std::string>{"乘客4", "13912345674", "二代身份证", "110101********1233"}));
  EXPECT_FALSE(driver.screenContains("成人")) << driver.screenText();
  EXPECT_EQ(label("passengerLabel"), "553.5元 (票价) * 5人");
}

TEST_F(TrainOrderFormTest, TheDeleteButtonTakesItsTravellerOffAndThePriceFollows) {
  const double baseSection = sectionHeight();
  form->insertPassengers({traveller("1", "张三"), traveller("2", "李四"), traveller("3", "王五")});
  idle();
  // Three tickets at 553.5 are 1660.5, and three fees of 20 are 60, which gives 1720.5.
  EXPECT_EQ(label("totalPriceLabel"), "共计1720.5元 (栖程宝: 20元/人)");
  auto* middle = driver.findAs<Button>("deletePassenger1");
  ASSERT_NE(middle, nullptr) << driver.screenText();
  // The tag is a base constant plus the row, which is how a button identifies the traveller to
  // remove.
  EXPECT_EQ(middle->tag(), TrainOrderViewController::kPassengerDeleteTag + 1);
  EXPECT_EQ(middle->imageForState(StateNormal)->name(), "passenger_delete.png");
  ASSERT_TRUE(driver.tap("deletePassenger1").ok);
  idle();
  EXPECT_EQ(names(), (std::vector<std::string>{"张三", "王五"}));
  EXPECT_EQ(sectionHeight(), baseSection + 2 * 68);
  EXPECT_EQ(label("passengerLabel"), "553.5元 (票价) * 2人");
  EXPECT_EQ(label("totalPriceLabel"), "共计1147元 (栖程宝: 20元/人)");
  // The same total as the label, held as an integer in fen: 2 * 553.5 + 2 * 20 = 1147 yuan, or
  // 114700 fen.
  EXPECT_EQ(form->totalFen(), 114700);
  // The rows below moved up with their tags: the last button now names the last traveller.
  ASSERT_EQ(driver.findAs<Button>("deletePassenger2"), nullptr);
  // Row 1 is deleted before row 0 so that both names are valid when tapped. After the first
  // deletion only deletePassenger0 is left.
  ASSERT_TRUE(driver.tap("deletePassenger1").ok);
  ASSERT_TRUE(driver.tap("deletePassenger0").ok);
  idle();
  EXPECT_TRUE(form->passengersList().empty());
  EXPECT_EQ(sectionHeight(), baseSection);
  // With nobody left the fee goes too: the total is 0, not 20, because the fee is charged per
  // traveller.
  EXPECT_EQ(label("totalPriceLabel"), "共计0元 (栖程宝: 20元/人)");
  // The add row still opens the passenger book.
  ASSERT_TRUE(driver.tap("addPassenger").ok);
  idle();
  EXPECT_EQ(driver.topScreen()->className(), "TrainPassengerViewController");
}

TEST_F(TrainOrderFormTest, NoRowIsSwipedAwayAndTheMarkStaysTicked) {
  form->insertPassengers({traveller("1", "张三")});
  idle();
  // Row 0 is an ordinary seat in one table and the traveller in the other. The add row is not the
  // one tried, so a refusal here speaks for rows that hold data.
  for (const char* table : {"seatTableView", "passengerTableView"})
    EXPECT_FALSE(driver.deleteRow(0, 0, table).ok) << table;
  EXPECT_EQ(form->passengersList().size(), 1u);
  auto* check = driver.findAs<Button>("checkBtn");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->imageForState(StateNormal)->name(), "tick.png");
  // Two taps are needed to tell this from a toggle: the first moves the picture from tick.png to
  // tick_check.png, and the second has to leave it there.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(driver.tap("checkBtn").ok);
    EXPECT_EQ(check->imageForState(StateNormal)->name(), "tick_check.png");
  }
}

// The heading names the kind of train by its first letter; only the seat classes on sale are
// offered, the first one marked; the marked button changes nothing, another moves the mark and the
// price follows with the price text as received, tidied.
TEST_F(TrainOrderFormTest, TheSeatsOnSaleAreOfferedAndTheMarkedOneIsPriced) {
  const struct {
    const char* trainNo;
    const char* heading;
  } cases[] = {{"G7", "G7 (高铁)"}, {"D301", "D301 (动车)"}, {"K21", "K21"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trainNo);
    // Each train number gets a form of its own, so neither travellers nor a moved seat mark carry
    // over from the previous case. The driver's lookups then read this form, not the fixture's.
    auto order = std::make_shared<TrainOrderViewController>();
    const Value seats =
        Value::array({Value::dict({{"NAME", "二等座"}, {"PRICE", "553.50"}, {"RESERVE", "1"}}),
                      Value::dict({{"NAME", "一等座"}, {"PRICE", "800"}, {"RESERVE", "0"}}),
                      Value::dict({{"NAME", "商务座"}, {"PRICE", "1748.500"}, {"RESERVE", "1"}})});
    order->setTrainInfo(Value::dict({{"TRAIN_NO", c.trainNo}, {"SEAT", seats}}), Clock::wallNow(), "");
    showInStack(order);
    idle();
    EXPECT_EQ(label("trainNoLabel"), c.heading);
    auto* seatTable = driver.findAs<TableView>("seatTableView");
    ASSERT_EQ(seatTable->numberOfRowsInSection(0), 2);
    // Two offered seats of 44 points each plus a fixed 60 make 148. The sold-out class takes up no
    // height.
    EXPECT_EQ(seatTable->frame().height(), 2 * 44 + 60);
    EXPECT_TRUE(driver.screenContains("商务座"));
    EXPECT_FALSE(driver.screenContains("一等座"));
    EXPECT_TRUE(driver.screenContains("￥1748.5")) << driver.screenText();
    order->insertPassengers({traveller("1", "张三"), traveller("2", "李四")});
    idle();
    // Finds the button again at each call, so the picture read belongs to the row as it stands
    // after the latest tap, even if the table has rebuilt its cells.
    auto tick = [&](int row) {
      return driver.findAs<Button>("seatCheck" + std::to_string(row))->imageForState(StateNormal)->name();
    };
    EXPECT_EQ(tick(0), "tick_check.png");
    EXPECT_EQ(tick(1), "tick.png");
    // The presses run in sequence on one form: the seat already marked, the other seat, then that
    // one again. At 1748.5 for two travellers the total is 3497 + 40 = 3537.
    const struct {
      int press;
      int marked;
      const char* passengers;
      const char* total;
    } presses[] = {{0, 0, "553.5元 (票价) * 2人", "共计1147元 (栖程宝: 20元/人)"},
                   {1, 1, "1748.5元 (票价) * 2人", "共计3537元 (栖程宝: 20元/人)"},
                   {1, 1, "1748.5元 (票价) * 2人", "共计3537元 (栖程宝: 20元/人)"}};
    for (const auto& p : presses) {
      ASSERT_TRUE(driver.tap("seatCheck" + std::to_string(p.press)).ok);
      EXPECT_EQ(order->selectedSeatIndex(), p.marked);
      EXPECT_EQ(tick(p.marked), "tick_check.png");
      // With exactly two rows, 1 - marked is the other one, so this checks that the mark moved
      // instead of being added.
      EXPECT_EQ(tick(1 - p.marked), "tick.png");
      EXPECT_EQ(label("passengerLabel"), p.passengers);
      EXPECT_EQ(label("totalPriceLabel"), p.total);
    }
  }
}

// The total is the ticket price times the travellers plus 20 yuan each, exact to the fen even for
// a price of three decimals, tidied; the heading carries the travel day and its weekday.
TEST_F(TrainOrderFormTest, TheTotalIsThePriceTimesTheTravellersPlusTheFee) {
  // The 553.555 row shows when rounding may happen. Two tickets are 1107.11 exactly, and with 40
  // in fees 1147.11; rounding each ticket to 553.56 first would give 1147.12. In the last row
  // 61728.35 plus 100 is 61828.35.
  const struct {
    const char* price;
    int travellers;
    const char* passengers;
    const char* total;
  } cases[] = {{"553.5", 2, "553.5元 (票价) * 2人", "共计1147元 (栖程宝: 20元/人)"},
               {"553.5", 0, "553.5元 (票价) * 0人", "共计0元 (栖程宝: 20元/人)"},
               {"553.555", 2, "553.555元 (票价) * 2人", "共计1147.11元 (栖程宝: 20元/人)"},
               {"0.25", 1, "0.25元 (票价) * 1人", "共计20.25元 (栖程宝: 20元/人)"},
               {"12345.67", 5, "12345.67元 (票价) * 5人", "共计61828.35元 (栖程宝: 20元/人)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.price);
    auto order = std::make_shared<TrainOrderViewController>();
    order->setTrainInfo(
        Value::dict({{"TRAIN_NO", "K21"},
                     {"SEAT", Value::array(
                                  {Value::dict({{"NAME", "硬卧"}, {"PRICE", c.price}, {"RESERVE", "1"}})})}}),
        *DateText::parse("2015-08-01", "yyyy-MM-dd"), "");
    showInStack(order);
    idle();
    EXPECT_EQ(label("trainDateLabel"), "2015-08-01    星期六");
    Value::Array travellers;
    // These travellers share a name and differ in cid, so each still counts as a separate person
    // in the price.
    for (int i = 0; i < c.travellers; ++i) travellers.push_back(traveller(std::to_string(i), "乘客"));
    order->insertPassengers(travellers);
    // The labels are read straight after the insertion with no idle in between, so the price texts
    // must be updated within insertPassengers itself.
    EXPECT_EQ(label("passengerLabel"), c.passengers);
    EXPECT_EQ(label("totalPriceLabel"), c.total);
  }
}

// The contact is the logged-in user until edited or picked from the address book; a person
// without a mobile number changes nothing.
TEST_F(TrainOrderFormTest, TheContactFollowsEditsAndTheAddressBook) {
  // The list's order is name first, then mobile number, and the checks by index below rely on it.
  EXPECT_EQ(form->contactList(), (Value::Array{Value("林演示"), Value("13800138000")}));
  ASSERT_TRUE(driver.clearText("contactName").ok);
  ASSERT_TRUE(driver.type("contactName", "韩梅梅").ok);
  ASSERT_TRUE(driver.endEditing().ok);
  EXPECT_EQ(form->contactList()[0].asString(), "韩梅梅");
  const struct {
    const char* name;
    const char* mobile;
    const char* contactName;
    const char* contactMobile;
  } picks[] = {{"李雷", "13912345678", "李雷", "13912345678"}, {"王五", "", "李雷", "13912345678"}};
  // The rows depend on their order: the second pick has no mobile number, so the contact expected
  // after it is the one the first pick left behind.
  for (const auto& p : picks) {
    SCOPED_TRACE(p.name);
    // The picker stands in for the address book and answers at once, inside the tap. It captures
    // the loop's variables by reference, so it is replaced on each pass.
    TrainOrderViewController::setContactPicker(
        [&](TrainOrderViewController::ContactCallback done) { done(p.name, p.mobile); });
    ASSERT_TRUE(driver.tap("contactsBtn").ok);
    idle();
    EXPECT_EQ(form->contactList(), (Value::Array{Value(p.contactName), Value(p.contactMobile)}));
    EXPECT_EQ(driver.findAs<TextField>("contactName")->text(), p.contactName);
    EXPECT_EQ(driver.findAs<TextField>("contactMobile")->text(), p.contactMobile);
  }
  // The picker belongs to the class, not to one form, so it would outlive this test. It is cleared
  // because its captured references end with the loop.
  TrainOrderViewController::setContactPicker({});
}

// The form's sections scroll in a keyboard-avoiding view: the contact number being typed stands
// above the keyboard.
TEST_F(TrainOrderFormTest, TheContactNumberBeingTypedIsScrolledAboveTheKeyboard) {
  auto* scroll = driver.findAs<KeyboardAvoidingScrollView>("scrollView");
  ASSERT_NE(scroll, nullptr);
  ASSERT_TRUE(driver.type("contactMobile", "1").ok);
  EXPECT_TRUE(scroll->keyboardAvoidance().isAvoiding());
  View* field = driver.find("contactMobile");
  ASSERT_NE(field, nullptr);
  // Walks from the field to the root to get its bottom edge in screen coordinates, adding each
  // view's y and subtracting the offset of each scroll view that contains it. For example, a field
  // 30 high at y 200, in a scroll view at y 64 scrolled by 120, ends at 30 + 200 - 120 + 64 = 174.
  double bottom = field->frame().height();
  for (View* v = field; v; v = v->superview()) {
    bottom += v->frame().y();
    if (auto* s = dynamic_cast<ScrollView*>(v->superview())) bottom -= s->contentOffset().y;
  }
  EXPECT_LE(bottom, Keyboard::frame().y());
}

// Whatever answers the order, the form can be submitted again: a refusal, no reply, or a reply
// under another operation's name.
TEST_F(TrainOrderFormTest, AnyReplyToTheOrderLetsTheFormBeSubmittedAgain) {
  useOperatorLoggedIn();
  form->insertPassengers({traveller("1", "张三")});
  idle();
  const struct {
    const char* name;
    const char* application;  // nullptr: the operation sent
    const char* body;
  } cases[] = {{"refused", nullptr, R"({"respCode":"0071","respDesc":"余票不足"})"},
               {"another operation", "GetHistoryLinkManInfo", R"({"respCode":"0000","resultBean":[]})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    operatorFake.replyWith([&c](const std::string& op, const std::string&) {
      return sim::TestReply::xml(testing::rspXml(c.application ? c.application : op, c.body));
    });
    // The operator keeps the posts of earlier cases, so the count is taken before submitting and
    // compared as a difference.
    const size_t posted = operatorFake.postedTexts("SaveTrainOrderInfo").size();
    form->saveTrainOrderInfo();
    idle();
    // In the second case this also proves the point of the test: a form still waiting on the first
    // reply would not post again.
    EXPECT_EQ(operatorFake.postedTexts("SaveTrainOrderInfo").size(), posted + 1);
    EXPECT_FALSE(form->submitting());
  }
}

// An accepted order goes to the payment screens as the train service's order of the server's
// amount, in fen, whatever the form's own total says; the payment asks for it under its own key.
TEST_F(TrainOrderFormTest, AnAcceptedOrderIsHandedToThePaymentAtTheServersAmount) {
  useOperatorLoggedIn();
  form->insertPassengers({traveller("1", "张三")});
  idle();
  // The form's own total is 553.5 + 20, or 57350 fen. The amounts here are far from it, so a value
  // taken from the form instead of the reply cannot pass.
  const struct {
    const char* amount;
    int64_t fen;
    const char* orderAmt;
  } cases[] = {{"0.53", 53, "53"}, {"11.47", 1147, "1147"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    operatorFake.reply("SaveTrainOrderInfo", std::string(R"({"respCode":"0000","resultBean":{"AMOUNT":")") +
                                                 c.amount + R"(","ORDERID":"T42"}})");
    const size_t asked = operatorFake.postedTexts("RequestOrder").size();
    form->saveTrainOrderInfo();
    idle();
    // Payment reads a shared order record, so it is fetched only after idle has let the reply be
    // handled. Both cases write to the same record, and the second must replace the first's
    // amount.
    const auto order = ModelRQOrder::shareModelOrder();
    EXPECT_EQ(order->orderType, 1u);
    EXPECT_EQ(order->merchantId.value_or(""), "0004000004");
    EXPECT_EQ(order->merchantName.value_or(""), "火车票订单");
    EXPECT_EQ(order->mobileNo.value_or(""), "13800138000");
    EXPECT_EQ(order->productId.value_or(""), "0000000000");
    EXPECT_EQ(order->orderAmount, c.fen);
    EXPECT_EQ(order->orderDesc.value_or(""), "T42");
    // Compared as an optional, unlike its neighbours, because the remark must be present and
    // empty; value_or would let an unset one through.
    EXPECT_EQ(order->orderRemark, std::optional<std::string>(""));
    EXPECT_EQ(order->orderId().value_or(""), "T42");
    EXPECT_EQ(order->payTypeDics, Value::dict({{"0000001", "账户支付"}, {"0000000", "刷卡支付"}}));
    EXPECT_FALSE(order->needHandsign);
    const auto asks = operatorFake.postedTexts("RequestOrder");
    // Exactly one payment request may follow each accepted order. The check also guards the back()
    // calls below against an empty list.
    ASSERT_EQ(asks.size(), asked + 1);
    EXPECT_EQ(testing::fieldOf(asks.back(), "orderAmt"), c.orderAmt);
    EXPECT_EQ(testing::fieldOf(asks.back(), "merchantId"), "0004000004");
  }
}

}  // namespace
}  // namespace lumo
