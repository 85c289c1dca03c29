#pragma once
// The application against an in-process sandbox, logged in as the demo user, with a reader in the
// jack whose reader is the test (a scripted adapter for the swipe reader's type), for the payment
// screens' end-to-end tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/PayOutcomeEnquiry.h"
#include "payment/PaymentScreens.h"
#include "payment/RequestOrderViewController.h"
#include "readers/adapter/ReaderAdapters.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "sim/readers/SimCardReader.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/LocationManager.h"
#include "platform/ui/UI.h"
#include "shell/LumoAppDelegate.h"
#include "shell/home/Model6ViewController.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/sandbox/Sandbox.h"
#include "sim/sandbox/SandboxProcess.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"
#include "support/ProtocolEnvironment.h"
#include "support/SandboxDataDir.h"
#include "support/ScriptedReaderAdapter.h"

namespace lumo::testing {

inline constexpr const char* kDemoMobile = "13800138000";
inline constexpr const char* kDemoPassword = "Demo#1234";
inline constexpr const char* kSmsCode = "246810";
inline constexpr int kSwipeReader = 4;

class PaymentE2E : public AppTest {
 protected:
  AppWiring::Options wiring() const override { return {}; }
  void SetUp() override {
    AppTest::SetUp();
    ReaderAdapters::reset();
    dir_ = makeSandboxDataDir("lumo-payment-e2e");
    ASSERT_FALSE(dir_.empty());
    sandbox::SandboxOptions o;
    o.dataDir = dir_;
    o.passwordIterations = sandbox::kTestPasswordIterations;
    o.demoPassword = kDemoPassword;
    o.smsCode = kSmsCode;
    adjustSandbox(o);
    std::string error;
    sandbox_ = sandbox::Sandbox::start(o, &error);
    ASSERT_TRUE(sandbox_) << error;
    auto settings = Deployment::loadFile(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(settings) << error;
    platform::net::HttpClient::shared().clearCaFiles();
    installProtocolEnvironment(*settings);
    ASSERT_NO_FATAL_FAILURE(installReader());
    ModelUserInfo::setUserOld();
    app_ = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app_);
    platform::LocationDevice::shared().deliver(31.230416, 121.473701);
    // Nobody is logged in at start: the home screen brings the login screen a moment later.
    driver.advance(Model6ViewController::kSignInDelay);
    ASSERT_NO_FATAL_FAILURE(logIn());
  }
  // Options of the sandbox beyond the common ones.
  virtual void adjustSandbox(sandbox::SandboxOptions&) {}
  // The reader of the swipe reader's type: by default a scripted one on a scripted jack.
  virtual void installReader() {
    route_ = std::make_shared<ScriptedHeadsetAudioRoute>();
    HeadsetAudioRoute::install(route_);
    reader_ = ScriptedReaderAdapter::install(kSwipeReader);
  }
  void TearDown() override {
    settle();
    app_.reset();
    sandbox_.reset();
    std::filesystem::remove_all(dir_);
    ReaderAdapters::reset();
    AppTest::TearDown();
  }

