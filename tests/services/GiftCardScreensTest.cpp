// The gift-card and e-voucher screens against an in-process operator: the kind and its sub-kind
// choice, the product list's replies, the quantity checks and the exactly priced order, the
// records form's dates, the bought cards' back button, and the vouchers' merchant types, order and
// history rows.
#include <algorithm>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/RequestOrderViewController.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "services/giftcard/ShoppingCardRecordViewController.h"
#include "services/giftcard/ShoppingCardViewController.h"
#include "services/giftcard/TicketBuyViewController.h"
#include "shell/LumoViewController.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

// The screens learn which gift card they serve from the "shoppingCardType" entry of the user
// defaults, not from an argument, so a test sets the kind before it shows a screen. What a screen
// did is then read from two sides: the texts on it and the requests the in-process operator
// received.
class GiftCardScreensTest : public testing::AppTest {
 protected:
  // A test that says nothing about the kind works with "京东E卡", whose product code 6523 turns up in
  // the order's blesstype and in the records request.
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    setKind("京东E卡");
  }
  static void setKind(const std::string& kind) {
    platform::UserDefaults::standard().set("shoppingCardType", Value(kind));
  }
  std::string top() const { return driver.topScreen() ? driver.topScreen()->className() : ""; }
  // Counts every request of that name since the test began, so a check inside a loop has to
  // compare with the count taken before its step.
  size_t posts(const std::string& op) { return operatorFake.postedOf(op).size(); }
  // Gives an empty text when no such request was sent, too. A check for "" therefore proves
  // something only beside another check showing that the request went out.
  std::string lastField(const std::string& op, const std::string& field) {
    auto p = operatorFake.postedOf(op);
    return p.empty() ? std::string() : testing::fieldOf(p.back().text, field);
  }
  // A pay form for a product, shown in a stack.
  std::shared_ptr<ShoppingCardPayViewController> payForm(const std::string& amounts, const std::string& innum,
                                                         const std::string& price = "1,000.50") {
    // The product is set before the form is shown. The default price carries a thousands comma,
    // which the form must read as part of the number.
    auto screen = std::make_shared<ShoppingCardPayViewController>();
    screen->setProduct(Value::dict({{"cardname", "京东E卡1000元"},
                                    {"amounts", amounts},
                                    {"innum", innum},
                                    {"agentprice", price},
                                    {"cardid", "102"}}));
    showInStack(screen);
    idle();
    return screen;
  }
};

TEST_F(GiftCardScreensTest, CtripGoesThroughTheSubKindChoiceWhoseNameLosesItsBlanks) {
  setKind("携程礼品卡");
  operatorFake.reply("OFKMDetailProduct", R"({"respCode":"0000","retcode":"1","ret_cardinfos":[]})");
  auto main = std::make_shared<ShoppingCardMainViewController>();
  showInStack(main);
  idle();
  EXPECT_EQ(main->title(), "携程礼品卡");
  EXPECT_EQ(main->helpKey(), "CtripWindTook");
  ASSERT_TRUE(driver.tap("buyBtn").ok);
  idle();
  ASSERT_EQ(top(), "ShoppingCardTypeViewController");
  // The product list may not be asked for until the sub-kind is known, since the product code
  // depends on it.
  EXPECT_EQ(posts("OFKMDetailProduct"), 0u);
  ASSERT_TRUE(driver.tap("renwoxingBtn").ok);
  idle();
  ASSERT_EQ(top(), "ShoppingCardViewController");
  // The choice overwrites the stored kind, and the list screen takes both its title and its
  // product code, 6520, from the new value.
  EXPECT_EQ(platform::UserDefaults::standard().string("shoppingCardType"), "携程礼品卡任我行");
  EXPECT_EQ(driver.topScreen()->title(), "携程礼品卡任我行");
  EXPECT_EQ(lastField("OFKMDetailProduct", "cardid"), "6520");
  EXPECT_EQ(lastField("OFKMDetailProduct", "mobileNo"), "");  // the product list names no user
  EXPECT_TRUE(said("暂无购物卡"));

  // The records of "携程礼品卡" also choose the sub-kind first.
  setKind("携程礼品卡");
  // The first pass left the longer sub-kind name in the defaults; with that name still there the
  // main screen would no longer stand for the plain kind, hence the reset before this second one
  // is made.
  auto again = std::make_shared<ShoppingCardMainViewController>();
  showInStack(again);
  idle();
  ASSERT_TRUE(driver.tap("recordBtn").ok);
  idle();
  ASSERT_EQ(top(), "ShoppingCardTypeViewController");
  ASSERT_TRUE(driver.tap("renwoyouBtn").ok);
  idle();
  EXPECT_EQ(top(), "ShoppingCardRecordViewController");
  EXPECT_EQ(driver.topScreen()->title(), "携程礼品卡任我游");
}

