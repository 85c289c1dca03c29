// Gift cards and e-vouchers end to end against the sandbox, paid with the simulated swipe reader
// and a PIN: the products of a kind, the quantity refusals, the confirmation, the bought cards
// with their passwords right after the payment, back to the root, the purchase in the records of
// the last 30 days; a voucher bought and found in the history with its decoded password; a
// voucher list of an unknown merchant type refused.
#include "e2e/payment/PaymentTestSupport.h"
#include "platform/crypto/Crypto.h"
#include "services/giftcard/ShoppingCardRecordViewController.h"
#include "services/giftcard/TicketBuyViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// Both tests enter through the home screen, walk to an order, pay with a simulated swipe and then
// compare what the screens show with what the sandbox's store holds. The order number has to be
// read before paying, because it later ties the sandbox's cards and the history rows to this
// purchase. `payBySwipe` stops once the PIN is typed, so each test waits for its own result screen
// or alert.
class GiftCardsE2E : public testing::SwipeReaderE2E {
 protected:
  // Opens an app item as the home grid does.
  void openItem(Value item) {
    // The home controller is taken from the bottom of the navigation stack, not from the top
    // screen, so an item can be opened while other screens lie above it.
    auto* nav = app_->navigationController();
    auto* home = nav ? dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get()) : nullptr;
    ASSERT_NE(home, nullptr);
    home->showAppViewController(item);
    idle();
  }
  // On the order screen: card payment, the swipe reader, the test card and its PIN.
  void payBySwipe() {
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("支付方式")));
    ASSERT_NO_FATAL_FAILURE(ok(driver.pickRow(0, 0)));  // "0000000" 刷卡支付
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下一步")));
    idle();
    // The reader chooser appears only on some runs, so it is handled conditionally. Choosing a
    // reader does not resume the payment: the chooser has to be dismissed first, and then "下一步" is
    // tapped a second time on the order screen.
    if (top() == "SelectPOSViewController") {
      ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
      ASSERT_TRUE(runLink(
          [&] { return app_->window()->rootViewController()->presentedViewController() == nullptr; }));
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下一步")));
    }
    // The swipe is made only once the reader reports that it is waiting for a card, and the PIN is
    // typed only once its field exists.
    ASSERT_TRUE(runLink([&] { return swipeReader_->isWaitingForCard(); })) << driver.screenText();
    ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
    // The PIN comes from the same "good" entry that was swiped, so card and PIN cannot drift
    // apart.
    ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  }
  // No password of these in the sandbox's request log.
  void expectNotLogged(const std::vector<std::string>& secrets) {
    // This is a substring search over every logged field, so a password inside a longer value is
    // found too. An encoded password would not match its plain form, so callers must pass each
    // form they care about.
    for (const auto& e : sandbox_->requestLog().entries())
      for (const auto& [k, v] : e.fields)
        for (const auto& s : secrets) EXPECT_EQ(v.find(s), std::string::npos) << e.operation << " " << k;
  }
};

