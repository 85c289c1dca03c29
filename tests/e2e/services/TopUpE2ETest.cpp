// Top-ups end to end, against the sandbox with the simulated swipe reader on the jack: a phone
// top-up and points paid by card, a mobile-data package then found in the data orders, a game
// card paid from the balance, QQ coins paid by card right after a balance enquiry; each recorded
// once by the sandbox.
#include "e2e/payment/PaymentTestSupport.h"
#include "services/topup/NetflowRecordViewController.h"
#include "withdrawal/BankBalanceViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// The number that receives the phone and data top-ups. The confirmation alert in the data package
// test spells out the same digits, so the two must change together.
constexpr const char* kTuE2ENumber = "13900139000";

// Helpers shared by the top-up tests: open a form, fill it in, dismiss what it says and pay the
// order. They use fatal assertions, which return only from the helper itself, so callers wrap them
// in ASSERT_NO_FATAL_FAILURE to stop the test as well.
class TopUpE2E : public testing::SwipeReaderE2E {
 protected:
  // Opens a screen of the app list as the home screen does (most top-ups are not on the home grid).
  void openService(const std::string& className, const std::string& title) {
    auto* nav = app_->navigationController();
    // The bottom of the navigation stack is used, not the top screen, so a service can be opened
    // whatever else has been pushed. The cast makes the helper fail here if the root is not the
    // home screen.
    auto* home = nav ? dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get()) : nullptr;
    ASSERT_NE(home, nullptr);
    home->showAppViewController(Value::dict({{"class", className}, {"title", title}}));
    idle();
  }
  void tapOk(const std::string& query) {
    auto r = driver.tap(query);
    ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText();
    idle();
  }
  void typeIn(const std::string& field, const std::string& text) {
    auto r = driver.type(field, text);
    ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText();
  }
  // The form's alert "提示/`message`", dismissed.
  void expectAlert(const std::string& titleAndMessage) {
    // The emptiness check must come first, since front() on an empty list is undefined. Only the
    // first alert is compared, as its title, a slash and its message.
    ASSERT_FALSE(driver.alerts().empty()) << driver.screenText();
    EXPECT_EQ(alertTexts().front(), titleAndMessage);
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
  }
  bool toasted(const std::string& text) const {
    auto m = shortMessages();
    // Matches a whole message anywhere in the list, so it need not be the latest one.
    return std::find(m.begin(), m.end(), text) != m.end();
  }
  // On the order screen: card payment with the swipe reader and the card's PIN, up to the result
  // alert, which is dismissed; then the sales slip back to the root.
  void payBySwipe(const std::string& expectedAmount) {
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    EXPECT_TRUE(driver.screenContains(expectedAmount)) << driver.screenText();
    // The way of paying is picked only when the order offers more than one. A points order offers
    // card payment alone, so this block is skipped and the order goes straight on to the card.
    if (ModelRQOrder::shareModelOrder()->payTypeDics.asDict().size() > 1) {
      ASSERT_TRUE(driver.selectRowWithText("支付方式").ok) << driver.screenText();
      ASSERT_TRUE(driver.pickRow(0, 0).ok) << driver.screenText();  // "0000000" 刷卡支付
      ASSERT_TRUE(driver.tap("完成").ok);
      idle();
    }
    // The tap is handed over as the action that begins the card read. The assertion inside the
    // lambda leaves only the lambda; the outer macro is what turns its failure into an end of this
    // helper.
    ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ASSERT_TRUE(driver.tap("下一步").ok); }));
    ASSERT_NO_FATAL_FAILURE(payWithTheGoodCard());
    // The title is checked before the alert is dismissed, and the dismissal comes before the slip,
    // which is what takes the screens back to the root.
    ASSERT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
    ASSERT_NO_FATAL_FAILURE(finishSlip());
  }
  // Gives the sandbox's own records, so a test can check what was stored on the server side and
  // not just what the screen claims.
  sandbox::TopUpStore& topUp() { return sandbox_->store().topUp(); }
};