 public:  // the steps below are also used by the tests' case tables
  using AppTest::driver;
  using AppTest::settle;
  using AppTest::waitFor;
  // A driver step that must succeed; the screen is shown when it does not.
  void ok(const platform::DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  // A short message or overlay with `text` is shown.
  bool toasted(const std::string& text) {
    for (const auto& shown : {driver.toasts(), driver.overlays()})
      for (const auto& t : shown)
        if (t == text) return true;
    return false;
  }
  std::string top() const { return driver.topScreen()->className(); }
  // The sandbox fails the next request of `operation` once (by default: done, its reply lost).
  void failOnce(const std::string& operation, sandbox::FaultKind kind = sandbox::FaultKind::DropReply) {
    sandbox::Fault fault;
    fault.operation = operation;
    fault.kind = kind;
    fault.count = 1;
    sandbox_->faults().add(fault);
  }
  // Waits for the network, then lets the screen's short messages and animations end.
  using AppTest::idle;
  // Lets a reader's audio link run until `done`, a tenth of a second at a time.
  bool runLink(const std::function<bool()>& done, double seconds = 5) {
    for (double t = 0; t < seconds; t += 0.1) {
      if (done()) return true;
      driver.advance(0.1);
      idle();
    }
    return done();
  }

  // A request sent outside any screen, as a screen sends it; its reply (nothing when it failed).
  std::optional<platform::Value> request(const platform::Value& params) {
    struct Caller : PyConnDelegate {
      bool isScreen() const override { return true; }
      void requestFinished(const PyRequestRef& r) override {
        reply = PyConn::parseRequest(*r);
        done = true;
      }
      void requestFailed(const PyRequestRef&) override { done = true; }
      bool done = false;
      std::optional<platform::Value> reply;
    };
    auto caller = std::make_shared<Caller>();
    PyConn::AsyncRequest(caller, ServerEndpoints::apiURLString(), params);
    EXPECT_TRUE(waitFor([&] { return caller->done; }));
    return caller->reply;
  }

  void logIn(const std::string& mobile = kDemoMobile, const std::string& password = kDemoPassword) {
    auto reply = request(platform::Value::dict({{"application", "UserLogin"},
                                                {"mobileNo", mobile},
                                                {"password", password},
                                                {"encodetype", "userpassword"}}));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->getString("respCode"), "0000");
    ModelUserInfo::userDidLogin(*reply);
    app_->closeSignin();
    idle();
  }

