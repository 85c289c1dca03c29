// Card payments with the simulated Ovrin readers on the virtual headset jack (noise, DC offset, the
// reader's clock 2 % fast) and the sandbox's reader file: type 1 sends its track block and the PIN
// is typed on the phone; types 2 and 3 show the amount and take the PIN on their keypad, and type 3
// prints the receipt.
#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "payment/POSAudioManager.h"
#include "readers/ovrin/adapter/AudioOvrin.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/ovrin/SimOvrinAudioReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimOvrinAudioReader;

class OvrinPaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
    AudioOvrin::registerAdapter();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
  }
  void plugIn(const std::string& name) {
    const sim::ReaderEntry* entry = file_->reader(name);
    ASSERT_TRUE(entry) << "the reader file has no reader " << name;
    std::string error;
    auto identity = sim::OvrinReaderIdentity::fromEntry(*entry, &error);
    ASSERT_TRUE(identity) << error;
    reader_ = std::make_unique<SimOvrinAudioReader>(*identity, file_->cards);
    reader_->jack().setToPhone({0.5, 30, 400});
    reader_->jack().setToReader({0.7, 35, -200});
    reader_->jack().setDrift(0.02);
    reader_->plug();
    idle();
  }
  void TearDown() override {
    if (auto adapter = AudioOvrin::sharedAudioPosInstance()) adapter->setListener(nullptr);
    reader_.reset();
    PaymentE2E::TearDown();
  }
  // Home → "刷卡收款" → order → chooser (the first read) → the reader found → "请刷卡".
  void readyToSwipe(int chooserRow) {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_TRUE(driver.selectRow(1, chooserRow).ok) << driver.screenText();
      ASSERT_TRUE(runLink(
          [&] {
            return app_->window()->rootViewController()->presentedViewController() == nullptr &&
                   AudioOvrin::sharedAudioPosInstance()->isConnected() && !ovrin::vcom::getInstance().isBusy();
          },
          10))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok);
    }
    ASSERT_TRUE(runLink([&] { return driver.topScreen()->title() == "请刷卡"; })) << driver.screenText();
    ASSERT_TRUE(runLink([&] { return reader_->isWaitingForCard(); }, 3));
  }
  // The payment's outcome alert, answered.
  void expectAlert(const std::string& alert, size_t payments) {
    ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 10)) << driver.screenText();
    idle();
    EXPECT_EQ(alertTexts().front(), alert);
    EXPECT_EQ(paymentCount(), payments);
  }
  // The reader's answer comes over the jack; then the signature is asked for (not with the
  // printing reader, whose receipt the customer signs).
  void signWhenAsked() {
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr || !driver.alerts().empty(); }, 10))
        << driver.screenText();
    if (driver.find("drawingView")) {
      ASSERT_NO_FATAL_FAILURE(sign());
    }
  }
  void dismiss(const std::string& button) {
    ASSERT_TRUE(driver.press(button).ok) << driver.screenText();
    idle();
  }

  std::optional<sim::ReaderFile> file_;
  std::unique_ptr<SimOvrinAudioReader> reader_;

 public:
  void payOnKeypad(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(plugIn(name));
    const int64_t before = balance();
    ASSERT_NO_FATAL_FAILURE(readyToSwipe(3));
    const int type = name.back() - '0';
    EXPECT_EQ(AudioOvrin::sharedAudioPosInstance()->currentPosType(), type);
    EXPECT_NE(reader_->screen().find("12.34"), std::string::npos) << reader_->screen();
    ASSERT_TRUE(reader_->swipe("good", {}).ok);
    ASSERT_TRUE(reader_->pin(file_->card("good")->pin).ok);
    ASSERT_NO_FATAL_FAILURE(signWhenAsked());
    ASSERT_NO_FATAL_FAILURE(expectAlert("交易成功/交易成功", 1));
    EXPECT_EQ(driver.find("psdTextField"), nullptr);  // no PIN asked on the phone
    dismiss("确定");
    EXPECT_EQ(balance() - before, 1234);
    EXPECT_EQ(sent("TorvaCardPay"), 1u);
    if (type == 3) {
      ASSERT_TRUE(runLink([&] { return !reader_->receipts().empty(); }, 20));
      // The slip prints in the two copies the payment flow asks for.
      ASSERT_EQ(reader_->receipts().size(), 2u);
      EXPECT_EQ(reader_->receipts()[0], reader_->receipts()[1]);
      EXPECT_NE(reader_->receipts().back().find(orderId()), std::string::npos) << reader_->receipts().back();
      // Each operator line prints whole: its first character is not taken as the print attribute.
      EXPECT_EQ(reader_->receipts().back().rfind("交易类型 消费", 0), 0u) << reader_->receipts().back();
    } else {
      driver.advance(5);
      EXPECT_TRUE(reader_->receipts().empty());
    }
  }
};

void keypadPayment(OvrinPaymentE2E& t, const std::string& name) {
  t.payOnKeypad(name);
}

TEST_F(OvrinPaymentE2E, Type1TrackBlockWithThePinOnThePhone) {
  ASSERT_NO_FATAL_FAILURE(plugIn("ovrin1"));
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToSwipe(2));
  EXPECT_EQ(AudioOvrin::sharedAudioPosInstance()->currentPosType(), 1);
  ASSERT_TRUE(reader_->swipe("good", {}).ok);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 5)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(expectAlert("交易成功/交易成功", 1));
  dismiss("确定");
  EXPECT_EQ(balance() - before, 1234);
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
}

