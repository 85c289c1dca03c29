// One card payment as a user makes it, from the payment form to the result alert, against the
// sandbox operator server in this process: form, "RequestOrder", the order screen, the card read,
// the PIN typed on the phone, the signature, "UserSignatureUpload", "TorvaCardPay" and the result.
// The readers: one that answers at once (the application and the server alone), the simulated
// swipe reader on the virtual headset jack, and one chip payment per integrated chip reader: the
// audio IC reader (type 6, PIN on the phone), the M360 on the radio (type 21, amount and PIN on its
// keypad) and the M188 (type 22, PIN on the phone), each the simulated reader of the sandbox's
// reader file driven through the client's adapter, facade and controller (links included, on the
// virtual clock). Reports the process CPU time per payment and the peak resident memory.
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
#include "readers/adapter/ReaderAdapters.h"
#include "platform/ble/Radio.h"
#include "platform/core/Environment.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/LocationManager.h"
#include "platform/ui/UI.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "readers/rivar/adapter/AudioRIVARIC.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "shell/LumoAppDelegate.h"
#include "shell/home/Model6ViewController.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/readers/integrated/SimEmvReader.h"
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

// The benchmark's argument: which reader pays.
enum class BenchReader { Instant = 0, Swipe = 1, Ic = 2, M360 = 3, M188 = 4 };

// What sets the integrated chip readers apart here.
struct ChipReaderKind {
  BenchReader reader;
  const char* model;      // simulated model (reader file entry)
  const char* chooser;    // row of the reader chooser
  const char* radioName;  // advertised name; none for the jack
  bool keypad;            // amount confirmed and PIN typed on the reader
};
constexpr ChipReaderKind kChipReaders[] = {
    {BenchReader::Ic, "ic", "IC卡音频刷卡器", nullptr, false},
    {BenchReader::M360, "m360", "M360/M361蓝牙刷卡器", "M360-01", true},
    {BenchReader::M188, "m188", "M188蓝牙刷卡器", "M188-01", false},
};

const ChipReaderKind* chipKindOf(BenchReader reader) {
  for (const auto& k : kChipReaders)
    if (k.reader == reader) return &k;
  return nullptr;
}

class PaymentWorld {
 public:
  explicit PaymentWorld(BenchReader reader) : reader_(reader), chip_(chipKindOf(reader)) {}

