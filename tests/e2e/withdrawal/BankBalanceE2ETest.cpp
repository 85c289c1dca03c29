// A bank card's balance read with the simulated swipe reader on the jack: the home tile, the read
// that starts by itself, the PIN, the sandbox's answer for the test card; a wrong PIN and a
// cancelled read; and a card payment right after that is a payment again.
#include "e2e/payment/PaymentTestSupport.h"
#include "withdrawal/BankBalanceViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class BankBalanceE2E : public testing::SwipeReaderE2E {
 protected:
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  BankBalanceViewController* screen() const {
    auto* nav = app_->navigationController();
    if (!nav) return nullptr;
    for (auto& vc : nav->viewControllers())
      if (auto* s = dynamic_cast<BankBalanceViewController*>(vc.get())) return s;
    return nullptr;
  }
  // Home → "余额查询": the read starts by itself 0.8 s later (the first one through the reader
  // chooser, then the button); the reader waits for the card.
  void openAndWaitForCard() {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("余额查询")));
    idle();
    ASSERT_NE(screen(), nullptr) << driver.screenText();
    EXPECT_FALSE(swipeReader_->isWaitingForCard());
    driver.advance(BankBalanceViewController::kAutoStartDelay);
    idle();
    if (app_->window()->rootViewController()->presentedViewController()) {  // the first read only
      ASSERT_TRUE(driver.selectRow(1, 0).ok) << driver.screenText();
      ASSERT_TRUE(runLink([&] {
        return app_->window()->rootViewController()->presentedViewController() == nullptr;
      })) << driver.screenText();
      ASSERT_FALSE(screen()->busy()) << "without a reader the button starts again";
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
    }
    ASSERT_TRUE(runLink([&] { return swipeReader_->isWaitingForCard(); })) << driver.screenText();
    EXPECT_EQ(driver.topScreen()->title(), "请刷卡");
    auto order = ModelRQOrder::shareModelOrder();
    EXPECT_EQ(order->orderType, 2u);
    EXPECT_EQ(order->orderId(), std::optional<std::string>(std::string(16, '0')));
    EXPECT_EQ(order->realAmount, 0);
  }
  void swipeAndTypePin(const std::string& pin) {
    ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(typePin(pin));
  }
};

TEST(BankBalanceText, FenShowAsYuanWithTwoDecimals) {
  const struct {
    const char* fen;
    const char* shown;
  } cases[] = {{"1050", "￥10.50"}, {"0", "￥0.00"}, {"5", "￥0.05"}, {"1234567", "￥12345.67"}, {"", "￥0.00"},
               {"1050元", "￥10.50"}, {"1e3", "￥0.01"}, {"-5", "￥-0.05"}};
  for (const auto& c : cases) EXPECT_EQ(BankBalanceViewController::balanceText(c.fen), c.shown) << c.fen;
}

TEST_F(BankBalanceE2E, TheTileReadsTheCardAndShowsItsBalanceChargingNothing) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(openAndWaitForCard());
  ASSERT_NO_FATAL_FAILURE(swipeAndTypePin(file_->card("good")->pin));
  ASSERT_TRUE(waitFor([&] { return !screen()->balanceView()->isHidden(); })) << driver.screenText();
  idle();
  const std::string fen = file_->card("good")->raw.getString("balance");
  EXPECT_EQ(screen()->balanceLbl()->text(), BankBalanceViewController::balanceText(fen));
  EXPECT_EQ(fen, "1234567");
  EXPECT_EQ(screen()->balanceLbl()->text(), "￥12345.67");
  EXPECT_EQ(driver.topScreen(), screen());
  EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
  EXPECT_EQ(balance(), before);
  // The enquiry's order is gone: its type cannot reach a later payment.
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->hasClear());
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderType, 0u);
  // Nothing of the card reached the sandbox's log.
  const std::string pan = file_->card("good")->pan;
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find(pan), std::string::npos) << e.operation << " " << k;

  // Again with the button: the balance is hidden at once and a new serial is taken.
  const std::string serial = lastField("BankCardBalance", "transLogNo");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(screen()->balanceView()->isHidden());
  ASSERT_TRUE(runLink([&] { return swipeReader_->isWaitingForCard(); })) << driver.screenText();
  // A second tap while the read runs does nothing.
  EXPECT_TRUE(screen()->busy());
  screen()->nextBtnClick();
  ASSERT_NO_FATAL_FAILURE(swipeAndTypePin(file_->card("good")->pin));
  ASSERT_TRUE(waitFor([&] { return !screen()->balanceView()->isHidden(); })) << driver.screenText();
  EXPECT_NE(lastField("BankCardBalance", "transLogNo"), serial);
  EXPECT_EQ(sent("BankCardBalance"), 2u);
}

TEST_F(BankBalanceE2E, AWrongPinFailsWithTheServersReason) {
  ASSERT_NO_FATAL_FAILURE(openAndWaitForCard());
  ASSERT_NO_FATAL_FAILURE(swipeAndTypePin("654321"));
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"失败/卡密码错误"});
  EXPECT_TRUE(screen()->balanceView()->isHidden());
  EXPECT_FALSE(screen()->busy());
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->hasClear());
}

TEST_F(BankBalanceE2E, ACancelledReadSaysSoAndTheNextCardPaymentIsAPayment) {
  ASSERT_NO_FATAL_FAILURE(openAndWaitForCard());
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("取消")));
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts().front().title, "提示");
  EXPECT_EQ(driver.topScreen(), screen());
  EXPECT_FALSE(screen()->busy());
  EXPECT_EQ(sent("BankCardBalance"), 0u);
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderType, 0u);
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("知道了")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();

  // "刷卡收款" right after: paid as a payment.
  ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderType, 1u);
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下一步")));
  ASSERT_TRUE(runLink([&] { return driver.topScreen()->title() == "请刷卡"; })) << driver.screenText();
  runLink([] { return false; }, 1);  // the payment's read reaches the reader
  ASSERT_TRUE(swipeReader_->isWaitingForCard());
  ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  EXPECT_EQ(paymentCount(), 1u);
}

// Leaving while the reader waits ends the read: a card swiped afterwards reaches nobody, nothing
// is sent and the order is cleared.
TEST_F(BankBalanceE2E, LeavingDuringTheReadCancelsItAndClearsTheOrder) {
  ASSERT_NO_FATAL_FAILURE(openAndWaitForCard());
  app_->navigationController()->popToRootViewControllerAnimated(false);
  idle();
  EXPECT_EQ(screen(), nullptr);
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderType, 0u);
  if (swipeReader_->isWaitingForCard()) (void)swipeReader_->swipe("good");
  runLink([] { return false; }, 2);
  EXPECT_EQ(driver.find("psdTextField"), nullptr) << driver.screenText();
  EXPECT_EQ(sent("BankCardBalance"), 0u);
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
}

}  // namespace
}  // namespace lumo