// Types 2 and 3: the amount on the reader's display, the PIN on its keypad; type 3 prints.
void keypadPayment(OvrinPaymentE2E& t, const std::string& name);

TEST_F(OvrinPaymentE2E, Type2TakesThePinOnItsKeypad) {
  keypadPayment(*this, "ovrin2");
}

TEST_F(OvrinPaymentE2E, Type3TakesThePinAndPrintsTheReceipt) {
  keypadPayment(*this, "ovrin3");
}

TEST_F(OvrinPaymentE2E, NoPaperSaysSoAndChargesOnce) {
  ASSERT_NO_FATAL_FAILURE(plugIn("ovrin3"));
  reader_->setPaper(false);
  ASSERT_NO_FATAL_FAILURE(readyToSwipe(3));
  ASSERT_TRUE(reader_->swipe("good", {}).ok);
  ASSERT_TRUE(reader_->pin(file_->card("good")->pin).ok);
  ASSERT_NO_FATAL_FAILURE(signWhenAsked());
  ASSERT_NO_FATAL_FAILURE(expectAlert("交易成功/交易成功", 1));
  dismiss("确定");
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 20)) << driver.screenText();
  EXPECT_EQ(alertTexts().front(), "/打印机出错，无法打印");
  dismiss("确定");
  EXPECT_TRUE(reader_->receipts().empty());
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
}

// Cancelled on the keypad, no card in the reader's time, each reader fault and a pulled-out reader
// charge nothing; the next read pays once.
TEST_F(OvrinPaymentE2E, FailuresChargeNothingAndTheNextReadPays) {
  ASSERT_NO_FATAL_FAILURE(plugIn("ovrin2"));
  const int64_t before = balance();
  const struct {
    const char* name;
    std::function<void(SimOvrinAudioReader&, testing::PaymentE2E&)> act;
    const char* message;
  } cases[] = {
      {"pin --cancel",
       [](SimOvrinAudioReader& r, testing::PaymentE2E&) {
         ASSERT_TRUE(r.swipe("good", {}).ok);
         ASSERT_TRUE(r.cancelPin().ok);
       },
       "已取消"},
      {"no card within the reader's time", [](SimOvrinAudioReader&, testing::PaymentE2E& t) { t.driver.advance(61); },
       "超时，请重试"},
      {"card unreadable (0x81)",
       [](SimOvrinAudioReader& r, testing::PaymentE2E&) { ASSERT_TRUE(r.swipe("good", {"--fail"}).ok); },
       "刷卡失败，请重试"},
      {"user quit (0x0A)",
       [](SimOvrinAudioReader& r, testing::PaymentE2E&) { ASSERT_TRUE(r.swipe("good", {"--quit"}).ok); }, "已取消"},
      {"reader time-out (0x01)",
       [](SimOvrinAudioReader& r, testing::PaymentE2E&) { ASSERT_TRUE(r.swipe("good", {"--timeout"}).ok); },
       "超时，请重试"},
      {"unknown command (0xF2)",
       [](SimOvrinAudioReader& r, testing::PaymentE2E&) { ASSERT_TRUE(r.swipe("good", {"--unknown"}).ok); },
       "刷卡失败，请重试"},
      {"bad check byte",
       [](SimOvrinAudioReader& r, testing::PaymentE2E&) {
         ASSERT_TRUE(r.swipe("good", {"--crc"}).ok);
         ASSERT_TRUE(r.pin("123456").ok);
       },
       "超时，请重试"},
      // Pulled out of the jack: the manager cancels the read, as with every jack reader.
      {"unplugged", [](SimOvrinAudioReader& r, testing::PaymentE2E&) { r.unplug(); }, "已取消"},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (first) {
      ASSERT_NO_FATAL_FAILURE(readyToSwipe(3));
      first = false;
    } else {
      if (!reader_->isPlugged()) reader_->plug();
      idle();
      ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
      ASSERT_TRUE(runLink([&] { return reader_->isWaitingForCard(); }, 5)) << driver.screenText();
    }
    ASSERT_NO_FATAL_FAILURE(c.act(*reader_, *this));
    ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 90)) << driver.screenText();
    idle();
    const auto texts = alertTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.front().find(c.message), std::string::npos) << texts.front();
    ASSERT_TRUE(driver.press(driver.alerts().front().buttons.front()).ok);
    idle();
    EXPECT_EQ(sent("TorvaCardPay"), 0u);
  }
  // Plugged in again, the reader is detected again (the chooser comes and goes meanwhile) before
  // the next read.
  reader_->plug();
  ASSERT_TRUE(runLink([&] { return POSAudioManager::sharedPOSAudioManager()->detected(); }, 10))
      << driver.screenText();
  idle();
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return reader_->isWaitingForCard(); }, 5)) << driver.screenText();
  ASSERT_TRUE(reader_->swipe("good", {}).ok);
  ASSERT_TRUE(reader_->pin(file_->card("good")->pin).ok);
  ASSERT_NO_FATAL_FAILURE(signWhenAsked());
  ASSERT_NO_FATAL_FAILURE(expectAlert("交易成功/交易成功", 1));
  dismiss("确定");
  EXPECT_EQ(balance() - before, 1234);
  EXPECT_EQ(sent("TorvaCardPay"), 1u);
}

}  // namespace
}  // namespace lumo
