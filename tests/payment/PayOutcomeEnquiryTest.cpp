// Asking what became of an order whose pay request got no plain answer: what each answer means,
// the pauses while the link is down, the bounded end; and the order screen taking a duplicate's
// answer to a payment as an open outcome.
#include <gtest/gtest.h>

#include <deque>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/PayOutcomeEnquiry.h"
#include "payment/PaymentScreens.h"
#include "payment/RequestOrderViewController.h"
#include "platform/core/Clock.h"
#include "platform/ui/UI.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using testing::rsp;

// Scripts the server's answers about one order and checks what is reported for it, first through
// PayOutcomeEnquiry alone and then through the order screen. In the enquiry tests script() fills a
// queue of replies, start() begins the questions and pass() moves the fake clock, while the
// callback collects into reports. A table in between checks which payment replies count as open at
// all. The screen tests pay from the balance with a scripted payment reply, then move the clock
// one pause further and compare the alert and the phase. Replies have to be set before the step
// that asks for them.
constexpr const char* kOrder = "2026121400001";

// The order id is a parameter so that a test can build a paid answer about a different order,
// which must not settle this one. The text in more goes into the body as raw XML after the status.
std::string paidXml(const std::string& orderId = kOrder, const std::string& more = {}) {
  return rsp("EnquiryOrder", "0015", "订单已支付",
             "<orderId>" + orderId + "</orderId><orderStatus>paid</orderStatus>" + more);
}
// The code 0000 says only that the query worked; that the order is unpaid shows in its status
// "new".
std::string unpaidXml() {
  return testing::rspXml("EnquiryOrder", R"({"respCode":"0000","respDesc":"查询成功","orderId":")" +
                                             std::string(kOrder) + R"(","orderStatus":"new",
      "result":{"resultCode":"0000","message":"查询成功"},"resultBean":{"orderId":")" +
                                             kOrder + R"("}})");
}

// Holds a logged-in user, the queue of answers and the reports received. The reply handler and
// script() both touch the queue, so each takes mutex_ first.
class PayOutcomeEnquiryTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    // Each question gets the next scripted answer; the last one repeats.
    operatorFake.replyWith([this](const std::string& operation, const std::string&) {
      std::lock_guard lock(mutex_);
      // A question asked before script() gets a 500, as does any other operation, so neither can
      // pass for an answer about the order.
      if (operation != "EnquiryOrder" || answers_.empty()) return sim::TestReply::text(500, "unexpected");
      // Copied before the pop, which destroys the element at the front.
      sim::TestReply r = answers_.front();
      if (answers_.size() > 1) answers_.pop_front();
      return r;
    });
  }
  // Replaces whatever is left of an earlier script. The last answer is never popped, so without
  // this a second case in the same test would begin with the previous case's answer.
  void script(std::initializer_list<sim::TestReply> answers) {
    std::lock_guard lock(mutex_);
    answers_ = answers;
  }
  static sim::TestReply drop() {
    sim::TestReply r;
    r.action = sim::TestReply::Action::Drop;
    return r;
  }
  // Counts from the start of the test and is not reset by script(), so a test that runs several
  // enquiries compares it with a count taken before.
  size_t asked() { return operatorFake.postedOf("EnquiryOrder").size(); }
  // Moves the clock by `seconds`, a quarter second at a time, letting the answers in flight
  // arrive at each step.
  void pass(double seconds) {
    // The small steps matter because each pause is counted from the answer before it: one jump of
    // 60 s would move the clock past several pauses before the first answer had arrived.
    for (double t = 0; t < seconds; t += 0.25) {
      // The last step is cut to what remains: 0.6 s runs as 0.25, 0.25 and 0.1.
      driver.advance(std::min(0.25, seconds - t));
      idle();
    }
  }
  // The caller must keep the returned handle for as long as it expects reports, since dropping it
  // ends the enquiry. That is why tests hold it in a local they may never read.
  std::shared_ptr<PayOutcomeEnquiry> start(PayOutcomeEnquiry::Options options = {}) {
    return PayOutcomeEnquiry::start(
        kOrder, [this](const PayOutcomeReport& r) { reports.push_back(r); }, options);
  }

  std::vector<PayOutcomeReport> reports;

 private:
  std::mutex mutex_;
  std::deque<sim::TestReply> answers_;
};

