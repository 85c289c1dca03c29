// A payment whose answer never reaches the phone ends on the truth the server holds: "交易成功"
// when the money moved (the reply dropped after the payment, or the sandbox killed hard after
// recording it and started again), "未扣款" when it did not (the connection closed before the
// payment, an unreadable answer).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/payment/PaymentTestSupport.h"
#include "payment/PayOutcomeEnquiry.h"
#include "sim/sandbox/SandboxProcess.h"

namespace lumo::testing {
namespace {

using platform::Value;

// `order` (a merchant's order requested from the server) on the order screen, paid by card or
// from the balance.
void showOrder(platform::NavigationController& nav, const Value& order, int64_t fen) {
  auto shared = ModelRQOrder::beginHandOff();
  shared->merchantId = "0003000001";
  shared->productId = "0000000000";
  shared->setOrderId(order.getString("orderId"));
  shared->orderAmount = shared->realAmount = fen;
  shared->payTypeDics = Value::dict({{"0000000", "刷卡支付"}, {"0000001", "账户支付"}});
  nav.pushViewController(std::make_shared<RequestOrderViewController>(), false);
}

Value merchantOrder(int64_t fen) {
  return Value::dict({{"application", "RequestOrder"},
                      {"mobileNo", kDemoMobile},
                      {"merchantId", "0003000001"},
                      {"productId", "0000000000"},
                      {"orderAmt", std::to_string(fen)},
                      {"orderDesc", "测试商品"}});
}

class PayOutcomeE2E : public PaymentE2E {
 protected:
  void orderOfAMerchant() {
    auto order = request(merchantOrder(1500));
    ASSERT_TRUE(order && order->getString("respCode") == "0000");
    showOrder(*app_->navigationController(), *order, 1500);
    idle();
  }
};

TEST_F(PayOutcomeE2E, ABalancePaymentWhoseReplyIsLostEndsInSuccess) {
  ASSERT_NO_FATAL_FAILURE(orderOfAMerchant());
  const int64_t before = balance();
  failOnce("TorvaAcctPay");
  ASSERT_NO_FATAL_FAILURE(payFromBalanceUntilTheReply());
  ASSERT_NO_FATAL_FAILURE(closeConfirmedPayment());
  // No slip for a balance payment: back where the payment began, the order done with.
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  EXPECT_EQ(sent("TorvaAcctPay"), 1u);
  EXPECT_EQ(before - balance(), 1500);  // charged once
}

TEST_F(PayOutcomeE2E, ABalancePaymentTheServerMakesAfterThePhoneStoppedWaitingEndsInSuccess) {
  // The server holds the payment 70 s (a slow bank): the phone stops waiting at its time-out and
  // asks about the order while the payment is still to be made; "未扣款" then would be false.
  ASSERT_NO_FATAL_FAILURE(orderOfAMerchant());
  const int64_t before = balance();
  sandbox::Fault held;
  held.operation = "TorvaAcctPay";
  held.kind = sandbox::FaultKind::Delay;
  held.delayMs = 70000;
  held.count = 1;
  sandbox_->faults().add(held);
  ASSERT_NO_FATAL_FAILURE(payFromBalanceUntilTheReply());
  ASSERT_TRUE(waitFor([&] { return sandbox_->faults().list().empty(); }));  // arrived, held
  // Past the phone's time-out in one step (the held request is not waited for in real time).
  driver.advance(61);
  idle();
  // Past the hold: the server's thread then makes the payment in real time while the phone's
  // questions go on on the virtual clock, so the payment is waited for before the clock moves on
  // (on a busy machine that thread may lag the clock by more than the phone's last questions).
  driver.advance(10);
  ASSERT_TRUE(waitFor([&] { return paymentCount() == 1; }));
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 40)) << driver.screenText();
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string("交易成功/") + PayOutcomeEnquiry::kPaidText});
  EXPECT_GE(sent("EnquiryOrder"), 2u);
  EXPECT_EQ(paymentCount(), 1u);
  EXPECT_EQ(before - balance(), 1500);
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
}

