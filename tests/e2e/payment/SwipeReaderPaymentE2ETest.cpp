// A card payment with the simulated swipe reader on the virtual headset jack and the sandbox's
// reader file: the reader's own link, its card packet with the tracks encrypted for the
// transaction, the PIN checked by the server against the card.
#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class SwipeReaderPaymentE2E : public testing::SwipeReaderE2E {
 protected:
  // Home → "刷卡收款" → order → chooser → the swipe reader → "请刷卡".
  void readyToSwipe() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {  // the first read only
      ASSERT_TRUE(driver.selectRow(1, 0).ok) << driver.screenText();
      ASSERT_TRUE(runLink([&] {
        return app_->window()->rootViewController()->presentedViewController() == nullptr;
      })) << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok);
    }
    ASSERT_TRUE(runLink([&] { return driver.topScreen()->title() == "请刷卡"; })) << driver.screenText();
    ASSERT_TRUE(swipeReader_->isWaitingForCard());
  }
  void swipe(const std::string& card) {
    ASSERT_EQ(swipeReader_->swipe(card), sim::SimSwipeReader::Outcome::Sent);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
  }
};

TEST_F(SwipeReaderPaymentE2E, HomeToResultWithTheReaderOnTheJack) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToSwipe());
  ASSERT_NO_FATAL_FAILURE(swipe("good"));
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  EXPECT_EQ(paymentCount(), 1u);
  // Paid to oneself: the account is credited with the amount, once.
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  ASSERT_NO_FATAL_FAILURE(finishSlip());
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->hasClear());
  // The home screen shows the new balance.
  ASSERT_TRUE(waitFor([&] { return driver.screenContains("账户总资产：￥10012.34"); }))
      << driver.screenText();
}

// The server's answers that charge nothing: a declined card and a wrong PIN end in "交易失败" with
// the server's reason, and the way back clears the order.
TEST_F(SwipeReaderPaymentE2E, ADeclinedCardOrAWrongPinChargesNothing) {
  struct Case {
    const char* card;
    const char* pin;  // nullptr: the card's own
    const char* reason;
  } cases[] = {{"decline", nullptr, "交易被拒绝，请联系发卡行"}, {"good", "654321", "卡密码错误"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    const int64_t before = balance();
    ASSERT_NO_FATAL_FAILURE(readyToSwipe());
    ASSERT_NO_FATAL_FAILURE(swipe(c.card));
    ASSERT_NO_FATAL_FAILURE(typePin(c.pin ? c.pin : file_->card(c.card)->pin));
    ASSERT_NO_FATAL_FAILURE(sign());
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
    idle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string("交易失败/") + c.reason});
    EXPECT_EQ(paymentCount(), 0u);
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
    EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
    EXPECT_TRUE(ModelRQOrder::shareModelOrder()->hasClear());
    EXPECT_EQ(balance(), before);
  }
}

// The payment goes through but its reply is lost: the app asks the server about the order, says
// "交易成功" and shows the payment's slip; the money moved once and nothing was read again.
TEST_F(SwipeReaderPaymentE2E, AReplyLostAfterThePaymentPaysOnce) {
  const int64_t before = balance();
  failOnce("TorvaCardPay");
  ASSERT_NO_FATAL_FAILURE(readyToSwipe());
  ASSERT_NO_FATAL_FAILURE(swipe("good"));
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeConfirmedPayment());
  ASSERT_NO_FATAL_FAILURE(expectSlipOfThePayment());
  ASSERT_NO_FATAL_FAILURE(finishSlip());
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
  EXPECT_EQ(balance() - before, 1234);  // paid to oneself: credited once
}

// The server closes the kept connection the payment goes out on, having applied it, without a byte
// of reply: the same request goes once more on a new connection, the server's duplicate check
// answers it with the first one's reply, and the user sees the truth: paid, once.
TEST_F(SwipeReaderPaymentE2E, AKeptConnectionClosedAsThePaymentArrivesPaysOnceAndSaysSo) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToSwipe());
  ASSERT_NO_FATAL_FAILURE(swipe("good"));
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  // A connection kept open and recently used, for the payment to ride.
  platform::net::HttpClient::shared().preconnect(ServerEndpoints::apiURLString(), 1);
  ASSERT_TRUE(waitFor([&] { return platform::net::HttpClient::shared().inFlight() == 0; }));
  failOnce("TorvaCardPay", sandbox::FaultKind::CloseConnection);
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  EXPECT_EQ(paymentCount(), 1u);
  EXPECT_EQ(balance() - before, 1234);
  std::vector<bool> pays;  // each TorvaCardPay the server saw: repeated or not
  for (const auto& e : sandbox_->requestLog().entries())
    if (e.operation == "TorvaCardPay") pays.push_back(e.repeated);
  EXPECT_EQ(pays, (std::vector<bool>{false, true}));
}

// The same on a connection of its own: nothing is sent again, no failure is told, and the server,
// asked about the order, gives the truth: paid, once, with its slip.
TEST_F(SwipeReaderPaymentE2E, APaymentsOwnConnectionClosedAsItArrivesIsNotSentAgainAndEndsPaid) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToSwipe());
  ASSERT_NO_FATAL_FAILURE(swipe("good"));
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  platform::net::HttpClient::shared().setKeepConnections(false);
  failOnce("TorvaCardPay", sandbox::FaultKind::CloseConnection);
  ASSERT_NO_FATAL_FAILURE(sign());
  EXPECT_FALSE(driver.screenContains("网络连接失败")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(closeConfirmedPayment());
  ASSERT_NO_FATAL_FAILURE(expectSlipOfThePayment());
  ASSERT_NO_FATAL_FAILURE(finishSlip());
  EXPECT_EQ(balance() - before, 1234);
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
}

}  // namespace
}  // namespace lumo
