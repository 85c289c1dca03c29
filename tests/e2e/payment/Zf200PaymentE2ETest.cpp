// A card payment with the simulated ZF200 on the radio and the sandbox's reader file: chosen in
// the reader chooser, found on the scan screen, connected and initialised (the EMV parameters
// downloaded on the first connection only), a stripe or chip card with the PIN typed on the
// reader's keypad, the card data encrypted under per-payment session keys and checked by the
// server; the reader shows the outcome. Failures charge nothing; a lost reply charges once.
#include "e2e/payment/PaymentTestSupport.h"
#include "payment/SelectPOSViewController.h"
#include "platform/ble/Radio.h"
#include "readers/zf200/adapter/BTZF.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/zf200/SimZf200Reader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimCardReader;
using sim::SimZf200Reader;

constexpr const char* kZfName = "ZF200M-01";
constexpr size_t kZfChooserRow = 1;  // after the R70 in the Bluetooth group

class Zf200PaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    BTZF::registerAdapter();
    // The adapter lives as long as the process; a new test starts without a reader.
    BTZF::sharedAudioPosInstance()->setIsConnected(false);
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    const sim::ReaderEntry* entry = file_->reader("zf200");
    ASSERT_TRUE(entry) << "the reader file has no ZF200";
    auto identity = sim::ArqReaderIdentity::fromEntry(*entry, &error);
    ASSERT_TRUE(identity) << error;
    reader_ = std::make_shared<SimZf200Reader>(kZfName, *identity, file_->cards);
    ble::SimPeripheralOptions options;
    options.mtu = 48;
    ble::Radio::shared()->add(kZfName, reader_, options);
  }
  void TearDown() override {
    // A read still running ends with the link, before the environment goes.
    auto adapter = BTZF::sharedAudioPosInstance();
    adapter->stopSwipe();
    ble::Radio::shared()->dropLink(kZfName);
    runLink([&] { return !adapter->isConnected(); }, 3);
    driver.advance(30);
    idle();
    adapter->closeSearchWin();
    adapter->setListener(nullptr);
    PaymentE2E::TearDown();
    reader_.reset();
  }
  bool shows(const std::string& text) const { return reader_->screen().find(text) != std::string::npos; }
  // Until the reader shows `text` and waits for keys.
  bool keysWanted(const std::string& text, double seconds = 10) {
    return runLink([&] { return shows(text) && reader_->waitsFor(SimCardReader::Act::Keypad); }, seconds);
  }
  void keys(std::vector<std::string> k) { ASSERT_TRUE(reader_->keypad(k).ok); }
  void pinKeys(const std::string& pin) {
    std::vector<std::string> k;
    for (char c : pin) k.emplace_back(1, c);
    k.emplace_back("enter");
    keys(k);
  }
  // The scan screen in front: pick the reader; it connects, is initialised, its serial read.
  void pickOnTheScanScreen() {
    ASSERT_TRUE(runLink([&] { return driver.find(kZfName) != nullptr; }, 5)) << driver.screenText();
    ASSERT_TRUE(driver.tap(kZfName).ok) << driver.screenText();
    ASSERT_TRUE(runLink([&] { return BTZF::sharedAudioPosInstance()->isConnected(); }, 60))
        << driver.screenText();
    idle();
  }
  // Home → "刷卡收款" → order → chooser → ZF200 → scan → connect → the reader waits for a card.
  void readyToRead() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_TRUE(driver.selectRow(0, kZfChooserRow).ok) << driver.screenText();
      idle();
    }
    if (!BTZF::sharedAudioPosInstance()->isConnected()) {
      ASSERT_NO_FATAL_FAILURE(pickOnTheScanScreen());
      ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
      idle();
    }
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Swipe); }, 10))
        << driver.screenText();
  }
  // "下一步" on the order screen again (or a new order from home): the reader waits for a card in
  // the new read (a stopped read's card wait stays on the reader until the next command).
  void nextRead() {
    if (driver.topScreen()->className() != "RequestOrderViewController") return readyToRead();
    const size_t before = reader_->arq().requests().size();
    ASSERT_TRUE(driver.tap("下一步").ok);
    ASSERT_TRUE(runLink(
        [&] {
          const auto requests = reader_->arq().requests();
          return requests.size() > before && requests.back()[0] == 0x03 &&
                 reader_->waitsFor(SimCardReader::Act::Swipe);
        },
        10))
        << driver.screenText();
  }
  // A swiped card (its number confirmed) or an inserted one, the PIN typed on the reader's keypad:
  // the card data goes to the server.
  void presentWithPin(const std::string& card, const std::string& pin, bool chip = false) {
    if (chip) {
      auto r = reader_->insert(card, {});
      ASSERT_TRUE(r.ok) << r.message;
      ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Keypad); }, 10))
          << reader_->screen();
    } else {
      auto r = reader_->swipe(card, {});
      ASSERT_TRUE(r.ok) << r.message;
      ASSERT_TRUE(keysWanted("请确认卡号")) << reader_->screen() << driver.screenText();
      keys({"enter"});
      ASSERT_TRUE(keysWanted("输入密码")) << reader_->screen();
    }
    pinKeys(pin);
    ASSERT_TRUE(
        runLink([&] { return driver.find("drawingView") != nullptr || !driver.alerts().empty(); }, 20))
        << driver.screenText() << reader_->screen();
  }
  void presentAndPay(const std::string& card, const std::string& pin, const std::string& alert,
                     size_t payments, const std::string& readerShows, bool chip = false,
                     const std::vector<std::string>& typedWhileSigning = {}) {
    ASSERT_NO_FATAL_FAILURE(presentWithPin(card, pin, chip));
    if (!typedWhileSigning.empty()) {
      // The reader shows that the payment runs while the phone asks for the signature.
      EXPECT_TRUE(shows("正在交易中")) << reader_->screen();
      keys(typedWhileSigning);
    }
    ASSERT_NO_FATAL_FAILURE(sign());
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
    idle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{alert});
    EXPECT_EQ(paymentCount(), payments);
    EXPECT_TRUE(runLink([&] { return shows(readerShows); }, 5)) << reader_->screen();
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
    if (chip) reader_->remove();
    if (payments == 1 && alert == "交易成功/交易成功") {
      ASSERT_NO_FATAL_FAILURE(finishSlip());
    }
  }
  std::string pin() const { return file_->card("good")->pin; }

  std::optional<sim::ReaderFile> file_;
  std::shared_ptr<SimZf200Reader> reader_;
};

