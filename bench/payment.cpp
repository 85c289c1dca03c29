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
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/RequestOrderViewController.h"
#include "payment/adapter/ReaderAdapters.h"
#include "platform/core/Environment.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/LocationManager.h"
#include "platform/ui/UI.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"
#include "wiring/AppWiring.h"
#include "shell/LumoAppDelegate.h"
#include "shell/home/Model6ViewController.h"
#include "sim/sandbox/Sandbox.h"

namespace {

using namespace lumo;
using namespace lumo::platform;

// The swipe reader: answers its serial and, asked for a card, has one swiped at once.
class InstantSwipeReader : public AudioBaseManager {
 public:
  InstantSwipeReader() : AudioBaseManager(4) {}
  void getKsn() override { didGetKsn("8800000123456789"); }
  void getCardData() override {
    didPOSStateTypeChange(1, "请刷卡");
    didGetCardData("FF00112233445566778899AABBCCDDEEFF");
  }
};

// The reader file of a sandbox that writes none: one swipe reader and the test card "good".
constexpr const char* kFallbackReaderFile = R"({"version": 1,
  "cards": [{"id": "good", "pan": "6222600110012345678", "expiry": "3012", "name": "ZHANG/SAN",
             "serviceCode": "101", "pin": "123456", "outcome": "approve"}],
  "readers": [{"name": "swipe", "family": "rivar-swipe", "typeCode": 4, "serial": "0102030405060708",
               "ksn": "FFFF9876543210E00000", "bdk": "0123456789ABCDEFFEDCBA9876543210"}]})";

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
      auto route = std::make_shared<ScriptedHeadsetAudioRoute>();
      HeadsetAudioRoute::install(route);
      route->plug();
      auto reader = std::make_shared<InstantSwipeReader>();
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
    if (!step(driver_.type("moneyTxt", "12.34"), "amount") || !step(driver_.endEditing(), "amount")) return false;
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
      if (!runLink([&] { return swipeReader_->isWaitingForCard() && driver_.topScreen()->title() == "请刷卡"; }) ||
          swipeReader_->swipe("good") != sim::SimSwipeReader::Outcome::Sent) {
        if (error) *error = "the reader did not take the card";
        return false;
      }
    }
    if (!runLink([&] { return driver_.find("psdTextField") != nullptr; })) {
      if (error) *error = "no PIN entry";
      return false;
    }
    if (!step(driver_.type("psdTextField", "123456"), "PIN") || !step(driver_.tap("完成"), "PIN")) return false;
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
    auto path = sim::ReaderFile::pathFromDeployment(sandbox_->deploymentPath());
    auto file = path ? sim::ReaderFile::load(*path, error) : sim::ReaderFile::parse(kFallbackReaderFile, error);
    const sim::ReaderEntry* entry = file ? file->reader("swipe") : nullptr;
    auto identity = entry ? sim::SwipeReaderIdentity::fromEntry(*entry, error) : std::nullopt;
    if (!identity) return false;
    swipeReader_ = std::make_unique<sim::SimSwipeReader>(*identity, file->cards);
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