TEST_F(PayOutcomeE2E, ABalancePaymentTheServerNeverMadeSaysNothingWasCharged) {
  const sandbox::FaultKind kinds[] = {sandbox::FaultKind::NoReply, sandbox::FaultKind::Unreadable};
  for (auto kind : kinds) {
    SCOPED_TRACE(sandbox::faultKindName(kind));
    driver.advance(120);  // the SMS button takes a new request
    idle();
    ASSERT_NO_FATAL_FAILURE(orderOfAMerchant());
    const int64_t before = balance();
    failOnce("TorvaAcctPay", kind);
    ASSERT_NO_FATAL_FAILURE(payFromBalanceUntilTheReply());
    ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 10)) << driver.screenText();
    idle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string("提示/") + PayOutcomeEnquiry::kNotPaidText});
    EXPECT_EQ(paymentCount(), 0u);
    EXPECT_EQ(balance(), before);
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
    // The order screen stays with the order, to be paid again: this time it goes through.
    ASSERT_EQ(orderScreen(), driver.topScreen()) << driver.screenText();
    EXPECT_EQ(orderScreen()->phase(), RequestOrderViewController::Phase::Idle);
    driver.advance(120);  // the SMS button takes a new request
    idle();
    ASSERT_NO_FATAL_FAILURE(payFromBalanceUntilTheReply());
    ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/支付成功", 1));
    EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
    EXPECT_EQ(before - balance(), 1500);
  }
}

// ---------------------------------------------------------------------------------------------
// The sandbox as a child process, killed hard after it recorded the payment.

class KilledSandboxPayOutcomeE2E : public AppTest {
 protected:
  AppWiring::Options wiring() const override { return {}; }
  void SetUp() override {
    AppTest::SetUp();
    if (sandbox::SandboxProcess::defaultProgram().empty()) GTEST_SKIP() << "lumo-sandbox is not built";
    ReaderAdapters::reset();
    dir_ = makeSandboxDataDir("lumo-pay-outcome-e2e");
    ASSERT_FALSE(dir_.empty());
    // Five ports of its own below the range the system hands out for connections, so that it can
    // be started again on them, as a restarted server is found at its address.
    std::random_device random;
    for (int attempt = 0; attempt < 20 && !child_; ++attempt) {
      portBase_ = 20000 + static_cast<int>(random() % 12000);
      startChild();
    }
    ASSERT_TRUE(child_) << "no free ports";
    std::string error;
    auto settings = Deployment::loadFile(child_->deploymentPath(), &error);
    ASSERT_TRUE(settings) << error;
    platform::net::HttpClient::shared().clearCaFiles();
    installProtocolEnvironment(*settings);
    ModelUserInfo::setUserOld();
    app_ = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app_);
    platform::LocationDevice::shared().deliver(31.230416, 121.473701);
    driver.advance(Model6ViewController::kSignInDelay);
    auto login = request(Value::dict({{"application", "UserLogin"},
                                      {"mobileNo", kDemoMobile},
                                      {"password", kDemoPassword},
                                      {"encodetype", "userpassword"}}));
    ASSERT_TRUE(login && login->getString("respCode") == "0000");
    ModelUserInfo::userDidLogin(*login);
    app_->closeSignin();
    idle();
  }
  void TearDown() override {
    settle();
    app_.reset();
    child_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    ReaderAdapters::reset();
    AppTest::TearDown();
  }
  // Starts the sandbox on the ports from `portBase_`; false (and no child) when it cannot.
  bool startChild() {
    sandbox::SandboxProcessOptions o;
    o.dataDir = dir_;
    o.smsCode = kSmsCode;
    o.demoPassword = kDemoPassword;
    // The phone runs on the virtual calendar: the server takes its requests' times as they come.
    o.extraArguments = {"--port-base", std::to_string(portBase_), "--time-skew", "-1"};
    std::string error;
    child_ = sandbox::SandboxProcess::start(o, &error);
    if (!child_) return false;
    std::ifstream in(dir_ + "/admin.json");
    std::stringstream text;
    text << in.rdbuf();
    adminUrl_ = nlohmann::json::parse(text.str())["url"].get<std::string>();
    std::ifstream key(dir_ + "/admin.key");
    std::getline(key, adminKey_);
    return true;
  }
  // Started again on its ports (a port may take a moment to be free again).
  void startAgain() {
    for (int attempt = 0; attempt < 50 && !startChild(); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(child_) << "the sandbox did not start again on its ports";
  }
  httplib::Client admin() const {
    httplib::Client c(adminUrl_);
    c.set_connection_timeout(5);
    return c;
  }
  httplib::Headers adminHeaders() const { return {{"X-Admin-Key", adminKey_}}; }

  std::optional<Value> request(const Value& params) {
    struct Caller : PyConnDelegate {
      void requestFinished(const PyRequestRef& r) override {
        reply = PyConn::parseRequest(*r);
        done = true;
      }
      void requestFailed(const PyRequestRef&) override { done = true; }
      bool done = false;
      std::optional<Value> reply;
    };
    auto caller = std::make_shared<Caller>();
    PyConn::AsyncRequest(caller, ServerEndpoints::apiURLString(), params);
    EXPECT_TRUE(waitFor([&] { return caller->done; }));
    return caller->reply;
  }
  int64_t available() {
    auto r = request(
        Value::dict({{"application", "TorvaAcctEnquiry"}, {"mobileNo", kDemoMobile}, {"acctType", "00"}}));
    return r ? std::stoll(r->getString("availableAmt", "-1")) : -1;
  }
  RequestOrderViewController* orderScreen() const {
    for (auto& vc : app_->navigationController()->viewControllers())
      if (auto* s = dynamic_cast<RequestOrderViewController*>(vc.get())) return s;
    return nullptr;
  }
  void step(double seconds) {
    for (double t = 0; t < seconds; t += 0.1) {
      driver.advance(0.1);
      idle();
    }
  }

  std::string dir_, adminUrl_, adminKey_;
  int portBase_ = 0;
  std::unique_ptr<sandbox::SandboxProcess> child_;
  std::shared_ptr<LumoAppDelegate> app_;
};