TEST_F(GiftCardScreensTest, ProductListRepliesAndAKindWithoutACode) {
  // The first reply holds a record and a bare text "x"; the text is dropped, leaving one row. A
  // missing list counts as an empty one. For refusals the message comes from err_msg when retcode
  // is not "1", and from respDesc when respCode is not "0000".
  const struct {
    const char* reply;  // null: the kind has no product code
    size_t rows;
    const char* message;
  } cases[] = {
      {R"({"respCode":"0000","retcode":"1","ret_cardinfos":[{"cardname":"A","amounts":"1-10","innum":"3","agentprice":"9","cardid":"1"},"x"]})",
       1, nullptr},
      {R"({"respCode":"0000","retcode":"1","ret_cardinfos":[]})", 0, "暂无购物卡"},
      {R"({"respCode":"0000","retcode":"0","err_msg":"系统维护"})", 0, "系统维护"},
      {R"({"respCode":"0096","respDesc":"服务暂停"})", 0, "服务暂停"},
      {R"({"respCode":"0000","retcode":"1"})", 0, "暂无购物卡"},
      {nullptr, 0, "暂无购物卡"},
  };
  // Unreadable JSON in "data" counts as no reply (answered before any other reply is set).
  operatorFake.replyXml(
      R"(<Zoral application="OFKMDetailProduct.Rsp"><respCode>0000</respCode><data>{oops</data></Zoral>)");
  showInStack(std::make_shared<ShoppingCardViewController>());
  idle();
  EXPECT_TRUE(said("网络错误，请稍后重试"));
  driver.advance(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply ? c.reply : "no code");
    setKind(c.reply ? "京东E卡" : "新礼品卡");
    // Replies of earlier cases have already been counted, so the check is on the difference: one
    // request for a kind with a code and none for "新礼品卡".
    const size_t before = posts("OFKMDetailProduct");
    if (c.reply) operatorFake.reply("OFKMDetailProduct", c.reply);
    auto list = std::make_shared<ShoppingCardViewController>();
    showInStack(list);
    idle();
    EXPECT_EQ(posts("OFKMDetailProduct"), before + (c.reply ? 1 : 0));
    EXPECT_EQ(list->dataList().size(), c.rows);
    if (c.message) {
      EXPECT_TRUE(said(c.message));
    }
    driver.advance(3);
  }
}

