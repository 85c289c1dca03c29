// The buyer's road of the goods mall against the sandbox, paid with the simulated swipe reader, a
// PIN and the signature: the mall's tile, the seeded seller's shop by number, goods tapped into
// the selection, the cart's stepper, the goods order handed to card payment, "交易成功"; both
// parties' order lists show it paid and the seller is credited once. An unpaid order is cancelled,
// and paying it from a detail opened before the cancel is refused before any charge; another one
// is paid later from its detail.
#include "e2e/payment/PaymentTestSupport.h"
#include "mall/GoodsOrderScreens.h"
#include "mall/GoodsScreens.h"
#include "platform/ui/Controls.h"
#include "sim/sandbox/store/MallStore.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kMallTile = "店铺商城";

class GoodsBuyE2E : public testing::SwipeReaderE2E {
 protected:
  template <class Screen>
  std::shared_ptr<Screen> screenOnStack() const {
    for (const auto& vc : app_->navigationController()->viewControllers())
      if (auto s = std::dynamic_pointer_cast<Screen>(vc)) return s;
    return nullptr;
  }
  std::string seller() const { return sandbox_->mallSeller().mobileNo; }
  int64_t sellerBalance() {
    return sandbox_->store().accounts().balance(seller()).value_or(sandbox::Balance{}).available;
  }
  std::vector<sandbox::GoodsOrder> boughtOrders() {
    return sandbox_->store().mall().orders(testing::kDemoMobile, false);
  }

  // The mall from its tile, put on the home grid through "添加更多" the first time.
  void openMall() {
    if (!driver.find(kMallTile)) {
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap("添加更多")));
      idle();
      ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText(kMallTile)));
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap(kMallTile)));
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap("确定")));
      idle();
    }
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap(kMallTile)));
    idle();
    ASSERT_EQ(top(), "GoodsListViewController") << driver.screenText();
  }
  void lookUp(const std::string& number) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("searchBar_", number)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.pressReturn()));
    idle();
  }
  // The seller's shop looked up and `goods` tapped, in this order.
  void pick(const std::vector<std::string>& goods) {
    ASSERT_NO_FATAL_FAILURE(lookUp(seller()));
    ASSERT_TRUE(driver.screenContains("周记小铺")) << driver.screenText();
    for (const auto& name : goods) ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText(name)));
  }
  // "下单" on the lookup, then on the order confirmation: the payment's order screen comes.
  void placeOrder() {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下单")));
    idle();
    ASSERT_EQ(top(), "GoodsOrderViewController") << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下单")));
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
  }
  // On the order screen: card payment, the only way offered.
  void chooseCard() {
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("支付方式")));
    ASSERT_NO_FATAL_FAILURE(ok(driver.pickRow(0, 0)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
  }
  // "下一步": the swipe reader reads the test card; its PIN and the signature.
  void swipeAndSign() {
    ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下一步"))); }));
    ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(sign());
  }
  // Both, up to the outcome's alert.
  void payBySwipe() {
    ASSERT_NO_FATAL_FAILURE(chooseCard());
    ASSERT_NO_FATAL_FAILURE(swipeAndSign());
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
    idle();
  }
  // The outcome closed; after a success its slip too: back at the home screen.
  void closeAlert(const std::string& alert) {
    ASSERT_EQ(alertTexts(), std::vector<std::string>{alert});
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
    idle();
    if (top() == "OrderReceiptViewController") {
      ASSERT_NO_FATAL_FAILURE(finishSlip());
    }
    ASSERT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  }
  // From the lookup: "订单", the role's segment; the rows' order records.
  Value::Array orderList(bool asSeller) {
    EXPECT_TRUE(driver.tap("订单").ok) << driver.screenText();
    idle();
    auto list = screenOnStack<GoodsOrderListViewController>();
    if (!list) return {};
    if (asSeller) {
      auto r = driver.tap("我卖的");
      EXPECT_TRUE(r.ok) << r.error << "\n" << driver.screenText();
      idle();
    }
    return list->listArray();
  }
  // The detail of the list's row `row`.
  std::shared_ptr<GoodsOrderDetailViewController> openDetail(int row) {
    EXPECT_TRUE(driver.selectRow(0, row).ok) << driver.screenText();
    idle();
    return std::dynamic_pointer_cast<GoodsOrderDetailViewController>(
        app_->navigationController()->viewControllers().back());
  }
  // "操作" on the detail in front, then `button` of its sheet.
  void act(const std::string& button) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("操作")));
    ASSERT_NO_FATAL_FAILURE(ok(driver.press(button)));
    idle();
  }
  // An order of one basket placed and left unpaid: back from the payment's order screen.
  std::string leaveAnOrderUnpaid() {
    pick({"竹编收纳筐"});
    placeOrder();
    const std::string orderNo = ModelRQOrder::shareModelOrder()->c2corderid.value_or("");
    EXPECT_TRUE(driver.back().ok);
    idle();
    return orderNo;
  }
};