TEST_F(PayOutcomeEnquiryTest, EachAnswerSettlesTheOutcomeOnce) {
  struct Case {
    const char* name;
    sim::TestReply answer;
    PayOutcome outcome;
    const char* printInfo;
  } cases[] = {
      {"paid, with the slip items kept",
       sim::TestReply::xml(paidXml(kOrder, "<printInfo>交易类型 消费</printInfo>")), PayOutcome::Paid,
       "交易类型 消费"},
      {"paid, without slip items", sim::TestReply::xml(paidXml()), PayOutcome::Paid, ""},
      {"found unpaid", sim::TestReply::xml(unpaidXml()), PayOutcome::NotPaid, ""},
      {"no such order of this user", sim::TestReply::xml(rsp("EnquiryOrder", "0014", "订单不存在")),
       PayOutcome::NotPaid, ""},
      {"the session ended", sim::TestReply::xml(rsp("EnquiryOrder", "0002", "登录已超时")),
       PayOutcome::Unknown, ""},
  };
  // The cases share one fixture, so each clears the reports and measures its questions as a
  // difference from before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    script({c.answer});
    const size_t before = asked();
    auto enquiry = start();
    // Runs pending work without moving the clock, so a question sent at once rather than after the
    // first pause would show here.
    idle();
    EXPECT_EQ(asked(), before) << "asked before the first pause";
    pass(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, c.outcome);
    EXPECT_EQ(reports[0].orderId, kOrder);
    EXPECT_EQ(reports[0].printInfo, c.printInfo);
    EXPECT_EQ(reports[0].attempts, 1);
    // Only an unpaid outcome may promise that nothing was charged, and no outcome at all may speak
    // of a failure.
    if (c.outcome == PayOutcome::NotPaid) {
      EXPECT_NE(reports[0].message.find("未扣款"), std::string::npos);
    }
    EXPECT_EQ(reports[0].message.find("失败"), std::string::npos);
    // Long enough for several more questions at the growing pauses, so a settled enquiry that went
    // on asking or reported twice would be caught. An ended session settles it too, as unknown,
    // after a single question.
    pass(60);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(asked(), before + 1);
  }
}

TEST_F(PayOutcomeEnquiryTest, WhileTheLinkIsDownItAsksAgainWithGrowingPauses) {
  // Down (closed connection, server error, unreadable reply, an answer about another order, a
  // duplicate's answer), then paid.
  script({drop(), sim::TestReply::text(500, "down"), sim::TestReply::xml("<Zoral"),
          sim::TestReply::xml(paidXml("2026121499999")),
          sim::TestReply::xml(rsp("EnquiryOrder", "0025", "重复")), sim::TestReply::xml(paidXml())});
  auto enquiry = start();
  // The pauses between questions: 1, 2, 4, 8, 16 and 16 s (each counted from the answer before).
  std::vector<double> times;
  // Steps of a quarter second date each question to the end of the step in which it was posted.
  // The pauses add up to 47 s, so the bound of 60 s is reached only if no report comes.
  for (double t = 0; t < 60 && reports.empty(); t += 0.25) {
    pass(0.25);  // one step
    while (times.size() < asked()) times.push_back(t + 0.25);
  }
  ASSERT_EQ(times.size(), 6u);
  const double pauses[] = {1, 2, 4, 8, 16, 16};
  for (size_t i = 0; i < times.size(); ++i) {
    // The first pause has no question before it and is measured from the start.
    const double pause = times[i] - (i ? times[i - 1] : 0);
    // The lower margin absorbs rounding and the upper one allows two clock steps: a pause of 4 s
    // passes between 3.99 and 4.5 s.
    EXPECT_GE(pause, pauses[i] - 0.01) << "question " << i + 1;
    EXPECT_LE(pause, pauses[i] + 0.5) << "question " << i + 1;
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, PayOutcome::Paid);
  EXPECT_EQ(reports[0].attempts, 6);
}

TEST_F(PayOutcomeEnquiryTest, ALinkThatStaysDownEndsInAnOpenOutcomeNotAFailure) {
  script({drop()});
  PayOutcomeEnquiry::Options options;
  options.giveUpAfter = seconds(60);
  auto enquiry = start(options);
  // Questions at about 1, 3, 7, 15, 31 and 47 s; the next would start after 60 s.
  pass(45);
  // At 45 s the fifth question, of 31 s, is answered and the sixth is due at 47 s.
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(asked(), 5u);
  // Now at 55 s, the report is already there: after the sixth answer the next question would fall
  // at 63 s, past the limit, so the enquiry ends at once instead of waiting for the 60 s to run
  // out.
  pass(10);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(asked(), 6u);
  EXPECT_EQ(reports[0].outcome, PayOutcome::Unknown);
  EXPECT_EQ(reports[0].attempts, 6);
  EXPECT_EQ(reports[0].message, PayOutcomeEnquiry::kUnknownText);
  // The text has to send the user to the transaction records, as the outcome can still be looked
  // up there.
  EXPECT_NE(reports[0].message.find("交易记录"), std::string::npos);
  EXPECT_EQ(reports[0].message.find("失败"), std::string::npos);
  pass(120);
  EXPECT_EQ(asked(), 6u);
}

