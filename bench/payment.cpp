// One card payment as a user makes it, from the payment form to the result alert, against the
// sandbox operator server in this process: form, "RequestOrder", the order screen, the card read,
// the PIN typed on the phone, the signature, "UserSignatureUpload", "TorvaCardPay" and the result.
// Two readers: one that answers at once (the application and the server alone), and the simulated
// swipe reader on the virtual headset jack (the audio link included, on the virtual clock).
// Reports the process CPU time per payment and the peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/RequestOrderViewController.h"
#include "payment/adapter/ReaderAdapters.h"
#include "platform/core/Environment.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/LocationManager.h"
#include "platform/ui/UI.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "shell/LumoAppDelegate.h"
#include "shell/home/Model6ViewController.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/sandbox/Sandbox.h"
#include "wiring/AppWiring.h"

namespace {

using namespace lumo;
using namespace lumo::platform;

// The swipe reader without its audio link: answers its serial and, asked for a card, has the test
// card "good" swiped at once (the card data the simulated reader of the sandbox's reader file
// would send for this order).
class InstantSwipeReader : public AudioBaseManager {
 public:
  explicit InstantSwipeReader(sim::SwipeReaderIdentity identity, sim::TestCard card)
      : AudioBaseManager(4),
        identity_(std::move(identity)),
        card_(std::move(card)),
        ksn_(identity_.initialKsn) {}
  void getKsn() override { didGetKsn(identity_.serial); }
  void getCardData() override {
    didPOSStateTypeChange(1, "请刷卡");
    ksn_ = sim::SimSwipeReader::nextKsn(ksn_);
    auto order = ModelRQOrder::shareModelOrder();
    auto random =
        crypto::hexDecode(encodeOrderId(order->orderId().value_or("")) + order->transLogo.value_or(""));
    auto message = sim::SimSwipeReader::cardMessage(
        card_, ksn_, sim::SimSwipeReader::dataKey(identity_.ipek, ksn_), random.value_or(Bytes{}));
    if (message)
      didGetCardData("FF" + crypto::hexEncode(*message, true));
    else
      didGetCardDataFaield("刷卡失败");
  }

 private:
  sim::SwipeReaderIdentity identity_;
  sim::TestCard card_;
  Bytes ksn_;
};

bool runUntil(const std::function<bool()>& done) {
  for (int spins = 0; spins < 20'000'000; ++spins) {
    if (done()) return true;
    if (RunLoop::main().runReady() == 0) std::this_thread::yield();
  }
  return false;
}

void idle(UiDriver& driver) {
  runUntil([] { return Clock::pendingExternalWork() == 0; });
  driver.runUntilIdle();
}

class PaymentWorld {
 public:
  explicit PaymentWorld(bool simulatedReader) : simulated_(simulatedReader) {}

  bool start(std::string* error) {
    Environment::resetForTest();
    dir_ = std::filesystem::temp_directory_path() / ("lumo-bench-payment-" + std::to_string(::getpid()));
    sandbox::SandboxOptions o;
    o.dataDir = dir_.string();
    o.passwordIterations = 1000;
    o.demoPassword = "Demo#1234";
    sandbox_ = sandbox::Sandbox::start(o, error);
    if (!sandbox_) return false;
    auto settings = Deployment::loadFile(sandbox_->deploymentPath(), error);
    if (!settings) return false;
    net::HttpClient::shared().clearCaFiles();
    Deployment::install(*settings);
    AppWiring::install();
    if (simulated_) {
      if (!plugSimulatedReader(error)) return false;
    } else {
      const auto& file = sandbox_->readerFile();
      auto identity = file.reader("swipe") ? sim::SwipeReaderIdentity::fromEntry(*file.reader("swipe"), error)
                                           : std::nullopt;
      if (!identity || !file.card("good")) return false;
      auto route = std::make_shared<ScriptedHeadsetAudioRoute>();
      HeadsetAudioRoute::install(route);
      route->plug();
      auto reader = std::make_shared<InstantSwipeReader>(*identity, *file.card("good"));
      ReaderAdapters::registerAdapter(4, [reader] { return reader; });
    }
    ModelUserInfo::setUserOld();
    app_ = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app_);
    LocationDevice::shared().deliver(31.230416, 121.473701);
    driver_.advance(Model6ViewController::kSignInDelay);
    return logIn(error);
  }
  ~PaymentWorld() {
    if (auto adapter = AudioRIVAR::sharedAudioPosInstance()) adapter->setListener(nullptr);
    swipeReader_.reset();
    app_.reset();
    sandbox_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    Environment::cleanup();
  }