TEST_F(Zf200PaymentE2E, StripeAndChipPayWithThePinOnTheReaderAndParametersLoadOnce) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  EXPECT_EQ(reader_->arq().aidCount(), 10u);
  EXPECT_EQ(reader_->arq().capkUpdates(), 23u);
  ASSERT_NO_FATAL_FAILURE(presentAndPay("good", pin(), "交易成功/交易成功", 1, BTZF::kPaidText));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(presentAndPay("good", pin(), "交易成功/交易成功", 1, BTZF::kPaidText, true));
  EXPECT_EQ(balance() - before, 2 * 1234);

  // A second connection of the same reader downloads nothing and pays again.
  ASSERT_TRUE(ble::Radio::shared()->dropLink(kZfName));
  ASSERT_TRUE(runLink([&] { return !BTZF::sharedAudioPosInstance()->isConnected(); }, 5));
  idle();
  while (!driver.alerts().empty() && driver.press("知道了").ok) idle();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  EXPECT_EQ(reader_->arq().capkUpdates(), 23u);
  EXPECT_EQ(reader_->arq().aidCount(), 10u);
  ASSERT_NO_FATAL_FAILURE(presentAndPay("good", pin(), "交易成功/交易成功", 1, BTZF::kPaidText));
  EXPECT_EQ(balance() - before, 3 * 1234);
}

// Nothing is charged for a wrong PIN, ESC on the reader, an unanswered stripe-only question,
// Cancel on the phone; the next payment works.
TEST_F(Zf200PaymentE2E, FailuresChargeNothingAndTheNextPaymentWorks) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(presentAndPay("good", "654321", "交易失败/卡密码错误", 0, BTZF::kNotPaidText));

  struct Case {
    const char* name;
    std::function<void()> act;
    const char* alert;
  } cases[] = {
      {"ESC on the reader",
       [&] {
         reader_->swipe("good", {});
         ASSERT_TRUE(keysWanted("请确认卡号")) << reader_->screen();
         keys({"esc"});
       },
       "提示/用户取消刷卡-100"},
      {"no answer to the stripe-only question",
       [&] {
         reader_->swipe("chip", {});
         ASSERT_TRUE(keysWanted("纯磁条卡")) << reader_->screen();
         driver.advance(21);
       },
       "提示/降权交易限制，请插入IC卡进行交易-99"},
      {"Cancel on the phone", [&] { ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText(); },
       "提示/已取消"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(nextRead());
    ASSERT_NO_FATAL_FAILURE(c.act());
    ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 5)) << driver.screenText();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{c.alert});
    driver.press("知道了");
    idle();
    EXPECT_EQ(paymentCount(), 0u);
  }
  EXPECT_EQ(balance(), before);
  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_NO_FATAL_FAILURE(presentAndPay("good", pin(), "交易成功/交易成功", 1, BTZF::kPaidText));
  EXPECT_EQ(balance() - before, 1234);
}