TEST_F(GiftCardScreensTest, QuantityChecksStopAtTheFirstProblem) {
  // The checks run in the order empty, then form and range, then stock. "11" against a stock of 50
  // can fail on the range alone, and "6" of 1-10 against a stock of 5 on the stock alone. Leading
  // zeros are allowed, so "0000000003" counts as 3. A single amount such as "3" accepts exactly
  // that number, and a range that cannot be read, "a-b", refuses even 1.
  const struct {
    const char* amounts;
    const char* innum;
    const char* typed;
    const char* message;  // null: the confirmation comes
  } cases[] = {
      {"1-10", "5", "", "请输入购物卡个数!"},
      {"1-10", "5", "0", "请输入正确的购物卡个数!"},
      {"1-10", "50", "11", "请输入正确的购物卡个数!"},
      {"1-10", "5", "1x", "请输入正确的购物卡个数!"},
      {"1-10", "5", "-1", "请输入正确的购物卡个数!"},
      {"1-10", "5", "6", "购物个数不能超过库存"},
      {"1-10", "5", "5", nullptr},
      {"1-10", "50", "10", nullptr},
      {"1-10", "5", "01", nullptr},
      {"1-10", "5", "0000000003", nullptr},
      {"1-10", "1000000000", "10", nullptr},
      {"3", "5", "3", nullptr},
      {"3", "5", "2", "请输入正确的购物卡个数!"},
      {"a-b", "5", "1", "请输入正确的购物卡个数!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.amounts) + " / " + c.typed);
    auto form = payForm(c.amounts, c.innum);
    EXPECT_EQ(form->amounts()->placeholder(), std::string("请输入卡数量（") + c.amounts + "个）");
    form->amounts()->setText(c.typed);
    // Refusals are passing messages and not alerts, so the number of alerts must stay the same for
    // them and grow by one for an accepted quantity.
    const size_t alertsBefore = alertMessages().size();
    form->nextAction();
    idle();
    if (c.message) {
      EXPECT_TRUE(said(c.message));
      EXPECT_EQ(alertMessages().size(), alertsBefore);
    } else {
      ASSERT_EQ(alertMessages().size(), alertsBefore + 1);
      EXPECT_EQ(alertMessages().back(), "友情提示/您确认购买【京东E卡1000元】吗？");
      ASSERT_TRUE(driver.press("取消").ok);
    }
    driver.advance(3);
    idle();
  }
  // Every accepted case was cancelled at the confirmation, so none of them may have produced an
  // order.
  EXPECT_EQ(posts("RequestOrder"), 0u);
}

TEST_F(GiftCardScreensTest, TheConfirmedOrderIsPricedExactlyAndHandedOffOnce) {
  // Amounts are in fen: 1,000.50 times 3 is 3001.50 yuan, which is 300150. The price 0.95 has no
  // exact binary fraction, so 0.95 times 3 worked out in floating point and cut to whole fen could
  // come to 284 instead of 285.
  const struct {
    const char* price;
    const char* typed;
    int64_t fen;
  } cases[] = {{"1,000.50", "03", 300150}, {"99", "2", 19800}, {"0.95", "3", 285}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.price);
    // The order is one shared object. Without clearing it, a field the form failed to set could
    // still hold the value of the case before and pass.
    ModelRQOrder::clearOrder();
    auto form = payForm("1-10", "50", c.price);
    form->amounts()->setText(c.typed);
    form->nextAction();
    idle();
    ASSERT_TRUE(driver.press("确定").ok);
    // Must come before idle(), while the first request is still under way. The second hand-off has
    // to be swallowed; the count after the loop, three requests for three cases, shows that it
    // was.
    form->payHandOff();  // a second confirmation while the order request runs
    idle();
    auto order = ModelRQOrder::shareModelOrder();
    EXPECT_EQ(order->orderAmount, c.fen);
    EXPECT_EQ(order->merchantId, std::optional<std::string>("0012000001"));
    EXPECT_EQ(order->productId, std::optional<std::string>("0000000000"));
    EXPECT_EQ(order->merchantName, std::optional<std::string>("京东E卡1000元"));
    EXPECT_EQ(order->orderDesc, std::optional<std::string>("13800138000"));
    EXPECT_EQ(order->orderRemark, std::optional<std::string>("13800138000"));
    // Made of the kind's product code, the card id and the quantity joined by "#". The quantity is
    // kept as typed, so "03" stays "03" here while the amount is worked out with 3.
    EXPECT_EQ(order->blesstype, std::optional<std::string>(std::string("6523#102#") + c.typed));
    EXPECT_EQ(order->orderType, 1u);
    EXPECT_FALSE(order->needHandsign);
    EXPECT_EQ(order->payTypeDics.asDict().size(), 2u);
    EXPECT_EQ(lastField("RequestOrder", "orderAmt"), std::to_string(c.fen));
    driver.advance(3);
    idle();
    while (!driver.alerts().empty()) ASSERT_TRUE(driver.press(driver.alerts().back().buttons.front()).ok);
  }
  EXPECT_EQ(posts("RequestOrder"), 3u);
}