TEST_F(TopUpE2E, APhoneIsToppedUpWithOneHundredYuanBySwipeAndPin) {
  ASSERT_NO_FATAL_FAILURE(openApp("手机充值"));
  ASSERT_EQ(driver.topScreen()->title(), "手机充值") << driver.screenText();
  // The form is submitted three times too early, each time with one thing more filled in: nothing,
  // then a four-digit number, then a full number without its repetition. Each refusal has its own
  // alert, which has to be dismissed before the form is used again.
  ASSERT_NO_FATAL_FAILURE(tapOk("submitBtn"));
  ASSERT_NO_FATAL_FAILURE(expectAlert("提示/请输入要充值的手机号码!"));
  ASSERT_NO_FATAL_FAILURE(typeIn("czPhoneNumber", "1390"));
  ASSERT_NO_FATAL_FAILURE(tapOk("submitBtn"));
  ASSERT_NO_FATAL_FAILURE(expectAlert("提示/请输入正确的手机号！"));
  ASSERT_TRUE(driver.clearText("czPhoneNumber").ok);
  ASSERT_NO_FATAL_FAILURE(typeIn("czPhoneNumber", kTuE2ENumber));
  // The number itself is now accepted, but the second field is still untouched, so the two do not
  // match.
  ASSERT_NO_FATAL_FAILURE(tapOk("submitBtn"));
  ASSERT_NO_FATAL_FAILURE(expectAlert("提示/两次手机号码不匹配"));
  ASSERT_NO_FATAL_FAILURE(typeIn("czPhoneNumber2", kTuE2ENumber));
  ASSERT_NO_FATAL_FAILURE(tapOk("submitBtn"));
  ASSERT_NO_FATAL_FAILURE(payBySwipe("￥100.00"));
  EXPECT_EQ(paymentCount(), 0u);  // the order is cleared after the slip
  auto records = topUp().records(testing::kDemoMobile, sandbox::TopUpStore::kPhoneKind, 0, 10);
  // Exactly one record also shows that the three refused submissions left nothing behind.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].account, kTuE2ENumber);
  // Amounts are kept in fen: 100.00 yuan is 10000.
  EXPECT_EQ(records[0].amount, 10000);
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
}

TEST_F(TopUpE2E, PointsArePaidByCardOnlyAndCreditedToTheUser) {
  // The score is compared as a difference, so the test does not depend on the points the demo user
  // starts with. Both readings pass the same date and time.
  const int64_t before = sandbox_->store().points().score(testing::kDemoMobile, "20261213", "090000");
  ASSERT_NO_FATAL_FAILURE(openService("JiFenChargeViewController", "积分充值"));
  ASSERT_EQ(driver.topScreen()->title(), "积分充值") << driver.screenText();
  // An empty amount is refused with a toast, not an alert, and before any order request is sent.
  ASSERT_NO_FATAL_FAILURE(tapOk("提交"));
  EXPECT_TRUE(toasted("请输入充值金额"));
  EXPECT_EQ(sent("RequestOrder"), 0u);
  ASSERT_NO_FATAL_FAILURE(typeIn("moneyTxt", "50"));
  ASSERT_NO_FATAL_FAILURE(tapOk("提交"));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  // Card payment is the only way offered.
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->payTypeDics.asDict().size(), 1u);
  EXPECT_FALSE(driver.screenContains("账户支付")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(payBySwipe("￥50.00"));
  // 50 yuan is 5000 fen. The top-up credits kPointsPerFen points for each of them, and a further
  // 5000 points are expected on top, so crediting the top-up alone would fall 5000 short.
  EXPECT_EQ(sandbox_->store().points().score(testing::kDemoMobile, "20261213", "090000") - before,
            5000 * sandbox::TopUpStore::kPointsPerFen + 5000);
}