  // One payment from the form to the result; false (and why) when a step does not happen.
  bool pay(std::string* error) {
    auto step = [&](DriverResult r, const char* what) {
      if (!r && error) *error = std::string(what) + ": " + r.error;
      return r.ok;
    };
    if (!step(driver_.tap("刷卡收款"), "open the form")) return false;
    idle(driver_);
    if (!step(driver_.tap("pickSelf"), "payee")) return false;
    idle(driver_);
    if (!step(driver_.type("moneyTxt", "12.34"), "amount") || !step(driver_.endEditing(), "amount"))
      return false;
    if (!step(driver_.tap("payTypeBtn"), "purpose") || !step(driver_.pickRow(0, 0), "purpose") ||
        !step(driver_.tap("完成"), "purpose"))
      return false;
    if (!step(driver_.tap("nextBtn"), "confirm") || !step(driver_.press("确定"), "confirm")) return false;
    if (!runUntil([&] { return driver_.topScreen() && driver_.topScreen()->title() == "订单"; })) {
      if (error) *error = "no order screen";
      return false;
    }
    idle(driver_);
    if (!step(driver_.tap("下一步"), "read")) return false;
    idle(driver_);
    if (driver_.topScreen()->className() == "SelectPOSViewController") {
      if (!step(driver_.selectRow(1, 0), "chooser")) return false;
      if (!runLink([&] { return driver_.topScreen()->className() != "SelectPOSViewController"; })) {
        if (error) *error = "the reader was not detected";
        return false;
      }
      if (!step(driver_.tap("下一步"), "read")) return false;
    }
    if (swipeReader_) {
      if (!runLink(
              [&] { return swipeReader_->isWaitingForCard() && driver_.topScreen()->title() == "请刷卡"; }) ||
          swipeReader_->swipe("good") != sim::SimSwipeReader::Outcome::Sent) {
        if (error) *error = "the reader did not take the card";
        return false;
      }
    }
    if (!runLink([&] { return driver_.find("psdTextField") != nullptr; })) {
      if (error) *error = "no PIN entry";
      return false;
    }
    if (!step(driver_.type("psdTextField", "123456"), "PIN") || !step(driver_.tap("完成"), "PIN"))
      return false;
    idle(driver_);
    if (!step(driver_.draw("drawingView"), "sign") || !step(driver_.tap("confirmBtn"), "sign")) return false;
    if (!runUntil([&] { return !driver_.alerts().empty(); })) {
      if (error) *error = "no result";
      return false;
    }
    idle(driver_);
    const bool paid = driver_.alerts().front().title == "交易成功";
    if (!paid && error) *error = "result: " + driver_.alerts().front().message;
    driver_.press("确定");
    idle(driver_);
    return paid;
  }

 private:
  // The simulated swipe reader of the sandbox's reader file in the jack, its adapter registered.
  bool plugSimulatedReader(std::string* error) {
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
    AudioRIVAR::registerAdapter();
    const auto& file = sandbox_->readerFile();
    const sim::ReaderEntry* entry = file.reader("swipe");
    auto identity = entry ? sim::SwipeReaderIdentity::fromEntry(*entry, error) : std::nullopt;
    if (!identity) return false;
    swipeReader_ = std::make_unique<sim::SimSwipeReader>(*identity, file.cards);
    swipeReader_->plug();
    return true;
  }
  // Lets the audio link run (virtual time, a tenth of a second at a time) until `done`.
  bool runLink(const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      driver_.advance(0.1);
      idle(driver_);
    }
    return done();
  }

  bool logIn(std::string* error) {
    struct Login : PyConnDelegate {
      void requestFinished(const PyRequestRef& r) override {
        reply = PyConn::parseRequest(*r);
        done = true;
      }
      void requestFailed(const PyRequestRef&) override { done = true; }
      bool done = false;
      std::optional<Value> reply;
    };
    auto login = std::make_shared<Login>();
    PyConn::AsyncRequest(login, ServerEndpoints::apiURLString(),
                         Value::dict({{"application", "UserLogin"},
                                      {"mobileNo", "13800138000"},
                                      {"password", "Demo#1234"},
                                      {"encodetype", "userpassword"}}));
    if (!runUntil([&] { return login->done; }) || !login->reply ||
        login->reply->getString("respCode") != "0000") {
      if (error) *error = "the demo user cannot log in";
      return false;
    }
    ModelUserInfo::userDidLogin(*login->reply);
    app_->closeSignin();
    idle(driver_);
    return true;
  }

  bool simulated_;
  std::unique_ptr<sim::SimSwipeReader> swipeReader_;
  std::filesystem::path dir_;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::shared_ptr<LumoAppDelegate> app_;
  UiDriver driver_;
};

void BM_CardPaymentOrderToResult(benchmark::State& state) {
  PaymentWorld world(state.range(0) != 0);
  std::string error;
  if (!world.start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!world.pay(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// Argument 0: the reader answers at once; 1: the simulated swipe reader on the jack.
BENCHMARK(BM_CardPaymentOrderToResult)
    ->ArgName("simulated_reader")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