TEST_F(GiftCardsE2E, BuyGiftCardsSeeThemWithPasswordsAndFindThePurchaseInTheRecords) {
  ASSERT_NO_FATAL_FAILURE(openItem(Value::dict(
      {{"class", "ShoppingCardMainViewController"}, {"title", "京东E卡"}, {"shoppingCardType", "京东E卡"}})));
  ASSERT_EQ(top(), "ShoppingCardMainViewController");
  EXPECT_EQ(driver.topScreen()->title(), "京东E卡");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("buyBtn")));
  idle();
  ASSERT_EQ(top(), "ShoppingCardViewController");
  ASSERT_TRUE(driver.screenContains("京东E卡1000元")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("1-5"));

  // The 50-yuan card has 3 left.
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("京东E卡50元")));
  idle();
  ASSERT_EQ(top(), "ShoppingCardPayViewController");
  // Four is the smallest quantity above the stock of three, which puts the refusal right at the
  // boundary.
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("amounts", "4")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(toasted("购物个数不能超过库存"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();

  // Three 1,000.50-yuan cards: 3001.50 yuan.
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("京东E卡1000元")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("amounts", "0")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(toasted("请输入正确的购物卡个数!"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("amounts")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("amounts", "3")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  // Comparing the whole list also proves that the two refused quantities raised toasts and no
  // alerts.
  ASSERT_EQ(alertTexts(), std::vector<std::string>{"友情提示/您确认购买【京东E卡1000元】吗？"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  // The order amount is in fen: 3 × 1000.50 yuan = 3001.50 yuan = 300150.
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, 300150);
  EXPECT_TRUE(driver.screenContains("￥3001.50")) << driver.screenText();
  const std::string paidOrder = orderId();
  ASSERT_NO_FATAL_FAILURE(payBySwipe());

  // The bought cards come straight after the payment, with their passwords.
  ASSERT_TRUE(waitFor([&] { return top() == "ShoppingCardRecordDetailViewController"; }))
      << driver.screenText();
  idle();
  // The expected numbers, passwords and expiry dates come from the sandbox's store under the paid
  // order, so the screen is checked against what was really issued.
  auto cards = sandbox_->store().giftCards().cardsOf(paidOrder);
  ASSERT_EQ(cards.size(), 3u);
  std::vector<std::string> passwords;
  for (const auto& k : cards) {
    EXPECT_TRUE(driver.screenContains("卡号:" + k.cardNo)) << driver.screenText();
    EXPECT_TRUE(driver.screenContains("密码:" + k.password + "    有效期:" + k.expireTime));
    passwords.push_back(k.password);
  }
  // A gift card purchase goes to its cards without an alert, unlike the voucher purchase, which
  // announces "交易成功" first.
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_EQ(sandbox_->store().giftCards().product("6523", "102")->stock, 7);

  // Back goes to the root.
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();
  ASSERT_EQ(top(), "Model6ViewController");

  // The records of the last 30 days list the purchase; an end before the start is refused.
  ASSERT_NO_FATAL_FAILURE(openItem(Value::dict(
      {{"class", "ShoppingCardMainViewController"}, {"title", "京东E卡"}, {"shoppingCardType", "京东E卡"}})));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("recordBtn")));
  idle();
  auto* form = dynamic_cast<ShoppingCardRecordViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  // The original end date is kept so that the same form can be submitted again after the refusal.
  const std::string end = form->endDate()->text();
  form->endDate()->setText("2000-01-01");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(toasted("结束日期不能早于开始日期"));
  form->endDate()->setText(end);
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  ASSERT_EQ(top(), "ShoppingCardRecordListViewController");
  EXPECT_TRUE(driver.screenContains("京东E卡1000元  数量:3")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("流水号:" + paidOrder));
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  ASSERT_EQ(top(), "ShoppingCardRecordDetailViewController");
  EXPECT_TRUE(driver.screenContains("密码:" + passwords.front())) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();
  EXPECT_EQ(top(), "ShoppingCardRecordListViewController");
  // Checked last, so that the log also covers the requests made while reading the records.
  expectNotLogged(passwords);
}

TEST_F(GiftCardsE2E, BuyAVoucherAndReadItsDecodedPasswordInTheHistory) {
  // The unknown type "9" must leave the user on the home screen with only a toast.
  ASSERT_NO_FATAL_FAILURE(
      openItem(Value::dict({{"class", "TicketBuyViewController"}, {"title", "电子券"}, {"type", "9"}})));
  EXPECT_TRUE(toasted("参数有误"));
  EXPECT_EQ(top(), "Model6ViewController");

  ASSERT_NO_FATAL_FAILURE(
      openItem(Value::dict({{"class", "TicketBuyViewController"}, {"title", "天猫购物券"}, {"type", "2"}})));
  ASSERT_EQ(top(), "TicketBuyViewController");
  ASSERT_TRUE(driver.screenContains("每张19.9元")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("天猫购物券20元")));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  // The charge follows the price of 19.9 yuan, 1990 fen, and not the 20 yuan in the voucher's
  // name.
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, 1990);
  const std::string paidOrder = orderId();
  ASSERT_NO_FATAL_FAILURE(payBySwipe());
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  ASSERT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  idle();
  // The receipt screen is optional here; when it is shown, it has to be finished before the
  // voucher list is opened again.
  if (top() == "OrderReceiptViewController") {
    ASSERT_NO_FATAL_FAILURE(finishSlip());
  }

  // The bounds span all eight-digit dates, so a size of one means a single voucher was issued,
  // whatever the day.
  auto vouchers = sandbox_->store().giftCards().vouchers(testing::kDemoMobile, "TC", "00000000", "99999999");
  ASSERT_EQ(vouchers.size(), 1u);
  EXPECT_EQ(vouchers[0].bizTrackNo, paidOrder);
  // The store keeps the voucher password in Base64 while the history shows it decoded, so the
  // expected text is decoded here.
  auto decoded = crypto::base64Decode(vouchers[0].cardPass);
  ASSERT_TRUE(decoded);
  const std::string password(decoded->begin(), decoded->end());

  ASSERT_NO_FATAL_FAILURE(
      openItem(Value::dict({{"class", "TicketBuyViewController"}, {"title", "天猫购物券"}, {"type", "2"}})));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("订单")));
  idle();
  ASSERT_EQ(top(), "TicketOrderListViewController");
  EXPECT_TRUE(driver.screenContains("卡号：" + vouchers[0].cardNo)) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("密码：" + password));
  EXPECT_TRUE(driver.screenContains("订单号：" + paidOrder));
  EXPECT_TRUE(driver.screenContains("19.90元"));
  // Both the decoded password and its Base64 form are searched for, since either one would reveal
  // it.
  expectNotLogged({password, vouchers[0].cardPass});
}

}  // namespace
}  // namespace lumo