TEST_F(TopUpE2E, ALostOrderReplyIsToldAndTheFormCanBeSubmittedAgain) {
  ASSERT_NO_FATAL_FAILURE(openService("JiFenChargeViewController", "积分充值"));
  ASSERT_NO_FATAL_FAILURE(typeIn("moneyTxt", "50"));
  // Only one order request is made to fail, so the second submission below gets through without
  // resetting anything.
  failOnce("RequestOrder");
  ASSERT_NO_FATAL_FAILURE(tapOk("提交"));
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  ASSERT_NO_FATAL_FAILURE(expectAlert("提示/网络连接失败"));
  EXPECT_EQ(orderScreen(), nullptr);
  // The same form, submitted again, hands the order over.
  ASSERT_NO_FATAL_FAILURE(tapOk("提交"));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  // Counts the request whose reply was lost as well as the repeated one.
  EXPECT_EQ(sent("RequestOrder"), 2u);
}

TEST_F(TopUpE2E, ADataPackageIsConfirmedPaidAndListedInTheDataOrders) {
  ASSERT_NO_FATAL_FAILURE(openService("NetflowMainViewController", "流量充值"));
  ASSERT_EQ(driver.topScreen()->className(), "NetflowMainViewController") << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(tapOk("gotoNetflowProduct"));
  ASSERT_TRUE(driver.selectRowWithText("500M全国流量").ok) << driver.screenText();
  idle();
  ASSERT_EQ(driver.topScreen()->title(), "500M全国流量30元直充") << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typeIn("phone", kTuE2ENumber));
  ASSERT_NO_FATAL_FAILURE(tapOk("nextBtn"));
  // The whole list is compared, so a second alert beside the confirmation would fail here too.
  ASSERT_EQ(alertTexts(), std::vector<std::string>{"友情提示/您确认向【13900139000】充【30】元流量吗？"});
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  ASSERT_NO_FATAL_FAILURE(payBySwipe("￥30.00"));
  // The package travels with the payment: the number, a comma and the package id.
  EXPECT_EQ(lastField("TorvaCardPay", "blesstype"), std::string(kTuE2ENumber) + ",FP0030");

  // The payment ended with the slip and a return to the root, so the service is opened afresh from
  // the home screen.
  ASSERT_NO_FATAL_FAILURE(openService("NetflowMainViewController", "流量充值"));
  ASSERT_NO_FATAL_FAILURE(tapOk("gotoNetflowRecord"));
  ASSERT_TRUE(waitFor([&] { return driver.screenContains("500M全国流量  30元       充值成功"); }))
      << driver.screenText();
  // One page only: the first pull-up finds nothing more, the next ends with the notice.
  auto* list = dynamic_cast<NetflowRecordViewController*>(driver.topScreen());
  ASSERT_NE(list, nullptr);
  // Time is moved on and the work drained after each pull, so the second pull starts only when the
  // first has been dealt with.
  for (int pull = 0; pull < 2; ++pull) {
    list->refreshTableViewDidTriggerLoadMore(*list->tableView_());
    driver.advance(1);
    idle();
  }
  // One request for the first load and one for the first pull-up; the second pull-up shows the
  // notice without asking the sandbox again. The single row shows that the empty page added
  // nothing.
  EXPECT_EQ(sent("FPDetail"), 2u);
  EXPECT_EQ(list->listArray.size(), 1u);
  EXPECT_TRUE(toasted("没有更多信息"));
}

