// The goods order list and detail against an in-process operator: states and dates as shown
// (unreadable ones left empty), the role segment, "操作" only for the buyer of an unpaid order
// (none without an order record), pay now handing a fresh card order of the order's amount, and
// the cancel.
#include "foundation/records/ModelRQOrder.h"
#include "mall/GoodsMall.h"
#include "mall/GoodsOrderScreens.h"
#include "mall/MallScreenTest.h"
#include "platform/ui/AlertView.h"

namespace lumo {
namespace {

using platform::Value;

std::string detailReply(const std::string& state, bool withInfo = true, const std::string& amount = "5100") {
  const std::string info = R"({"orderno":"G1","sellerno":"13500135000","buyersno":"13800138000",)"
                           R"("commoditypriceamount":")" +
                           amount + R"(","orderstatus":")" + state + R"(","orderdate":"20261213","ordertime":"104500","paydate":"20261213",)"
                           R"("paytime":"110000"})";
  return R"({"respCode":"0000",)" + std::string(withInfo ? R"("orderinfo":[)" + info + "]," : "") +
         R"("data":[{"commodityid":17,"commodityname":"竹编收纳筐","commoditytype":3,"commodityprice":2550,)"
         R"("commoditycount":"2"}]})";
}

class GoodsOrderScreensTest : public testing::MallScreenTest {
 protected:
  std::shared_ptr<GoodsOrderDetailViewController> detail(const std::string& reply, bool seller = false) {
    operatorFake.reply("RQOrderQueryDetail", reply);
    auto screen = std::make_shared<GoodsOrderDetailViewController>();
    screen->setOrderId("G1");
    screen->setIsSeller(seller);
    showInStack(screen);
    idle();
    return screen;
  }
};

TEST(GoodsOrderTextsTest, ShowsStatesAndDates) {
  const std::pair<Value, std::string> states[] = {{Value("1"), ""},
                                                  {Value("2"), "rqOrderPaying"},
                                                  {Value("3"), "rqOrderPayed"},
                                                  {Value(4), "rqOrderCancel"},
                                                  {Value("5"), ""}};
  for (const auto& [state, picture] : states) EXPECT_EQ(GoodsOrderTexts::statePicture(state), picture);
  EXPECT_EQ(GoodsOrderTexts::stamp("下单时间：", Value("20261213"), Value("104500")), "下单时间：2026-12-13 10:45:00");
  // Dates and times that cannot be read leave the label empty.
  const std::pair<Value, Value> unreadable[] = {{Value("2026-12"), Value("104500")},
                                                {Value("20261213"), Value()},
                                                {Value("20261340"), Value("104500")},
                                                {Value("20261213"), Value("256000")},
                                                {Value("2026121"), Value("104500")},
                                                {Value("2026121x"), Value("10450x")}};
  for (const auto& [date, time] : unreadable)
    EXPECT_EQ(GoodsOrderTexts::stamp("下单时间：", date, time), "") << date.toJsonString(false);
}

TEST_F(GoodsOrderScreensTest, TheListAsksForTheChosenRole) {
  operatorFake.reply("RQOrderQuery", R"({"respCode":"0000","data":[{"orderno":"G1","sellerno":"13500135000",)"
                                     R"("buyersno":"13800138000","commoditypriceamount":"1999","orderstatus":"3"}]})");
  auto list = std::make_shared<GoodsOrderListViewController>();
  showInStack(list);
  idle();
  ASSERT_EQ(list->listArray().size(), 1u);
  EXPECT_NE(operatorFake.postedOf("RQOrderQuery")[0].text.find("<ordertype>1</ordertype>"), std::string::npos);
  list->segBtn().setSelectedSegmentIndex(1);
  list->changeAction();
  idle();
  ASSERT_EQ(operatorFake.postedOf("RQOrderQuery").size(), 2u);
  EXPECT_NE(operatorFake.postedOf("RQOrderQuery")[1].text.find("<ordertype>2</ordertype>"), std::string::npos);
  // A row is one order cell, drawn again in place (never a second set of labels over the first).
  EXPECT_EQ(driver.findAll("moneyLabel").size(), 1u) << driver.screenText();
  auto* money = dynamic_cast<platform::Label*>(driver.find("moneyLabel"));
  ASSERT_NE(money, nullptr);
  EXPECT_EQ(money->text(), "￥19.99");
  auto* party = dynamic_cast<platform::Label*>(driver.find("sellerLabel"));
  ASSERT_NE(party, nullptr);
  EXPECT_EQ(party->text(), "买家：13800138000");
  // An unreadable reply says the network error, not an empty message.
  operatorFake.replyOtherwise([](const std::string&, const std::string&) { return sim::TestReply::text(200, "x"); });
  operatorFake.reply("RQOrderQuery", "<not a document");
  list->requestOrderList();
  idle();
  EXPECT_TRUE(said("网络错误，请稍后重试"));
  EXPECT_EQ(list->listArray().size(), 1u);  // the rows stay
  operatorFake.reply("RQOrderQuery", R"({"respCode":"0099","respDesc":"查询失败"})");
  list->requestOrderList();
  idle();
  EXPECT_TRUE(said("查询失败"));
  EXPECT_EQ(list->listArray().size(), 1u);
  // Coming back from an order's detail asks for the list again (its state may have changed).
  operatorFake.reply("RQOrderQuery", R"({"respCode":"0000"})");
  const size_t asked = operatorFake.postedOf("RQOrderQuery").size();
  list->navigationController()->pushViewController(std::make_shared<platform::ViewController>(), false);
  idle();
  list->navigationController()->popViewControllerAnimated(false);
  idle();
  EXPECT_EQ(operatorFake.postedOf("RQOrderQuery").size(), asked + 1);
  EXPECT_TRUE(list->listArray().empty());  // a reply without "data" leaves no rows
}