// Keys typed on the reader while it shows "正在交易中" go nowhere: the next payment asks for its
// card number's confirmation and its PIN (not "加密密码错误-3003" from a queued enter and ESC, nor
// a chip PIN taken from a queued enter), and pays. ESC at the chip's PIN is the cardholder's
// cancel ("用户取消刷卡"), not a chip data failure; nothing is charged.
TEST_F(Zf200PaymentE2E, KeysTypedWhileThePaymentRunsAreDroppedAndAChipPinCancelIsACancel) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay("good", pin(), "交易成功/交易成功", 1, BTZF::kPaidText, false, {"enter", "esc"}));
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay("good", pin(), "交易成功/交易成功", 1, BTZF::kPaidText, false, {"enter"}));
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(presentAndPay("good", pin(), "交易成功/交易成功", 1, BTZF::kPaidText, true));
  EXPECT_EQ(balance() - before, 3 * 1234);

  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_TRUE(reader_->insert("good", {}).ok);
  ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Keypad); }, 10))
      << reader_->screen();
  keys({"esc"});
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 5)) << driver.screenText();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/用户取消刷卡-100"});
  driver.press("知道了");
  idle();
  reader_->remove();
  EXPECT_EQ(paymentCount(), 0u);
  EXPECT_EQ(balance() - before, 3 * 1234);
}

// The link drops while the reader waits for the card: "设备已断开" once (on the read's screen, no
// alert of the adapter's besides), nothing charged.
TEST_F(Zf200PaymentE2E, ALinkDropMidReadChargesNothing) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_TRUE(ble::Radio::shared()->dropLink(kZfName));
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 5)) << driver.screenText();
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/设备已断开"});
  EXPECT_FALSE(BTZF::sharedAudioPosInstance()->isConnected());
  EXPECT_EQ(paymentCount(), 0u);
  EXPECT_EQ(balance(), before);
}

// A reader that answers nothing once connected: after the commands' time-outs its initialisation
// fails ("设备初始化失败", which the chooser shows as its connection failure); no parameters are
// sent, the reader never counts as connected.
TEST_F(Zf200PaymentE2E, ASilentReaderFailsItsInitialisation) {
  for (int i = 0; i < 2; ++i)
    reader_->arq().failNext(sim::SimArqReader::Fault::Silence);  // echo, kernel start
  ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
  ASSERT_TRUE(driver.tap("下一步").ok);
  idle();
  ASSERT_TRUE(driver.selectRow(0, kZfChooserRow).ok) << driver.screenText();
  idle();
  ASSERT_TRUE(runLink([&] { return driver.find(kZfName) != nullptr; }, 5)) << driver.screenText();
  ASSERT_TRUE(driver.tap(kZfName).ok) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 60)) << driver.screenText();
  EXPECT_EQ(alertTexts(),
            std::vector<std::string>{std::string(SelectPOSViewController::kDetectFailed) + "/"});
  EXPECT_EQ(reader_->arq().aidCount(), 0u);
  EXPECT_GE(reader_->arq().requests().size(), 2u);
  EXPECT_FALSE(BTZF::sharedAudioPosInstance()->btConnected());
  EXPECT_FALSE(BTZF::sharedAudioPosInstance()->isConnected());
}

// The payment goes through but its reply is lost: the app asks the server about the order, says
// "交易成功" and shows the payment's slip; the money moved once.
TEST_F(Zf200PaymentE2E, AReplyLostAfterThePaymentPaysOnce) {
  const int64_t before = balance();
  failOnce("TorvaCardPay");
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(presentWithPin("good", pin()));
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeConfirmedPayment());
  ASSERT_NO_FATAL_FAILURE(expectSlipOfThePayment());
  ASSERT_NO_FATAL_FAILURE(finishSlip());
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
  EXPECT_EQ(balance() - before, 1234);  // paid to oneself: credited once
}

}  // namespace
}  // namespace lumo