TEST_F(PayOutcomeEnquiryTest, DroppingTheHandleStopsTheQuestions) {
  script({drop()});
  auto enquiry = start();
  // Stops between the first question at 1 s and the second at 3 s, so the handle is dropped while
  // a pause is running.
  pass(1.5);
  EXPECT_EQ(asked(), 1u);
  enquiry.reset();
  pass(60);
  EXPECT_EQ(asked(), 1u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(PayOutcomeEnquiryTest, AnotherUserLoggedInMeanwhileLeavesTheOutcomeOpen) {
  // The server answers about an order only to its own user: asked as another, "no such order"
  // would read as not paid.
  script({sim::TestReply::xml(rsp("EnquiryOrder", "0014", "订单不存在"))});
  // Started before the user changes, and the change falls within the first pause, so the enquiry
  // has to notice it before it sends anything.
  auto enquiry = start();
  ModelUserInfo::setUserInfoDic(
      Value::dict({{"mobileNo", "13900139000"}, {"token", "u"}, {"userType", "00"}}));
  pass(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, PayOutcome::Unknown);
  EXPECT_EQ(reports[0].message, PayOutcomeEnquiry::kUnknownText);
  // Unknown alone would not be enough: the question must not go out under the other user's login.
  EXPECT_EQ(asked(), 0u);
}

TEST_F(PayOutcomeEnquiryTest, AnOrderWhosePaymentTheServerIsStillAnsweringIsAskedAgain) {
  // The code is 0000, as in unpaidXml(), so the code alone cannot tell a payment in progress from
  // an unpaid order. Reading this as unpaid would invite a second payment.
  const std::string paying =
      testing::rspXml("EnquiryOrder", R"({"respCode":"0000","respDesc":"订单处理中","orderId":")" +
                                          std::string(kOrder) + R"(","orderStatus":"paying"})");
  script({sim::TestReply::xml(paying), sim::TestReply::xml(paidXml())});
  auto enquiry = start();
  pass(1);
  EXPECT_TRUE(reports.empty());
  // The second question follows 2 s after the first answer, at 3 s in all.
  pass(2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, PayOutcome::Paid);
  EXPECT_EQ(reports[0].attempts, 2);
}

TEST(PayOutcomeEnquiryReplyTest, OnlyALostUnreadableOrDuplicateAnswerLeavesAPaymentOpen) {
  struct Case {
    // No value stands for an answer that was lost or could not be read.
    std::optional<Value> reply;
    bool open;
  } cases[] = {
      {std::nullopt, true},
      {Value::dict({{"respCode", "0025"}}), true},
      {Value::dict({{"respCode", "0000"}}), false},
      {Value::dict({{"respCode", "0015"}}), false},
      {Value::dict({{"respCode", "0040"}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PayOutcomeEnquiry::isAmbiguousReply(c.reply), c.open)
        << (c.reply ? c.reply->getString("respCode") : "none");
    // For a payment request both functions must agree on every reply in the table.
    EXPECT_EQ(PayOutcomeEnquiry::leavesOutcomeOpen(*PyRequest::withReply(200, "", "TorvaAcctPay"), c.reply),
              c.open);
  }
}

// ---------------------------------------------------------------------------------------------
// The order screen

class OrderScreenOutcomeTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    registerPaymentScreens();
    ModelUserInfo::setUserInfoDic(
        Value::dict({{"mobileNo", "13800138000"}, {"token", "t"}, {"userType", "00"}}));
    // The balance of 100000 is well above the order's 1234, so the account can cover the payment.
    operatorFake.reply("TorvaAcctEnquiry",
                       R"({"respCode":"0000","availableAmt":"100000","cashAvailableAmt":"100000"})");
  }
  // The balance road of an order, up to the payment's answer.
  void payFromBalance() {
    // A failed ASSERT in here returns only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well. It waits for the first payment post and therefore
    // serves once per test.
    auto order = ModelRQOrder::beginHandOff();
    order->merchantId = "0002000002";
    order->productId = "0000000000";
    order->setOrderId(std::string(kOrder));
    order->orderAmount = order->realAmount = 1234;
    // With the account as the only way to pay, "下一步" leads straight to the account payment screen.
    order->payTypeDics = Value::dict({{"0000001", "账户支付"}});
    screen = std::make_shared<RequestOrderViewController>();
    showInStack(screen);
    idle();
    ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
    idle();
    ASSERT_EQ(driver.topScreen()->title(), "账户支付") << driver.screenText();
    ASSERT_TRUE(driver.type("psdInputTextField", "Demo#1234").ok);
    ASSERT_TRUE(driver.type("smsCodeTextField", "246810").ok);
    ASSERT_TRUE(driver.tap("nextBtn").ok);
    ASSERT_TRUE(waitForPosts("TorvaAcctPay", 1));
    // The post has only been sent at this point; this lets its answer reach the order screen.
    idle();
  }
  void duplicateThenAsk(const std::string& enquiry, const std::string& alert,
                        RequestOrderViewController::Phase after);
  void payAnswerLostThenPaid(const sim::TestReply& pay);
  std::shared_ptr<RequestOrderViewController> screen;
};

