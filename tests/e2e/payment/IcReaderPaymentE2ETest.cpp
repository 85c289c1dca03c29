// A card payment from "刷卡收款" with the simulated audio IC reader (reader type 6) of the
// sandbox's reader file on the virtual headset jack: a chip or stripe card, the PIN typed on the
// phone's PIN screen, the server's answer going back to the card. A decline, a wrong PIN and every
// read that stops (no card, the card pulled, Cancel, a silent reader, the reader unplugged) charge
// nothing; a lost reply and a reader that gives up while the user signs charge once.
#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "payment/POSAudioManager.h"
#include "readers/rivar/adapter/AudioRIVARIC.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/integrated/SimEmvReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimEmvReader;
using Act = sim::SimCardReader::Act;

class IcReaderPaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
    ReaderAdapters::registerShared<AudioRIVARIC>();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    auto identity = SimEmvReader::identityFor("ic", &*file_);
    ASSERT_TRUE(identity);
    reader_ = std::make_unique<SimEmvReader>(*identity);
    reader_->plugIntoJack();
  }
  void TearDown() override {
    if (auto adapter = AudioRIVARIC::sharedAudioPosInstance()) adapter->setListener(nullptr);
    reader_.reset();
    PaymentE2E::TearDown();
  }
  // Home → "刷卡收款" → order → chooser → the IC reader → waiting for a card.
  void readyToInsert() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {  // the first read only
      ASSERT_TRUE(driver.selectRow(1, 4).ok) << driver.screenText();
      ASSERT_TRUE(runLink(
          [&] {
            return app_->window()->rootViewController()->presentedViewController() == nullptr &&
                   AudioRIVARIC::sharedAudioPosInstance()->isConnected();
          },
          10))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok);
    }
    ASSERT_NO_FATAL_FAILURE(waitForCardScreen());
  }
  // The reader waits for a card and the phone shows it.
  void waitForCardScreen() {
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Insert) && driver.topScreen()->className() == "SwipeViewController"; }, 10))
        << driver.screenText();
  }
  void insertAndPay(const std::string& card, const std::string& alert, size_t payments) {
    ASSERT_TRUE(reader_->insert(card, {}).ok);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 10)) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(typePin(file_->card(card)->pin));
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(sign());
    ASSERT_NO_FATAL_FAILURE(closeOutcome(alert, payments));
    // The card hears the server's answer.
    ASSERT_TRUE(readerHeard(*reader_, "8218"));
  }

  // A new order from home, or "下一步" on the order screen again: the reader waits for a card.
  void nextRead() {
    if (driver.topScreen()->className() != "RequestOrderViewController") return readyToInsert();
    ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(waitForCardScreen());
  }
  // The chip card inserted and its PIN typed on the phone: the signature pad comes.
  void insertUpToSignature(const std::string& card, const std::string& pin) {
    ASSERT_TRUE(reader_->insert(card, {}).ok);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 10)) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(typePin(pin));
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
  }
  size_t commandsHeard(const std::string& id) const {
    const auto ids = reader_->receivedCommandIds();
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
  }

  std::optional<sim::ReaderFile> file_;
  std::unique_ptr<SimEmvReader> reader_;
};

TEST_F(IcReaderPaymentE2E, ChipCardWithThePinOnThePhone) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToInsert());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  EXPECT_EQ(reader_->screen(), "交易成功");
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

// A stripe card on the chip reader: its block goes out as "FF" with no PIN, the PIN screen asks
// for it, and the reader still hears the server's answer.
TEST_F(IcReaderPaymentE2E, StripeCardWithThePinOnThePhone) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToInsert());
  ASSERT_TRUE(reader_->swipe("good", {}).ok);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 10)) << driver.screenText();
  EXPECT_EQ(commandsHeard("8200"), 0u);  // no chip transaction
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  EXPECT_TRUE(readerHeard(*reader_, "8218"));
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

// The server refuses: a declined card or a wrong PIN, told with the server's reason; the card
// hears the decline.
TEST_F(IcReaderPaymentE2E, ADeclineOrAWrongPinChargesNothing) {
  struct Case {
    const char* card;
    const char* pin;  // nullptr: the card's own
    const char* alert;
  } cases[] = {{"chip-decline", nullptr, "交易失败/交易被拒绝，请联系发卡行"},
               {"chip", "654321", "交易失败/卡密码错误"}};
  const int64_t before = balance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    ASSERT_NO_FATAL_FAILURE(readyToInsert());
    ASSERT_NO_FATAL_FAILURE(insertUpToSignature(c.card, c.pin ? c.pin : file_->card(c.card)->pin));
    ASSERT_NO_FATAL_FAILURE(sign());
    ASSERT_NO_FATAL_FAILURE(closeOutcome(c.alert, 0));
    ASSERT_TRUE(readerHeard(*reader_, "8218"));
    ASSERT_TRUE(runLink([&] { return reader_->screen() == "交易结束"; }, 3)) << reader_->screen();
    EXPECT_EQ(balance(), before);
    ASSERT_TRUE(reader_->remove().ok);
  }
}