TEST_F(GoodsOrderScreensTest, OnlyTheBuyerOfAnUnpaidOrderGetsTheActions) {
  struct Case {
    const char* what;
    std::string reply;
    bool seller;
    bool actions;
  };
  const Case cases[] = {{"buyer, unpaid", detailReply("2"), false, true},
                        {"buyer, paid", detailReply("3"), false, false},
                        {"buyer, cancelled", detailReply("4"), false, false},
                        {"seller, unpaid", detailReply("2"), true, false},
                        {"no order record", detailReply("2", false), false, false}};
  for (const auto& c : cases) EXPECT_EQ(detail(c.reply, c.seller)->offersActions(), c.actions) << c.what;
  // The actions hang on a plain bar item titled "操作", not on a picture button.
  auto unpaid = detail(detailReply("2"));
  const auto& item = unpaid->navigationItem().rightBarButtonItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->title(), "操作");
  EXPECT_EQ(item->style(), platform::BarButtonItemStyle::Plain);
  EXPECT_EQ(item->customView(), nullptr);

  auto paid = detail(detailReply("3"));
  EXPECT_EQ(paid->sellerPhoneLabel().text(), "卖家：13500135000");
  // The header scrolls with the goods: it is the header of the table's section.
  EXPECT_EQ(paid->sellerPhoneLabel().superview(), &paid->headView());
  EXPECT_EQ(paid->payDateLabel().text(), "支付时间：2026-12-13 11:00:00");
  EXPECT_EQ(detail(detailReply("2"))->payDateLabel().text(), "");
  auto bare = detail(detailReply("2", false));
  EXPECT_EQ(bare->sellerPhoneLabel().text(), "");
}

TEST_F(GoodsOrderScreensTest, AnUnloadedDetailLetsItsViewsGoAndStillTakesALateReply) {
  auto screen = detail(detailReply("3"));
  operatorFake.reply("RQOrderQueryDetail", detailReply("2"));
  screen->requestOrderDetail();
  screen->viewDidUnload();
  EXPECT_EQ(screen->tableView(), nullptr);
  idle();
  EXPECT_EQ(screen->orderInfoDic()["orderstatus"].asString(), "2");
  EXPECT_EQ(screen->listArray().size(), 1u);
  EXPECT_TRUE(screen->offersActions());
}

TEST_F(GoodsOrderScreensTest, PayNowHandsAFreshCardOrderAndCancelClosesTheDetail) {
  auto screen = detail(detailReply("2"));
  screen->requestOrderPay();
  idle();
  ASSERT_EQ(operatorFake.postedOf("RequestOrder").size(), 1u);
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->orderAmount, 5100);
  EXPECT_EQ(order->realAmount, 5100);
  EXPECT_EQ(order->cardPayType, std::optional<std::string>("01"));
  EXPECT_EQ(order->orderDesc, std::optional<std::string>("13500135000"));
  EXPECT_EQ(order->c2corderid, std::optional<std::string>("G1"));
  EXPECT_EQ(order->payTypeDics, Value::dict({{"0000000", "刷卡支付"}}));
  EXPECT_FALSE(order->blesstype.has_value());

  // A total the card order cannot carry is refused with the text that names why; nothing is asked.
  // (The rows of no fen come first: neither may say "too large".)
  const std::pair<const char*, const char*> refused[] = {{"0", GoodsTexts::kAmountInvalid},
                                                         {"", GoodsTexts::kAmountInvalid},
                                                         {"2147483648", GoodsTexts::kAmountTooLarge}};
  for (const auto& [amount, text] : refused) {
    detail(detailReply("2", true, amount))->requestOrderPay();
    idle();
    EXPECT_TRUE(said(text)) << amount;
    if (std::string(text) == GoodsTexts::kAmountInvalid) {
      EXPECT_FALSE(said(GoodsTexts::kAmountTooLarge)) << amount;
    }
    EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 1u) << amount;
  }

  // The cancel, from a detail pushed on the list (here a plain screen).
  auto below = std::make_shared<platform::ViewController>();
  showInStack(below);
  screen = std::make_shared<GoodsOrderDetailViewController>();
  screen->setOrderId("G1");
  below->navigationController()->pushViewController(screen, false);
  idle();
  operatorFake.reply("RQUpdateOrder", R"({"respCode":"0000","code":"0000","value":"取消成功"})");
  auto sheet = platform::ActionSheet::make("", nullptr, std::string("取消"), std::nullopt, {"现在支付", "取消订单"});
  for (int i = 0; i < sheet->numberOfButtons(); ++i)
    if (sheet->buttonTitleAtIndex(i) == "取消") screen->actionSheet_didDismissWithButtonIndex(*sheet, i);
  idle();
  EXPECT_TRUE(operatorFake.postedOf("RQUpdateOrder").empty());
  for (int i = 0; i < sheet->numberOfButtons(); ++i)
    if (sheet->buttonTitleAtIndex(i) == "取消订单") screen->actionSheet_didDismissWithButtonIndex(*sheet, i);
  idle();
  EXPECT_EQ(operatorFake.postedOf("RQUpdateOrder").size(), 1u);
  // The detail and the cancel name the order only: neither carries the user's number.
  for (const char* op : {"RQOrderQueryDetail", "RQUpdateOrder"})
    EXPECT_EQ(operatorFake.postedOf(op).back().text.find("<mobileNo>"), std::string::npos) << op;
  EXPECT_TRUE(said("取消成功"));
  EXPECT_EQ(below->navigationController()->topViewController(), below.get()) << "the detail has closed";
}

}  // namespace
}  // namespace lumo