TEST_F(GoodsBuyE2E, ABuyerPaysGoodsBySwipeAndBothSeeTheOrderPaid) {
  const int64_t sellerBefore = sellerBalance();
  const int64_t buyerBefore = balance();
  ASSERT_NO_FATAL_FAILURE(openMall());
  auto lookup = screenOnStack<GoodsListViewController>();
  ASSERT_TRUE(lookup);

  // A number no mobile number pattern takes, and an order with nothing picked, are refused here.
  ASSERT_NO_FATAL_FAILURE(lookUp("1350013"));
  EXPECT_TRUE(toasted("请输入正确的手机号"));
  EXPECT_EQ(sent("RQCommodityQuery"), 0u);
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("searchBar_")));
  ASSERT_NO_FATAL_FAILURE(pick({}));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下单")));
  EXPECT_TRUE(toasted("请选择商品"));
  EXPECT_EQ(top(), "GoodsListViewController");

  // Soap once, the basket once, then in the cart the basket up to 2 and the soap out: the
  // basket twice, 51.00 yuan.
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("手工香皂")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("竹编收纳筐")));
  EXPECT_EQ(lookup->goodsCountLabel().text(), "2");
  EXPECT_EQ(lookup->priceLabel().text(), "订单金额：￥45.49元");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("购物车")));
  idle();
  ASSERT_EQ(top(), "GoodsCarListViewController");
  EXPECT_TRUE(driver.screenContains("总金额：￥45.49元")) << driver.screenText();
  ASSERT_EQ(driver.findAll("stepperBtn").size(), 2u);
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("moreBtn1")));
  EXPECT_TRUE(driver.screenContains("总金额：￥70.99元")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("2件"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("fewerBtn0")));  // 0 pieces: the soap goes
  EXPECT_TRUE(driver.screenContains("总金额：￥51.00元")) << driver.screenText();
  EXPECT_EQ(driver.findAll("stepperBtn").size(), 1u);
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();
  EXPECT_EQ(lookup->goodsCountLabel().text(), "2");
  EXPECT_EQ(lookup->priceLabel().text(), "订单金额：￥51.00元");

  ASSERT_NO_FATAL_FAILURE(placeOrder());
  // The sandbox priced the order itself; the current order pays it by card with a signature.
  ASSERT_EQ(boughtOrders().size(), 1u);
  const sandbox::GoodsOrder placed = boughtOrders()[0];
  EXPECT_EQ(placed.amountFen, 5100);
  EXPECT_EQ(placed.count, 2);
  EXPECT_EQ(placed.state, sandbox::kGoodsOrderPlaced);
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, 5100);
  EXPECT_TRUE(driver.screenContains("￥51.00")) << driver.screenText();
  // The selection went with the hand-off: the lookup below shows nothing picked.
  EXPECT_EQ(lookup->goodsCountLabel().text(), "0");
  EXPECT_EQ(lookup->priceLabel().text(), "订单金额：￥0.00元");

  ASSERT_NO_FATAL_FAILURE(payBySwipe());
  EXPECT_EQ(lastField("TorvaCardPay", "cardPayType"), "01");
  EXPECT_EQ(paymentCount(), 1u);
  ASSERT_NO_FATAL_FAILURE(closeAlert("交易成功/交易成功"));
  EXPECT_EQ(sellerBalance() - sellerBefore, 5100);
  EXPECT_EQ(balance(), buyerBefore);  // paid by card, not from the buyer's account
  EXPECT_EQ(sandbox_->store().mall().order(placed.orderNo)->state, sandbox::kGoodsOrderPaid);

  // The mall again: nothing picked; the buyer's list shows the order paid, and its detail the
  // payment time with no "操作".
  ASSERT_NO_FATAL_FAILURE(openMall());
  lookup = screenOnStack<GoodsListViewController>();
  EXPECT_EQ(lookup->goodsCountLabel().text(), "0");
  auto bought = orderList(false);
  ASSERT_EQ(bought.size(), 1u);
  EXPECT_EQ(bought[0]["orderno"].asString(), placed.orderNo);
  EXPECT_EQ(bought[0]["orderstatus"].asString(), "3");
  EXPECT_TRUE(driver.screenContains("卖家：" + seller())) << driver.screenText();
  auto detail = openDetail(0);
  ASSERT_TRUE(detail);
  EXPECT_FALSE(detail->offersActions());
  EXPECT_EQ(detail->payDateLabel().text().rfind("支付时间：", 0), 0u) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("2件")) << driver.screenText();

  // The seller, logged in on this phone: the shop's orders show it paid too; still credited once.
  while (top() != "Model6ViewController") {
    ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
    idle();
  }
  ASSERT_NO_FATAL_FAILURE(logIn(seller(), sandbox_->mallSeller().password));
  ASSERT_NO_FATAL_FAILURE(openMall());
  auto sold = orderList(true);
  ASSERT_EQ(sold.size(), 1u);
  EXPECT_EQ(sold[0]["orderno"].asString(), placed.orderNo);
  EXPECT_EQ(sold[0]["orderstatus"].asString(), "3");
  EXPECT_TRUE(driver.screenContains(std::string("买家：") + testing::kDemoMobile)) << driver.screenText();
  EXPECT_EQ(sellerBalance() - sellerBefore, 5100);
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
}