// Every way a read stops before the card data is out: the read's own message, nothing charged,
// the reader idle and no read started again; the next payment works.
TEST_F(IcReaderPaymentE2E, AReadThatStopsChargesNothing) {
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* alert;
    bool readerIdle = true;  // the reader is left waiting for nothing
  } cases[] = {
      {"no card in 15 s",
       [&] {
         driver.advance(14.5);
         EXPECT_TRUE(driver.alerts().empty());
         driver.advance(0.6);
       },
       "提示/超时，请重试"},
      {"the card removed at the PIN",
       [&] {
         ASSERT_TRUE(reader_->insert("chip", {}).ok);
         ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 10)) << driver.screenText();
         ASSERT_TRUE(reader_->remove().ok);
       },
       "提示/IC卡已移除"},
      {"Cancel on the PIN screen",
       [&] {
         ASSERT_TRUE(reader_->insert("chip", {}).ok);
         ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 10)) << driver.screenText();
         ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText();
         ASSERT_TRUE(reader_->remove().ok);
       },
       "提示/已取消"},
      {"Cancel on the swipe screen", [&] { ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText(); },
       "提示/已取消"},
      // Out of the jack the reader has no power: what it waited for no longer matters. The reader
      // manager hears the pull and cancels the read.
      {"the reader pulled out", [&] { reader_->unplugFromJack(); }, "提示/已取消", false},
  };
  const int64_t before = balance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(nextRead());
    ASSERT_NO_FATAL_FAILURE(c.act());
    ASSERT_NO_FATAL_FAILURE(closeNotice(c.alert));
    EXPECT_EQ(driver.find("psdTextField"), nullptr);
    EXPECT_EQ(driver.topScreen()->className(), "RequestOrderViewController");
    // Nothing asks the reader for a card again.
    const size_t checks = commandsHeard("8100");
    driver.advance(2);
    idle();
    if (c.readerIdle) {
      EXPECT_FALSE(reader_->waitsFor(Act::Insert));
    }
    EXPECT_EQ(commandsHeard("8100"), checks);
    EXPECT_EQ(sent("TorvaCardPay"), 0u);
    // Plugged in again, it is detected again before the next read.
    reader_->plugIntoJack();
    ASSERT_TRUE(runLink([&] { return POSAudioManager::sharedPOSAudioManager()->detected(); }, 10))
        << driver.screenText();
    idle();
  }
  EXPECT_EQ(balance(), before);
  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

// The reader pulled out while the phone asks for the PIN (its chip transaction still running on
// the reader, which the phone could not cancel), plugged back, the card taken out just as the next
// read starts: the end of that old transaction comes in over the new read's card check. The read
// still comes to its card wait (the check sent again) and the payment is made once. Before, the
// check was dropped with the old transaction's end, and the read waited for good with no screen.
TEST_F(IcReaderPaymentE2E, PulledOutMidTransactionAndPluggedBackTheNextReadWaitsForTheCard) {
  ASSERT_NO_FATAL_FAILURE(readyToInsert());
  ASSERT_TRUE(reader_->insert("chip", {}).ok);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 10)) << driver.screenText();
  reader_->unplugFromJack();
  ASSERT_NO_FATAL_FAILURE(closeNotice("提示/已取消"));
  reader_->plugIntoJack();
  ASSERT_TRUE(runLink([&] { return POSAudioManager::sharedPOSAudioManager()->detected(); }, 10))
      << driver.screenText();
  idle();
  ASSERT_TRUE(reader_->remove().ok);
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(waitForCardScreen());
  EXPECT_EQ(sent("TorvaCardPay"), 0u);
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", "交易成功/交易成功", 1));
}

// A reader that does not answer the card check: the read ends with the time-out text, nothing is
// charged, and the next read works.
TEST_F(IcReaderPaymentE2E, ASilentReaderChargesNothing) {
  ASSERT_NO_FATAL_FAILURE(readyToInsert());
  ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty() && commandsHeard("8010") == 1; })) << driver.screenText();
  ASSERT_TRUE(driver.press("知道了").ok);
  driver.advance(1);  // the cancel is answered
  reader_->injectFault(SimEmvReader::Fault::Silence);
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(closeNotice(std::string("提示/") + AudioRIVARIC::kTimeoutText, 20));
  EXPECT_EQ(sent("TorvaCardPay"), 0u);
  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", "交易成功/交易成功", 1));
}

// The payment's reply is lost: the app asks the server about the order, says "交易成功" and shows
// the payment's slip; the card was charged once.
TEST_F(IcReaderPaymentE2E, AReplyLostAfterThePaymentPaysOnce) {
  const int64_t before = balance();
  failOnce("TorvaCardPay");
  ASSERT_NO_FATAL_FAILURE(readyToInsert());
  ASSERT_NO_FATAL_FAILURE(insertUpToSignature("chip", file_->card("chip")->pin));
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeConfirmedPayment());
  ASSERT_NO_FATAL_FAILURE(expectSlipOfThePayment());
  ASSERT_NO_FATAL_FAILURE(finishSlip());
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
  EXPECT_EQ(balance() - before, 1234);
}

// The reader gives up waiting for the server while the user signs: the payment goes on, is
// charged once, and the card still hears the answer.
TEST_F(IcReaderPaymentE2E, TheReaderTimingOutWhileTheUserSignsPaysOnce) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToInsert());
  ASSERT_NO_FATAL_FAILURE(insertUpToSignature("chip", file_->card("chip")->pin));
  driver.advance(AudioRIVARIC::kEmvStepSeconds + 1);
  idle();
  ASSERT_TRUE(runLink([&] { return reader_->screen() == "交易结束"; }, 3)) << reader_->screen();
  EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
  ASSERT_NE(driver.find("drawingView"), nullptr) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/交易成功", 1));
  EXPECT_TRUE(readerHeard(*reader_, "8218"));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

}  // namespace
}  // namespace lumo