TEST_F(TopUpE2E, QqNumbersAreCheckedAndAGameCardIsPaidFromTheBalanceForItsExactPrice) {
  ASSERT_NO_FATAL_FAILURE(openService("QQCoinViewController", "Q币充值"));
  // Four digits are too few for a QQ number; the coin order in the last test uses six and is
  // accepted.
  ASSERT_NO_FATAL_FAILURE(typeIn("QQTextField", "1234"));
  ASSERT_NO_FATAL_FAILURE(tapOk("nextBtn"));
  EXPECT_TRUE(toasted("请输入QQ号"));
  EXPECT_EQ(sent("RequestOrder"), 0u);
  ASSERT_TRUE(driver.back().ok);
  idle();

  // Read before the game card order is made, so that the difference below is the price of this
  // order alone.
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(openService("GameChargeViewController", "游戏点卡"));
  ASSERT_TRUE(waitFor([&] { return driver.screenContains("腾讯游戏"); })) << driver.screenText();
  ASSERT_TRUE(driver.selectRowWithText("腾讯游戏").ok);
  idle();
  ASSERT_TRUE(waitFor([&] { return driver.screenContains("QQ飞车点券"); })) << driver.screenText();
  ASSERT_TRUE(driver.selectRowWithText("QQ飞车点券").ok);
  idle();
  EXPECT_TRUE(driver.screenContains("单价：0.95元")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typeIn("desAccountTextField", "12345"));
  ASSERT_NO_FATAL_FAILURE(typeIn("desAccountTextField2", "12345"));
  ASSERT_TRUE(driver.clearText("chargeNumTextField").ok);
  ASSERT_NO_FATAL_FAILURE(typeIn("chargeNumTextField", "3"));
  ASSERT_TRUE(driver.endEditing().ok);
  ASSERT_NO_FATAL_FAILURE(tapOk("nextBtn"));
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  // Three cards at 0.95 yuan make 2.85 yuan, or 285 fen. The odd price would show up any rounding
  // to whole yuan.
  EXPECT_EQ(before - balance(), 285);
  auto games = topUp().records(testing::kDemoMobile, sandbox::TopUpStore::kGameKind, 0, 10);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].quantity, 3);
  EXPECT_EQ(games[0].account, "12345");
}

// The card read for a balance enquiry types the current order 2; the QQ-coin order after it is a
// payment again (type 1), paid by card and recorded.
TEST_F(TopUpE2E, ABalanceEnquiryFollowedByAQqCoinOrderPaysAsAPayment) {
  ASSERT_NO_FATAL_FAILURE(tapOk("余额查询"));
  // The enquiry starts by itself after this delay, so the clock is moved exactly that far instead
  // of tapping a button.
  driver.advance(BankBalanceViewController::kAutoStartDelay);
  idle();
  // The chooser is handled only if it is up. When it is, a reader is picked, the chooser has to be
  // gone, and the next button is tapped; either way the reader must end up waiting for a card.
  if (app_->window()->rootViewController()->presentedViewController()) {  // the reader chooser
    ASSERT_TRUE(driver.selectRow(1, 0).ok) << driver.screenText();
    ASSERT_TRUE(runLink([&] {
      return app_->window()->rootViewController()->presentedViewController() == nullptr;
    })) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(tapOk("nextBtn"));
  }
  // The card is swiped only once the reader waits for it, and the PIN typed only once its field
  // exists. Both steps depend on the link to the reader, so they are waited for.
  ASSERT_TRUE(runLink([&] { return swipeReader_->isWaitingForCard(); })) << driver.screenText();
  ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_TRUE(waitFor([&] { return driver.screenContains("￥12345.67"); })) << driver.screenText();
  ASSERT_TRUE(driver.back().ok);
  idle();

  ASSERT_NO_FATAL_FAILURE(openService("QQCoinViewController", "Q币充值"));
  ASSERT_NO_FATAL_FAILURE(typeIn("QQTextField", "123456"));
  ASSERT_NO_FATAL_FAILURE(typeIn("QQ2TextField", "123456"));
  ASSERT_NO_FATAL_FAILURE(typeIn("qBNumTextField", "10"));
  ASSERT_TRUE(driver.endEditing().ok);
  ASSERT_NO_FATAL_FAILURE(tapOk("nextBtn"));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  // Checked before paying, while the current order still holds the coin purchase; a type 2 left
  // over from the enquiry would show here.
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderType, 1u);
  ASSERT_NO_FATAL_FAILURE(payBySwipe("￥10.00"));
  // The count covers the whole test, so the card read of the enquiry must not have gone out as a
  // payment.
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
  auto coins = topUp().records(testing::kDemoMobile, sandbox::TopUpStore::kQqKind, 0, 10);
  ASSERT_EQ(coins.size(), 1u);
  EXPECT_EQ(coins[0].account, "123456");
  // Ten coins for 10.00 yuan: the record keeps the number of coins, not the amount in fen.
  EXPECT_EQ(coins[0].quantity, 10);
}

}  // namespace
}  // namespace lumo