TEST_F(GoodsBuyE2E, ACancelledOrderIsNotPaidFromAnOldDetailAndAnotherIsPaidLater) {
  const int64_t sellerBefore = sellerBalance();
  ASSERT_NO_FATAL_FAILURE(openMall());
  const std::string first = leaveAnOrderUnpaid();
  const std::string second = leaveAnOrderUnpaid();
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  EXPECT_EQ(top(), "GoodsListViewController");

  // The first order's detail is open; the order is cancelled from a second look at it.
  auto list = orderList(false);
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list[1]["orderno"].asString(), first);  // newest first
  auto stale = openDetail(1);
  ASSERT_TRUE(stale && stale->offersActions());
  auto again = std::make_shared<GoodsOrderDetailViewController>();
  again->setOrderId(first);
  app_->navigationController()->pushViewController(again, false);
  idle();
  ASSERT_TRUE(again->offersActions());
  ASSERT_NO_FATAL_FAILURE(act("取消订单"));
  EXPECT_TRUE(toasted("取消成功"));
  ASSERT_EQ(app_->navigationController()->viewControllers().back(), stale);
  EXPECT_EQ(sandbox_->store().mall().order(first)->state, sandbox::kGoodsOrderCancelled);

  // Paying it from the detail opened before: refused before the card is charged.
  ASSERT_NO_FATAL_FAILURE(act("现在支付"));
  ASSERT_NO_FATAL_FAILURE(payBySwipe());
  EXPECT_EQ(paymentCount(), 0u);
  ASSERT_NO_FATAL_FAILURE(closeAlert("交易失败/订单已取消"));
  EXPECT_EQ(sellerBalance(), sellerBefore);
  EXPECT_EQ(sandbox_->store().mall().order(first)->state, sandbox::kGoodsOrderCancelled);

  // The list shows it cancelled; the other unpaid one is paid now from its detail.
  ASSERT_NO_FATAL_FAILURE(openMall());
  list = orderList(false);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["orderstatus"].asString(), "4");
  ASSERT_EQ(list[0]["orderno"].asString(), second);
  ASSERT_EQ(list[0]["orderstatus"].asString(), "2");
  auto later = openDetail(0);
  ASSERT_TRUE(later && later->offersActions());
  ASSERT_NO_FATAL_FAILURE(act("现在支付"));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, 2550);
  ASSERT_NO_FATAL_FAILURE(payBySwipe());
  EXPECT_EQ(paymentCount(), 1u);
  ASSERT_NO_FATAL_FAILURE(closeAlert("交易成功/交易成功"));
  EXPECT_EQ(sellerBalance() - sellerBefore, 2550);
  EXPECT_EQ(sandbox_->store().mall().order(second)->state, sandbox::kGoodsOrderPaid);
  EXPECT_EQ(sent("TorvaCardPay"), 2u);
}

// The card payment of a goods order goes through but its reply is lost: the app asks the server
// about the order and says "交易成功"; the seller was credited once and nothing was read again.
TEST_F(GoodsBuyE2E, AGoodsOrderWhosePaymentReplyIsLostIsPaidOnce) {
  const int64_t sellerBefore = sellerBalance();
  failOnce("TorvaCardPay");
  ASSERT_NO_FATAL_FAILURE(openMall());
  ASSERT_NO_FATAL_FAILURE(pick({"手工香皂"}));
  ASSERT_NO_FATAL_FAILURE(placeOrder());
  ASSERT_NO_FATAL_FAILURE(chooseCard());
  ASSERT_NO_FATAL_FAILURE(swipeAndSign());
  const std::string paymentOrder = orderId();
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 10)) << driver.screenText();
  idle();
  ASSERT_NO_FATAL_FAILURE(closeAlert(std::string("交易成功/") + PayOutcomeEnquiry::kPaidText));
  EXPECT_EQ(sandbox_->store().payments().paymentCount(paymentOrder), 1u);
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
  EXPECT_EQ(sellerBalance() - sellerBefore, 1999);
  ASSERT_EQ(boughtOrders().size(), 1u);
  EXPECT_EQ(boughtOrders()[0].state, sandbox::kGoodsOrderPaid);
}

}  // namespace
}  // namespace lumo