  // Opens a form: by its tile when the home grid shows it, else as the app manager would.
  void openApp(const std::string& titleOrClass) {
    if (driver.find(titleOrClass)) {
      auto r_ = driver.tap(titleOrClass);
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    } else {
      auto* nav = app_->navigationController();
      auto* home = nav ? dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get()) : nullptr;
      ASSERT_NE(home, nullptr);
      home->showAppViewController(platform::Value::dict({{"class", titleOrClass}, {"title", titleOrClass}}));
    }
    idle();
  }
  // The face-to-face payment form filled for the user's own account, confirmed: the order
  // screen comes.
  void orderFromPaymentForm(const std::string& yuan = "12.34") {
    ASSERT_NO_FATAL_FAILURE(openApp("刷卡收款"));
    {
      auto r_ = driver.tap("pickSelf");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    idle();  // the payee's name is looked up
    {
      auto r_ = driver.type("moneyTxt", yuan);
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    {
      auto r_ = driver.endEditing();
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    {
      auto r_ = driver.tap("payTypeBtn");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    {
      auto r_ = driver.pickRow(0, 0);
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    {
      auto r_ = driver.tap("完成");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    idle();
    {
      auto r_ = driver.tap("nextBtn");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    {
      auto r_ = driver.press("确定");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
  }
  // The order screen is up: pay from the balance with password and SMS code, up to the outcome's
  // alert.
  void payFromBalance() {
    ASSERT_NO_FATAL_FAILURE(payFromBalanceUntilTheReply());
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
    idle();
  }
  // The same up to the payment's request sent.
  void payFromBalanceUntilTheReply() {
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    ASSERT_TRUE(driver.selectRowWithText("支付方式").ok) << driver.screenText();
    ASSERT_TRUE(driver.pickRow(0, 1).ok) << driver.screenText();  // "0000001" 账户支付
    for (const char* step : {"完成", "下一步"}) {
      auto r_ = driver.tap(step);
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
      idle();
    }
    ASSERT_EQ(driver.topScreen()->title(), "账户支付") << driver.screenText();
    driver.advance(3);
    ASSERT_TRUE(driver.type("psdInputTextField", kDemoPassword).ok);
    ASSERT_TRUE(driver.tap("获取短信验证码").ok) << driver.screenText();
    idle();
    driver.advance(1.5);
    ASSERT_TRUE(driver.type("smsCodeTextField", kSmsCode).ok);
    ASSERT_TRUE(driver.tap("nextBtn").ok);
  }
  RequestOrderViewController* orderScreen() const {
    auto* nav = app_->navigationController();
    if (!nav) return nullptr;
    for (auto& vc : nav->viewControllers())
      if (auto* s = dynamic_cast<RequestOrderViewController*>(vc.get())) return s;
    return nullptr;
  }
  std::string orderId() const { return ModelRQOrder::shareModelOrder()->orderId().value_or(""); }
  // The swipe reader picked in the chooser the first "下一步" brings up.
  void pickTheSwipeReader() {
    route_->plug();
    {
      auto r_ = driver.tap("下一步");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    idle();
    {
      auto r_ = driver.selectRow(1, 0);
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    idle();
    ASSERT_EQ(app_->window()->rootViewController()->presentedViewController(), nullptr)
        << driver.screenText();
  }
  // "下一步" with the reader detected: the swipe screen comes.
  void startRead() {
    {
      auto r_ = driver.tap("下一步");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    idle();
    ASSERT_EQ(driver.topScreen()->title(), "请刷卡") << driver.screenText();
  }
  void typePin(const std::string& pin = "123456") {
    {
      auto r_ = driver.type("psdTextField", pin);
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    {
      auto r_ = driver.tap("完成");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    idle();
  }
  void sign() {
    {
      auto r_ = driver.draw("drawingView");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    {
      auto r_ = driver.tap("confirmBtn");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
  }
  // After "交易成功" of a card payment that names no return screen: its sales slip, then "完成"
  // back to the root.
  void finishSlip() {
    ASSERT_EQ(driver.topScreen()->className(), "OrderReceiptViewController") << driver.screenText();
    {
      auto r_ = driver.tap("完成");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    idle();
  }
  // The payment's outcome: its one alert ("title/message") with `payments` payments of the order
  // on the server, closed with "确定".
  void closeOutcome(const std::string& alert, size_t payments) {
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
    idle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{alert});
    EXPECT_EQ(paymentCount(), payments);
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
  }
  // A payment whose reply was lost (or unclear): the app asks the server what became of the order
  // and tells the truth, "交易成功" for the one payment the server holds; closed with "确定".
  void closeConfirmedPayment() {
    ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 10)) << driver.screenText();
    idle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string("交易成功/") + PayOutcomeEnquiry::kPaidText});
    EXPECT_EQ(paymentCount(), 1u);
    EXPECT_GE(sent("EnquiryOrder"), 1u);
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
  }
  // The sales slip of a payment confirmed after its reply was lost: the server's items for it.
  void expectSlipOfThePayment() {
    ASSERT_EQ(top(), "OrderReceiptViewController") << driver.screenText();
    EXPECT_TRUE(driver.screenContains(lastField("TorvaCardPay", "transLogNo"))) << driver.screenText();
    EXPECT_TRUE(driver.screenContains("消费")) << driver.screenText();
  }
  // A read's one notice ("title/message") within a few seconds of the link, closed.
  void closeNotice(const std::string& alert, double seconds = 5) {
    ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, seconds)) << driver.screenText();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{alert});
    ASSERT_TRUE(driver.press("知道了").ok);
    idle();
  }
  // The simulated reader took API command `id` (a chip card hearing the server's answer) within
  // `seconds` of the link.
  template <class Reader>
  bool readerHeard(const Reader& reader, const std::string& id, double seconds = 5) {
    return runLink(
        [&] {
          const auto ids = reader.receivedCommandIds();
          return std::find(ids.begin(), ids.end(), id) != ids.end();
        },
        seconds);
  }
  // A card presented to a reader that takes the PIN on its own keypad, then the signature, the
  // outcome's alert (and the slip after a success); `atPin` looks at the reader while it asks.
  void presentAndPayOn(sim::SimCardReader& reader, sim::SimCardReader::Act act, const std::string& card,
                       const std::string& pin, const std::string& alert, size_t payments,
                       const std::function<void()>& atPin = {}) {
    using Act = sim::SimCardReader::Act;
    auto r = act == Act::Swipe ? reader.swipe(card, {}) : reader.insert(card, {});
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_TRUE(runLink([&] { return reader.waitsFor(Act::Pin); }, 5)) << driver.screenText();
    if (atPin) atPin();
    ASSERT_TRUE(reader.pin(pin).ok);
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(sign());
    ASSERT_NO_FATAL_FAILURE(closeOutcome(alert, payments));
    if (alert == "交易成功/交易成功") {
      ASSERT_NO_FATAL_FAILURE(finishSlip());
    }
  }
  std::vector<std::string> operationsSent() const {
    std::vector<std::string> out;
    for (const auto& e : sandbox_->requestLog().entries()) out.push_back(e.operation);
    return out;
  }
  size_t sent(const std::string& operation) const {
    auto ops = operationsSent();
    return static_cast<size_t>(std::count(ops.begin(), ops.end(), operation));
  }
  std::string lastField(const std::string& operation, const std::string& field) const {
    std::string value;
    for (const auto& e : sandbox_->requestLog().entries())
      if (e.operation == operation)
        for (const auto& [k, v] : e.fields)
          if (k == field) value = v;
    return value;
  }
  std::vector<std::string> alertTexts() const {
    std::vector<std::string> out;
    for (const auto& a : driver.alerts()) out.push_back(a.title + "/" + a.message);
    return out;
  }

  // The card data the sandbox's swipe reader sends for a swipe of `card` during the current
  // order's read: its 0x61 packet's final message, tracks encrypted under the next transaction key,
  // the order id and serial echoed as the random number.
  std::string cardData(const std::string& card = "good") {
    const auto& file = sandbox_->readerFile();
    auto identity = sim::SwipeReaderIdentity::fromEntry(*file.reader("swipe"));
    EXPECT_TRUE(identity);
    if (!identity || !file.card(card)) return {};
    ksn_ = sim::SimSwipeReader::nextKsn(ksn_.empty() ? identity->initialKsn : ksn_);
    auto order = ModelRQOrder::shareModelOrder();
    auto random = platform::crypto::hexDecode(AudioBaseManager::encodeOrderId(order->orderId().value_or("")) +
                                              order->transLogo.value_or(""));
    auto message = sim::SimSwipeReader::cardMessage(*file.card(card), ksn_,
                                                    sim::SimSwipeReader::dataKey(identity->ipek, ksn_),
                                                    random.value_or(platform::Bytes{}));
    EXPECT_TRUE(message);
    return message ? "FF" + platform::crypto::hexEncode(*message, true) : std::string();
  }
  size_t paymentCount() { return sandbox_->store().payments().paymentCount(orderId()); }
  int64_t balance() {
    return sandbox_->store().accounts().balance(kDemoMobile).value_or(sandbox::Balance{}).available;
  }
  std::vector<uint8_t> ksn_;

  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string dir_;
  std::shared_ptr<ScriptedHeadsetAudioRoute> route_;
  std::shared_ptr<ScriptedReaderAdapter> reader_;
  std::shared_ptr<LumoAppDelegate> app_;
};

// The same with the simulated swipe reader of the sandbox's reader file on the virtual headset
// jack, speaking its own link.
class SwipeReaderE2E : public PaymentE2E {
 protected:
  void installReader() override {
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
    AudioRIVAR::registerAdapter();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    auto identity = sim::SwipeReaderIdentity::fromEntry(*file_->reader("swipe"), &error);
    ASSERT_TRUE(identity) << error;
    swipeReader_ = std::make_unique<sim::SimSwipeReader>(*identity, file_->cards);
    swipeReader_->plug();
  }
  // `tap` on a button that starts a read; the chooser of the first read picks the swipe reader.
  void startReadWith(const std::function<void()>& tap) {
    tap();
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_TRUE(driver.selectRow(1, 0).ok) << driver.screenText();
      ASSERT_TRUE(runLink([&] {
        return app_->window()->rootViewController()->presentedViewController() == nullptr;
      })) << driver.screenText();
      tap();
    }
    ASSERT_TRUE(runLink([&] { return swipeReader_->isWaitingForCard(); })) << driver.screenText();
  }

  // The reader waits: the test card "good" swiped and its PIN typed, up to the outcome's alert.
  void payWithTheGoodCard() {
    ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
    idle();
  }

  void TearDown() override {
    if (auto adapter = AudioRIVAR::sharedAudioPosInstance()) adapter->setListener(nullptr);
    swipeReader_.reset();
    PaymentE2E::TearDown();
  }

  std::optional<sim::ReaderFile> file_;
  std::unique_ptr<sim::SimSwipeReader> swipeReader_;
};

}  // namespace lumo::testing