TEST_F(GiftCardScreensTest, RecordsFormDatesListAndBoughtCards) {
  auto form = std::make_shared<ShoppingCardRecordViewController>();
  showInStack(form);
  idle();
  const auto now = platform::Clock::wallNow();
  EXPECT_EQ(form->endDate()->text(), LumoViewController::DateToString(now));
  EXPECT_EQ(form->startDate()->text(), LumoViewController::DateToString(now - std::chrono::hours(24 * 30)));
  // Done while neither field is edited changes nothing.
  const std::string start = form->startDate()->text();
  form->doneEditing();
  EXPECT_EQ(form->startDate()->text(), start);
  // Done writes the picker's date into the field being edited only, and ends its editing.
  ASSERT_TRUE(form->startDate()->becomeFirstResponder());
  // Noon UTC falls on the same calendar day in any time zone less than twelve hours away, so the
  // expected text does not depend on where the test runs.
  form->datePicker()->setDate(*platform::wallTimeFromUnixSeconds(1436961600));  // 2015-07-15 12:00 UTC
  form->doneEditing();
  EXPECT_EQ(form->startDate()->text(), "2015-07-15");
  EXPECT_FALSE(form->startDate()->isEditing());
  EXPECT_EQ(form->endDate()->text(), LumoViewController::DateToString(now));

  form->endDate()->setText("");
  form->nextAction();
  EXPECT_TRUE(said("请选择日期"));
  // The start is one day after the end, the smallest distance that must be refused. Equal dates
  // are accepted, as the request further down shows.
  form->endDate()->setText("2026-01-01");
  form->startDate()->setText("2026-01-02");
  form->nextAction();
  EXPECT_TRUE(said("结束日期不能早于开始日期"));
  EXPECT_EQ(posts("OFKMOrderInfo"), 0u);

  operatorFake.reply("OFKMOrderInfo",
                     R"({"respCode":"0000","code":"0000","records":[{"cardname":"京东E卡100元",
      "cardno":"2","bizTrackNo":"S1","ysdate":"20260101","ystime":"101010"}]})");
  form->startDate()->setText("2026-01-01");
  form->nextAction();
  idle();
  // The dates go out without their dashes: "2026-01-01" is sent as "20260101".
  EXPECT_EQ(lastField("OFKMOrderInfo", "starttime"), "20260101");
  EXPECT_EQ(lastField("OFKMOrderInfo", "endtime"), "20260101");
  EXPECT_EQ(lastField("OFKMOrderInfo", "productType"), "6523");
  ASSERT_EQ(top(), "ShoppingCardRecordListViewController");
  // In this reply "cardno" is the number of cards bought; in the detail reply further down the
  // same key holds a card's own number.
  EXPECT_TRUE(driver.screenContains("京东E卡100元  数量:2")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("流水号:S1"));

  // A detail reply whose code is not "00" shows its message; "00" lists the cards.
  operatorFake.reply("OFKMOrderDetailInfo", R"({"respCode":"0000","code":"0000","msg":"查询失败"})");
  // The list reply succeeds with the code "0000", but the detail reply needs "00". The same "0000"
  // is therefore a failure here, and the screen opens with the message and no cards.
  ASSERT_TRUE(driver.selectRow(0, 0).ok);
  idle();
  ASSERT_EQ(top(), "ShoppingCardRecordDetailViewController");
  EXPECT_TRUE(said("查询失败"));
  EXPECT_EQ(lastField("OFKMOrderDetailInfo", "biztrackno"), "S1");
  EXPECT_EQ(lastField("OFKMOrderDetailInfo", "mobileNo"), "");
  ASSERT_TRUE(driver.back().ok);
  idle();
  EXPECT_EQ(top(), "ShoppingCardRecordListViewController");

  operatorFake.reply("OFKMOrderDetailInfo",
                     R"({"respCode":"0000","code":"00","records":[{"cardno":"8800112233445566",
      "cardpws":"12345678","expiretime":"2029-01-01"}]})");
  // Selecting the row again opens a new detail screen that sends its own request, which now gets
  // the good reply.
  ASSERT_TRUE(driver.selectRow(0, 0).ok);
  idle();
  EXPECT_TRUE(driver.screenContains("卡号:8800112233445566")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("密码:12345678    有效期:2029-01-01"));

  // Opened by the payment flow ("sign"), back returns to the root.
  auto detail = std::make_shared<ShoppingCardRecordDetailViewController>();
  detail->setProduct(
      Value::dict({{"bizTrackNo", "S1"}, {"ysdate", "20260101"}, {"ystime", "101010"}, {"sign", "pay"}}));
  // The stack is now records form, list, detail, detail. An ordinary back would land on the detail
  // below, as the earlier back went one step to the list; "sign" makes it go down to the form at
  // the root.
  driver.topNavigationController()->pushViewController(detail, false);
  idle();
  // Its own back button sits where every other screen's does.
  ASSERT_TRUE(detail->navigationItem().leftBarButtonItem());
  EXPECT_EQ(detail->navigationItem().leftBarButtonItem()->imageInsets().left, -10);
  ASSERT_TRUE(driver.back().ok);
  idle();
  EXPECT_EQ(top(), "ShoppingCardRecordViewController");
}