// A duplicate's answer to the payment, then the answer about the order: the outcome alert
// ("title/message") and the screen's phase after it.
void OrderScreenOutcomeTest::duplicateThenAsk(const std::string& enquiry, const std::string& alert,
                                              RequestOrderViewController::Phase after) {
  // Both replies are set before paying, because payFromBalance() returns only after the payment's
  // answer has been handled.
  operatorFake.reply("TorvaAcctPay", R"({"respCode":"0025","respDesc":"重复的请求，请勿重复提交"})");
  operatorFake.replyXml(enquiry);
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
  EXPECT_EQ(screen->phase(), RequestOrderViewController::Phase::Confirming);
  EXPECT_TRUE(driver.screenContains(PayOutcomeEnquiry::kConfirmingText)) << driver.screenText();
  // Nothing else is offered meanwhile.
  ASSERT_TRUE(driver.tap("下一步").ok);
  // The tap itself succeeds, but no payment screen may open while the outcome is being confirmed,
  // or the order could be paid twice.
  EXPECT_EQ(driver.topScreen(), screen.get());
  // One second is the enquiry's first pause, so exactly one question is out and answered after it.
  driver.advance(1);
  idle();
  EXPECT_EQ(operatorFake.postedOf("EnquiryOrder").size(), 1u);
  ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
  EXPECT_EQ(driver.alerts().back().title + "/" + driver.alerts().back().message, alert);
  EXPECT_EQ(screen->phase(), after);
}

TEST_F(OrderScreenOutcomeTest, ADuplicatesAnswerToAPaidPaymentEndsInSuccess) {
  duplicateThenAsk(paidXml(), std::string("交易成功/") + PayOutcomeEnquiry::kPaidText,
                   RequestOrderViewController::Phase::Result);
}

TEST_F(OrderScreenOutcomeTest, ADuplicatesAnswerToAnUnpaidPaymentSaysNothingWasCharged) {
  duplicateThenAsk(unpaidXml(), std::string("提示/") + PayOutcomeEnquiry::kNotPaidText,
                   RequestOrderViewController::Phase::Idle);
  // The order stays, to be paid again.
  EXPECT_FALSE(ModelRQOrder::shareModelOrder()->hasClear());
}

// A payment whose connection closes or whose answer cannot be read has not failed: no
// "网络连接失败" or "网络错误" is told while the server is asked, only the outcome it gives.
void OrderScreenOutcomeTest::payAnswerLostThenPaid(const sim::TestReply& pay) {
  // The reply is captured by value because the handler stays with the fake server after this
  // function returns.
  operatorFake.replyWith([pay](const std::string& operation, const std::string&) {
    return operation == "TorvaAcctPay" ? pay : sim::TestReply::xml(paidXml());
  });
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_EQ(screen->phase(), RequestOrderViewController::Phase::Confirming);
  driver.advance(1);
  idle();
  ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
  EXPECT_EQ(driver.alerts().back().title, "交易成功");
  // Goes through every recorded effect, not just the alerts still open, so a message that showed
  // briefly and went away is caught too.
  for (const auto& effect : UiHooks::current().effects()) {
    EXPECT_EQ(effect.text.find("网络连接失败"), std::string::npos) << effect.text;
    EXPECT_EQ(effect.text.find("网络错误"), std::string::npos) << effect.text;
  }
}

TEST_F(OrderScreenOutcomeTest, AClosedConnectionTellsNoFailureBeforeTheOutcome) {
  payAnswerLostThenPaid(sim::TestReply::drop());
}