  bool start(std::string* error) {
    Environment::resetForTest();
    ble::Radio::shared();  // on and empty before the readers' controllers are made, as in lumo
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
    if (chip_) {
      if (!makeChipReader(error)) return false;
    } else if (reader_ == BenchReader::Swipe) {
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
    if (auto adapter = AudioRIVARIC::sharedAudioPosInstance()) adapter->setListener(nullptr);
    if (auto adapter = BTRIVAR::sharedAudioPosInstance()) adapter->setListener(nullptr);
    if (auto adapter = BTM188::sharedAudioPosInstance()) adapter->setListener(nullptr);
    swipeReader_.reset();
    if (chip_ && chip_->radioName) ble::Radio::shared()->remove(chip_->radioName);
    chipReader_.reset();
    app_.reset();
    sandbox_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    Environment::cleanup();
  }

  // One payment from the form to the result; false (and why) when a step does not happen.
  bool pay(std::string* error) {
    auto step = [&](DriverResult r, const char* what) {
      if (!r && error) *error = std::string(what) + ": " + r.error + "\n" + driver_.screenText();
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
    if (chip_) return payByChip(error);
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
    return signAndClose(error);
  }

 private:
  bool signAndClose(std::string* error) {
    if (!driver_.draw("drawingView").ok || !driver_.tap("confirmBtn").ok) {
      if (error) *error = "sign: no signature pad";
      return false;
    }
    if (!runUntil([&] { return !driver_.alerts().empty(); })) {
      if (error) *error = "no result";
      return false;
    }
    idle(driver_);
    const bool paid = driver_.alerts().front().title == "交易成功";
    if (!paid && error) *error = "result: " + driver_.alerts().front().message;
    driver_.press("确定");
    idle(driver_);
    // A payment made shows its sales slip before the home screen comes back.
    if (paid && runUntil([&] { return driver_.topScreen()->className() == "OrderReceiptViewController"; })) {
      driver_.tap("完成");
      idle(driver_);
    }
    return paid;
  }

  // From the order screen's first "下一步": the chooser (and, on the radio, the scan screen) the
  // first time, the card inserted, the PIN on the phone or the reader's keypad, the signature, the
  // result; the card is taken out for the next payment.
  bool payByChip(std::string* error) {
    using Act = sim::SimCardReader::Act;
    auto fail = [&](const std::string& why) {
      if (error) *error = why + " (the reader shows " + chipReader_->screen() + ")\n" + driver_.screenText();
      return false;
    };
    if (driver_.topScreen()->className() == "SelectPOSViewController") {
      // The IC reader, the default audio reader, may have been detected (and the chooser closed)
      // already; a radio reader is picked, then found on the scan screen.
      const bool closedByItself = !chip_->radioName && runLink([&] { return !onChooser(); }, 30);
      if (!closedByItself && !driver_.selectRowWithText(chip_->chooser).ok) return fail("chooser");
      if (chip_->radioName) {
        if (!runLink([&] { return driver_.find(chip_->radioName) != nullptr; }, 100))
          return fail("the scan screen did not show the reader");
        if (!driver_.tap(chip_->radioName).ok) return fail("scan screen");
      }
      if (!runLink([&] { return driver_.topScreen()->className() == "RequestOrderViewController"; }, 200))
        return fail("the reader was not detected");
      if (!driver_.tap("下一步").ok) return fail("read");
    }
    if (chip_->keypad) {
      if (!runLink([&] { return chipReader_->waitsFor(Act::Keypad); }) || !chipReader_->keypad({"enter"}).ok)
        return fail("the amount was not shown on the reader");
    }
    if (!runLink([&] { return chipReader_->waitsFor(Act::Insert); }) || !chipReader_->insert("chip", {}).ok)
      return fail("the reader did not take the card");
    if (chip_->keypad) {
      if (!runLink([&] { return chipReader_->waitsFor(Act::Pin); }) || !chipReader_->pin(pin_).ok)
        return fail("no PIN entry on the reader");
    } else {
      if (!runLink([&] { return driver_.find("psdTextField") != nullptr; })) return fail("no PIN entry");
      if (!driver_.type("psdTextField", pin_).ok || !driver_.tap("完成").ok) return fail("PIN");
    }
    if (!runLink([&] { return driver_.find("drawingView") != nullptr; })) return fail("no signature pad");
    const bool paid = signAndClose(error);
    chipReader_->remove();
    idle(driver_);
    return paid;
  }

  bool onChooser() { return driver_.topScreen()->className() == "SelectPOSViewController"; }

  // The integrated reader of the sandbox's reader file: behind the jack, or in range of the radio.
  bool makeChipReader(std::string* error) {
    const auto& file = sandbox_->readerFile();
    auto identity = sim::SimEmvReader::identityFor(chip_->model, &file);
    if (!identity || !file.card("chip")) {
      if (error) *error = "no integrated reader or chip card in the reader file";
      return false;
    }
    pin_ = file.card("chip")->pin;
    chipReader_ = std::make_shared<sim::SimEmvReader>(*identity);
    if (chip_->radioName) {
      ble::Radio::shared()->add(chip_->radioName, chipReader_);
    } else {
      HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
      chipReader_->plugIntoJack();
    }
    return true;
  }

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
  // Lets the links run (virtual time, a tenth of a second at a time) until `done`.
  bool runLink(const std::function<bool()>& done, int tenths = 100) {
    for (int i = 0; i < tenths && !done(); ++i) {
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

  BenchReader reader_;
  const ChipReaderKind* chip_;
  std::unique_ptr<sim::SimSwipeReader> swipeReader_;
  std::shared_ptr<sim::SimEmvReader> chipReader_;
  std::string pin_;
  std::filesystem::path dir_;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::shared_ptr<LumoAppDelegate> app_;
  UiDriver driver_;
};

void BM_CardPaymentOrderToResult(benchmark::State& state) {
  PaymentWorld world(static_cast<BenchReader>(state.range(0)));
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
// Argument 0: the reader answers at once; 1: the simulated swipe reader on the jack; chip cards
// with the simulated integrated readers: 2 the audio IC reader (type 6), 3 the M360 (type 21),
// 4 the M188 (type 22).
BENCHMARK(BM_CardPaymentOrderToResult)
    ->ArgName("reader")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