TEST_F(GiftCardScreensTest, VoucherMerchantTypesAndTheOneVoucherOrder) {
  // A type outside 1 to 4 asks nothing and closes.
  auto root = std::make_shared<ShoppingCardMainViewController>();
  // A screen has to lie underneath, so that the voucher screen has somewhere to return to when it
  // closes itself.
  showInStack(root);
  idle();
  auto bad = std::make_shared<TicketBuyViewController>();
  bad->setMenuItem(Value::dict({{"type", "9"}, {"title", "电子券"}}));
  driver.topNavigationController()->pushViewController(bad, false);
  idle();
  EXPECT_TRUE(said("参数有误"));
  EXPECT_EQ(top(), "ShoppingCardMainViewController");
  EXPECT_EQ(posts("quqigetproductno"), 0u);
  // Type 3 has a product type but no help key; the end of this test follows that empty key into
  // the help screen.
  EXPECT_EQ(TicketBuyViewController::helpKeyOf(3), "");
  EXPECT_EQ(TicketBuyViewController::productTypeOf(3), "YHD");
  EXPECT_EQ(TicketBuyViewController::helpKeyOf(2), "TmCoupons");

  operatorFake.reply("quqigetproductno", R"({"respCode":"0000","returnCode":"00000","records":[
      {"productName":"天猫购物券20元","unitprice":"19.9","productNo":"TC0020","productType":"TC"},
      {"productName":"折扣券","unitprice":"19.999","productNo":"TC0019","productType":"TC"},
      {"productName":"小券","unitprice":"0.29","productNo":"TC0001","productType":"TC"}]})");
  auto list = std::make_shared<TicketBuyViewController>();
  list->setMenuItem(Value::dict({{"type", "2"}, {"title", "天猫购物券"}}));
  driver.topNavigationController()->pushViewController(list, false);
  idle();
  EXPECT_EQ(list->title(), "天猫购物券");
  EXPECT_EQ(lastField("quqigetproductno", "productType"), "TC");
  EXPECT_EQ(lastField("quqigetproductno", "platform"), "iphone");
  ASSERT_EQ(list->listArray().size(), 3u);
  EXPECT_TRUE(driver.screenContains("每张19.9元")) << driver.screenText();
  // The price rounded to the nearest fen.
  for (const auto& [row, fen] : std::vector<std::pair<int, int64_t>>{{0, 1990}, {1, 2000}, {2, 29}}) {
    ModelRQOrder::clearOrder();
    // Selecting the row places the order at once, for one voucher; there is no quantity form as
    // there is for gift cards.
    ASSERT_TRUE(driver.selectRow(0, row).ok);
    idle();
    auto order = ModelRQOrder::shareModelOrder();
    EXPECT_EQ(order->orderAmount, fen);
    EXPECT_EQ(order->merchantId, std::optional<std::string>("0007000001"));
    EXPECT_EQ(order->orderRemark, std::optional<std::string>("TC"));
    EXPECT_EQ(order->merchantName, list->listArray()[row].getString("productName"));
    EXPECT_EQ(order->mobileNo, ModelUserInfo::valueOfUserInfoDicForKey("mobileNo")->asString());
    EXPECT_EQ(order->orderType, 1u);
    EXPECT_FALSE(order->needHandsign);
    while (!driver.alerts().empty()) ASSERT_TRUE(driver.press(driver.alerts().back().buttons.front()).ok);
  }
  // The last row selected was the third, so the latest request must carry that product's number,
  // while the remark checked in the loop carries the product type.
  EXPECT_EQ(lastField("RequestOrder", "orderDesc"), "TC0001");

  // The YHD products ask with their own type; their help opens the help screen with no key.
  struct HelpScreen : LumoViewController {
    // A small screen takes the place of the help screen, so the test can read the key it was
    // opened with.
    HelpScreen() : LumoViewController("InstructionViewController") {}
  };
  // Screens are opened by their registered name, so this has to stand before the help button is
  // tapped. The registry is shared by the whole process, which is why the entry is taken out again
  // at the end.
  platform::ScreenRegistry::add<HelpScreen>("InstructionViewController");
  auto yhd = std::make_shared<TicketBuyViewController>();
  // The type is given as a number here and as text above; the screen has to accept both.
  yhd->setMenuItem(Value::dict({{"type", 3}, {"title", "1号店"}}));
  driver.topNavigationController()->pushViewController(yhd, false);
  idle();
  EXPECT_EQ(lastField("quqigetproductno", "productType"), "YHD");
  ASSERT_TRUE(driver.tap("help").ok) << driver.screenText();
  idle();
  auto* help = dynamic_cast<HelpScreen*>(driver.topScreen());
  ASSERT_TRUE(help) << top();
  EXPECT_EQ(help->helpKey(), "");
  platform::ScreenRegistry::unregisterScreen("InstructionViewController");
}