TEST_F(KilledSandboxPayOutcomeE2E, APaymentRecordedBeforeAKillEndsInSuccessOnceTheServerIsBack) {
  const int64_t before = available();
  ASSERT_GT(before, 1500);
  // An order of a merchant, paid from the balance on the order screen.
  auto order = request(merchantOrder(1500));
  ASSERT_TRUE(order && order->getString("respCode") == "0000");
  showOrder(*app_->navigationController(), *order, 1500);
  idle();
  ASSERT_TRUE(driver.selectRowWithText("支付方式").ok) << driver.screenText();
  ASSERT_TRUE(driver.pickRow(0, 1).ok) << driver.screenText();  // 账户支付
  ASSERT_TRUE(driver.tap("完成").ok) << driver.screenText();
  idle();
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  idle();
  ASSERT_EQ(driver.topScreen()->title(), "账户支付") << driver.screenText();
  driver.advance(3);
  ASSERT_TRUE(driver.type("psdInputTextField", kDemoPassword).ok);
  ASSERT_TRUE(driver.tap("获取短信验证码").ok) << driver.screenText();
  idle();
  driver.advance(1.5);
  ASSERT_TRUE(driver.type("smsCodeTextField", kSmsCode).ok) << driver.screenText();
  // The server records the payment and its answer is lost; then it is killed.
  auto fault =
      admin().Post("/admin/faults", adminHeaders(),
                   R"({"operation":"TorvaAcctPay","kind":"dropReply","count":1})", "application/json");
  ASSERT_TRUE(fault) << httplib::to_string(fault.error());
  ASSERT_EQ(fault->status, 200) << fault->body;
  ASSERT_TRUE(driver.tap("nextBtn").ok);
  ASSERT_TRUE(waitFor([&] {
    return orderScreen() && orderScreen()->phase() == RequestOrderViewController::Phase::Confirming;
  })) << driver.screenText();
  child_->stop(SIGKILL);

  // The server is away: the app keeps asking, says nothing yet and offers nothing.
  step(8);
  EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
  EXPECT_EQ(orderScreen()->phase(), RequestOrderViewController::Phase::Confirming);
  EXPECT_TRUE(driver.screenContains(PayOutcomeEnquiry::kConfirmingText)) << driver.screenText();

  // Back on its address with the same data: the payment it recorded is found.
  child_.reset();
  ASSERT_NO_FATAL_FAILURE(startAgain());
  for (int i = 0; i < 400 && driver.alerts().empty(); ++i) step(0.1);
  ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
  EXPECT_EQ(driver.alerts()[0].title + "/" + driver.alerts()[0].message,
            std::string("交易成功/") + PayOutcomeEnquiry::kPaidText);
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  EXPECT_EQ(orderScreen(), nullptr) << driver.screenText();
  EXPECT_EQ(before - available(), 1500);  // charged once
}

}  // namespace
}  // namespace lumo::testing