TEST_F(OrderScreenOutcomeTest, AnUnreadableAnswerTellsNoFailureBeforeTheOutcome) {
  // The status 200 is good and only the body cannot be parsed, so the screen has to treat a
  // delivered but unreadable reply like a lost one.
  payAnswerLostThenPaid(sim::TestReply::text(200, "<rsp><unclosed"));
}

TEST_F(OrderScreenOutcomeTest, AServerThatNeverAnswersLeavesTheOutcomeOpenAndAPaidOrderLaterCountsAsPaid) {
  operatorFake.reply("TorvaAcctPay", R"({"respCode":"0025","respDesc":"重复的请求，请勿重复提交"})");
  // Serves the operations without a reply of their own: the questions about the order get a 500
  // while the payment keeps its duplicate's answer.
  operatorFake.replyOtherwise(
      [](const std::string&, const std::string&) { return sim::TestReply::text(500, "down"); });
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  // At most 500 steps of 0.25 s, or 125 s, so an enquiry that never gave up would fail the test
  // instead of hanging it.
  for (int i = 0; i < 500 && driver.alerts().empty(); ++i) {
    driver.advance(0.25);
    idle();
  }
  ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
  EXPECT_EQ(driver.alerts().back().title + "/" + driver.alerts().back().message,
            std::string("提示/") + PayOutcomeEnquiry::kUnknownText);
  EXPECT_EQ(screen->phase(), RequestOrderViewController::Phase::Idle);
  EXPECT_GE(operatorFake.postedOf("EnquiryOrder").size(), 5u);
  // The alert is closed first, so that the count of one further down can only mean the new alert.
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  // Paid again, the server finds the order paid: that is the earlier payment, a success.
  operatorFake.reply("TorvaAcctPay", R"({"respCode":"0015","respDesc":"订单已支付"})");
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  idle();
  ASSERT_TRUE(driver.type("psdInputTextField", "Demo#1234").ok);
  ASSERT_TRUE(driver.type("smsCodeTextField", "246810").ok);
  ASSERT_TRUE(driver.tap("nextBtn").ok);
  // Posts are counted over the whole test, so the second payment is the one to wait for.
  ASSERT_TRUE(waitForPosts("TorvaAcctPay", 2));
  idle();
  ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
  EXPECT_EQ(driver.alerts().back().title + "/" + driver.alerts().back().message, "交易成功/订单已支付");
}

// A payment answered under another operation's name gets no answer of its own: the reply ends the
// payment step, whatever handler it reaches, and "下一步" starts a road again.
TEST_F(OrderScreenOutcomeTest, APaymentAnsweredUnderAnotherNameEndsItsStep) {
  struct Case {
    const char* answeredAs;
    const char* alert;  // message of the "提示" alert, "" for none
  } cases[] = {
      {"UserSignatureUpload", ""},
      {"NoCardNC0002", "拒绝"},
      {"QueryCreditInfo", ""},
  };
  size_t paid = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answeredAs);
    operatorFake.replyWith([&c](const std::string& op, const std::string&) {
      // Only the payment's reply is renamed; any other operation answered here keeps its own name.
      return sim::TestReply::xml(testing::rspXml(op == "TorvaAcctPay" ? c.answeredAs : op,
                                                 R"({"respCode":"0013","respDesc":"拒绝"})"));
    });
    // After the increment paid holds the number of payments including this one: the second case
    // enters with 1, leaves the test with 2 and waits for two posts below.
    if (paid++ == 0) {
      ASSERT_NO_FATAL_FAILURE(payFromBalance());
    } else {  // the same screen pays again
      ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
      idle();
      ASSERT_TRUE(driver.type("psdInputTextField", "Demo#1234").ok) << driver.screenText();
      ASSERT_TRUE(driver.type("smsCodeTextField", "246810").ok);
      ASSERT_TRUE(driver.tap("nextBtn").ok);
      ASSERT_TRUE(waitForPosts("TorvaAcctPay", paid));
      idle();
    }
    // The step has to be over whether or not an alert showed, since the next case pays again from
    // this same screen.
    EXPECT_EQ(screen->phase(), RequestOrderViewController::Phase::Idle);
    if (*c.alert) {
      ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
      EXPECT_EQ(driver.alerts().back().message, c.alert);
      // Closed here so that the next case, which expects no alert, starts with none.
      ASSERT_TRUE(driver.press("知道了").ok);
    } else {
      EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
    }
  }
}

}  // namespace
}  // namespace lumo