TEST_F(GiftCardScreensTest, VoucherHistoryRangeAndRows) {
  const std::string pass = platform::crypto::base64Encode(std::string_view("AB12cd34"));
  // The raw text is split to splice in the encoded password. The second record is bad throughout:
  // "%%%" is not base64, and its date and time are not digits.
  operatorFake.reply(
      "QuqiGetHisRecords",
      R"({"respCode":"0000","code":"00","records":[{"bizTrackNo":"B1","amount":"19.90","cardNo":"6600",)"
      R"("cardPass":")" +
          pass +
          R"(","ysdate":"20260102","ystime":"143025"},)"
          R"({"bizTrackNo":"B2","amount":"1","cardNo":"6601","cardPass":"%%%","ysdate":"x","ystime":"y"}]})");
  auto history = std::make_shared<TicketOrderListViewController>();
  // Set before the screen is shown, because showing it already sends the first request with this
  // type.
  history->setTicketType("TC");
  showInStack(history);
  idle();
  const auto now = platform::Clock::wallNow();
  EXPECT_EQ(history->endBtn()->currentTitle(), LumoViewController::DateToString(now));
  EXPECT_EQ(history->startBtn()->currentTitle(),
            LumoViewController::DateToString(now - std::chrono::hours(24 * 7)));
  EXPECT_EQ(lastField("QuqiGetHisRecords", "productType"), "TC");
  EXPECT_EQ(lastField("QuqiGetHisRecords", "endDate"),
            *LumoViewController::stringToTimeToStringFormat2(history->endBtn()->currentTitle()));
  ASSERT_EQ(history->listArray().size(), 2u);
  // One cell takes both records in turn, as a reused table cell would. The second record's empty
  // password thus also shows that nothing of the first one is left behind.
  TicketOrderCell cell;
  cell.setItemInfo(history->listArray()[0]);
  EXPECT_EQ(cell.passWordLabel().text(), "密码：AB12cd34");
  // Built from "20260102" and "143025" by putting separators between their digits. When the parts
  // do not have that form they are shown as they came, "x y" for the second record.
  EXPECT_EQ(cell.orderTimeLabel().text(), "订单时间：2026-01-02 14:30:25");
  EXPECT_EQ(cell.orderNoLabel().text(), "订单号：B1");
  EXPECT_EQ(cell.amtLabel().text(), "19.90元");
  cell.setItemInfo(history->listArray()[1]);
  EXPECT_EQ(cell.passWordLabel().text(), "密码：");
  EXPECT_EQ(cell.orderTimeLabel().text(), "订单时间：x y");
  // This one is valid base64, but it decodes to control bytes; the result is empty instead of
  // unreadable characters on the screen.
  EXPECT_EQ(TicketOrderCell::decodedPassword(platform::crypto::base64Encode(std::string_view("\x01\x02"))),
            "");

  // A picked first date changes nothing until "查询".
  const size_t sent = posts("QuqiGetHisRecords");
  // The button passed in tells the screen which of the two dates the panel is to change.
  history->btnAction(*history->startBtn());
  idle();
  ASSERT_TRUE(driver.pickDate(now - std::chrono::hours(24 * 3)).ok);
  ASSERT_TRUE(driver.tap("完成").ok);
  idle();
  EXPECT_EQ(history->startBtn()->currentTitle(),
            LumoViewController::DateToString(now - std::chrono::hours(24 * 3)));
  // The new date is already on the button while the request count has not moved, so picking a date
  // does not search by itself.
  EXPECT_EQ(posts("QuqiGetHisRecords"), sent);
  history->rightAction();
  idle();
  EXPECT_EQ(posts("QuqiGetHisRecords"), sent + 1);
}

