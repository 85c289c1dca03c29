// A card payment with the simulated RuiYu reader on the virtual headset jack (noise, DC offset,
// the reader's clock 2 % fast) and the sandbox's reader file: calibration and boot over the
// reader's own line codes, the encrypted track record bound to the order, the PIN typed on the
// phone and checked by the server.
#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "readers/ruiyu/adapter/AudioRuiYu.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/ruiyu/SimRuiYuReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimRuiYuReader;

class RuiYuPaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
    AudioRuiYu::registerAdapter();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    const sim::ReaderEntry* entry = file_->reader("ruiyu");
    ASSERT_TRUE(entry) << "the reader file has no RuiYu reader";
    auto identity = sim::RuiYuReaderIdentity::fromEntry(*entry, &error);
    ASSERT_TRUE(identity) << error;
    reader_ = std::make_unique<SimRuiYuReader>(*identity, file_->cards);
    reader_->jack().setToPhone({0.5, 30, 400});
    reader_->jack().setToReader({0.7, 35, -200});
    reader_->jack().setDrift(0.02);
    reader_->plug();
  }
  void TearDown() override {
    if (auto adapter = AudioRuiYu::sharedAudioPosInstance()) adapter->setListener(nullptr);
    reader_.reset();
    PaymentE2E::TearDown();
  }
  // Home → "刷卡收款" → order → chooser → RuiYu → "请刷卡".
  void readyToSwipe() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {  // the first read only
      ASSERT_TRUE(driver.selectRow(1, 1).ok) << driver.screenText();
      // Calibration and the boot exchange: the reader is found when it has told its KSN.
      ASSERT_TRUE(runLink(
          [&] {
            return app_->window()->rootViewController()->presentedViewController() == nullptr &&
                   AudioRuiYu::sharedAudioPosInstance()->isConnected() &&
                   ruiyu::PoseeyCtrl::getPoseeyCtrl().mAtCmd().getPoseeyCmdCount() == 0;
          },
          10))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok);
    }
    ASSERT_TRUE(runLink([&] { return driver.topScreen()->title() == "请刷卡"; })) << driver.screenText();
    ASSERT_TRUE(runLink([&] { return reader_->isWaitingForCard(); }, 3));
  }
  void swipe(const std::string& card) {
    ASSERT_EQ(reader_->swipe(card), SimRuiYuReader::Outcome::Sent);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 5)) << driver.screenText();
  }
  void payAndExpect(const std::string& card, const std::string& pin, const std::string& alert,
                    size_t payments) {
    ASSERT_NO_FATAL_FAILURE(swipe(card));
    ASSERT_NO_FATAL_FAILURE(typePin(pin));
    ASSERT_NO_FATAL_FAILURE(sign());
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
    idle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{alert});
    EXPECT_EQ(paymentCount(), payments);
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
  }

  std::optional<sim::ReaderFile> file_;
  std::unique_ptr<SimRuiYuReader> reader_;
};

TEST_F(RuiYuPaymentE2E, HomeToResultWithTheReaderOnTheJack) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToSwipe());
  ASSERT_NO_FATAL_FAILURE(payAndExpect("good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(finishSlip());
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  // The setting that answered is kept for the next start.
  EXPECT_TRUE(readFile(Paths::join(Paths::documents(), "poseey.ini")));
}

// Declined, a wrong PIN, a garbled answer, Cancel and a pulled-out reader charge nothing; the next
// read pays.
TEST_F(RuiYuPaymentE2E, FailuresChargeNothingAndTheNextReadPays) {
  const int64_t before = balance();
  struct Case {
    const char* card;
    const char* pin;  // nullptr: the card's own
    const char* alert;
  } refused[] = {{"decline", nullptr, "交易失败/交易被拒绝，请联系发卡行"},
                 {"good", "654321", "交易失败/卡密码错误"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.card);
    ASSERT_NO_FATAL_FAILURE(readyToSwipe());
    ASSERT_NO_FATAL_FAILURE(payAndExpect(c.card, c.pin ? c.pin : file_->card(c.card)->pin, c.alert, 0));
  }

  // The reader's answer garbled on the line three times: the read fails.
  ASSERT_NO_FATAL_FAILURE(readyToSwipe());
  reader_->setFault(SimRuiYuReader::Fault::Garbled);
  ASSERT_EQ(reader_->swipe("good"), SimRuiYuReader::Outcome::Sent);
  reader_->setFault(SimRuiYuReader::Fault::None);
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 5)) << driver.screenText();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/刷卡失败，请重试！"});
  driver.press("知道了");
  idle();
  EXPECT_EQ(sent("TorvaCardPay"), 2u);  // the two refused above only

  // Cancelled on the swipe screen: the reader hears the cancel and stops waiting.
  ASSERT_TRUE(driver.tap("下一步").ok);
  ASSERT_TRUE(runLink([&] { return reader_->isWaitingForCard(); }, 3)) << driver.screenText();
  ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText();
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/已取消"});
  driver.press("知道了");
  ASSERT_TRUE(runLink([&] { return !reader_->isWaitingForCard(); }, 2));
  driver.advance(0.5);
  idle();
  EXPECT_EQ(sent("TorvaCardPay"), 2u);

  // Pulled out while waiting for the card.
  ASSERT_TRUE(driver.tap("下一步").ok);
  ASSERT_TRUE(runLink([&] { return reader_->isWaitingForCard(); }, 3)) << driver.screenText();
  reader_->unplug();
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 3)) << driver.screenText();
  driver.press("知道了");
  idle();
  EXPECT_EQ(sent("TorvaCardPay"), 2u);

  // Plugged in again: picked again in the chooser, found, and the next read pays once.
  reader_->plug();
  idle();
  ASSERT_TRUE(driver.tap("下一步").ok);
  idle();
  ASSERT_EQ(driver.topScreen()->className(), "SelectPOSViewController") << driver.screenText();
  ASSERT_TRUE(driver.selectRow(1, 1).ok) << driver.screenText();
  // Found again: the chooser closes when the reader has told its KSN.
  ASSERT_TRUE(
      runLink([&] { return app_->window()->rootViewController()->presentedViewController() == nullptr; }, 10))
      << driver.screenText();
  ASSERT_TRUE(driver.tap("下一步").ok);
  ASSERT_TRUE(runLink([&] { return driver.topScreen()->title() == "请刷卡" && reader_->isWaitingForCard(); }))
      << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(payAndExpect("good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

// The reader silent through most of a card read, then holding its tone again, still waiting for
// that read: the phone's cancel at its time-out and the next read's command are played whole
// (the tone, which the phone takes for "heard, stop resending", does not cut a command under way),
// so the reader takes the next read and its card pays it once.
TEST_F(RuiYuPaymentE2E, TheToneOfAReaderStillWaitingCutsNoCommand) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToSwipe());
  reader_->setFault(SimRuiYuReader::Fault::Silent);
  driver.advance(25);
  idle();
  reader_->setFault(SimRuiYuReader::Fault::None);
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 15)) << driver.screenText();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/超时，请重试"});
  driver.press("知道了");
  idle();
  const size_t heard = reader_->receivedCommands().size();
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  // The next read's command reaches the reader whole.
  ASSERT_TRUE(runLink([&] { return reader_->receivedCommands().size() > heard; }, 3)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(payAndExpect("good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

}  // namespace
}  // namespace lumo