// A paid purchase opens its bought cards from a receipt of serial, date and time (a further part
// ignored); a receipt of fewer parts ends with the ordinary result alert.
TEST_F(GiftCardScreensTest, OnlyAReceiptOfThreePartsNamesTheBoughtCards) {
  // The receipt is split at "#" and its parts are counted, not judged: "S1##" has three, two of
  // them empty, and still gives a record. "S1#2026#10#10" has four; the date is "2026", the time
  // "10", and the last part is dropped.
  const struct {
    const char* receipt;
    const char *serial, *date, *time;  // null: no record
  } cases[] = {{"S1#20260101#101010", "S1", "20260101", "101010"},
               {"S1##", "S1", "", ""},
               {"S1#20260101", nullptr, nullptr, nullptr},
               {"S1#2026#10#10", "S1", "2026", "10"},
               {"", nullptr, nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.receipt);
    auto record = RequestOrderViewController::boughtCardsRecord(c.receipt);
    ASSERT_EQ(record.has_value(), c.serial != nullptr);
    if (!record) continue;
    EXPECT_EQ(record->getString("bizTrackNo"), c.serial);
    EXPECT_EQ(record->getString("ysdate"), c.date);
    EXPECT_EQ(record->getString("ystime"), c.time);
    // This mark makes the back button of the bought-cards screen return to the root, as the
    // records test shows.
    EXPECT_EQ(record->getString("sign"), "pay");
  }
}

}  // namespace
}  // namespace lumo
