// Chip-card payments from "刷卡收款" with the old-firmware RIVAR readers of the sandbox's reader
// file: the integrated controller finds the old firmware at its first command and hands the reader
// to the old controller, whose events reach the same adapters. The audio one (chosen as the audio
// IC reader, type 6) takes the PIN on the phone; the radio one (found and connected as an M360,
// type 21) takes the amount's confirmation and the PIN on its keypad. Each card hears the server's
// answer and the balance changes once.
#include <algorithm>

#include "e2e/payment/PaymentTestSupport.h"
#include "platform/ble/Radio.h"
#include "readers/rivar/adapter/AudioRIVARIC.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/legacy/SimDiviRod0Reader.h"
#include "sim/readers/legacy/SimRovAdari0Reader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using Act = sim::SimCardReader::Act;
using Commands = std::vector<sim::SimLinkReader::Reply>;

// The host's approval as the old controller hands it to the reader: the online result command
// (0x12) carrying 8A 02 "00".
bool heardApproval(const Commands& commands) {
  const std::vector<uint8_t> approval{0x8A, 0x02, 0x30, 0x30};
  return std::any_of(commands.begin(), commands.end(), [&](const sim::SimLinkReader::Reply& c) {
    return c.cmd == 0x12 && std::search(c.data.begin(), c.data.end(), approval.begin(), approval.end()) != c.data.end();
  });
}

class RivarOldFirmwareE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
    ReaderAdapters::registerShared<AudioRIVARIC>();
    ReaderAdapters::registerShared<BTRIVAR>();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    identity_ = sim::RovAdari0Identity::fromEntry(*file_->reader("rovadari0"), &error);
    ASSERT_TRUE(identity_) << error;
  }
  void TearDown() override {
    if (auto adapter = AudioRIVARIC::sharedAudioPosInstance()) adapter->setListener(nullptr);
    if (auto adapter = BTRIVAR::sharedAudioPosInstance()) adapter->setListener(nullptr);
    PaymentE2E::TearDown();
    jackReader_.reset();
    radioReader_.reset();
  }
  // Home → "刷卡收款" → the order → "下一步": the chooser of the first read.
  void toTheChooser() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    ASSERT_EQ(driver.topScreen()->className(), "SelectPOSViewController") << driver.screenText();
  }
  // The payment's end: the signature, "交易成功" with one payment, the card hearing the approval,
  // the balance changed once by the order's amount, the slip.
  void signedAndPaid(int64_t before, const std::function<Commands()>& heard) {
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(sign());
    ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/交易成功", 1));
    EXPECT_TRUE(runLink([&] { return heardApproval(heard()); }, 5));
    EXPECT_EQ(balance() - before, 1234);
    ASSERT_NO_FATAL_FAILURE(finishSlip());
  }

  std::optional<sim::ReaderFile> file_;
  std::optional<sim::RovAdari0Identity> identity_;
  std::unique_ptr<sim::SimRovAdari0Reader> jackReader_;
  std::shared_ptr<sim::SimDiviRod0Reader> radioReader_;
};

TEST_F(RivarOldFirmwareE2E, AudioReaderPaysByChipWithThePinOnThePhone) {
  jackReader_ = std::make_unique<sim::SimRovAdari0Reader>(*identity_, file_->cards);
  jackReader_->plug();
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(toTheChooser());
  ASSERT_TRUE(driver.selectRow(1, 4).ok) << driver.screenText();
  ASSERT_TRUE(runLink(
      [&] {
        return app_->window()->rootViewController()->presentedViewController() == nullptr &&
               AudioRIVARIC::sharedAudioPosInstance()->isConnected();
      },
      15))
      << driver.screenText();
  ASSERT_TRUE(driver.tap("下一步").ok);
  ASSERT_TRUE(runLink([&] { return jackReader_->waitsFor(Act::Insert); }, 10)) << driver.screenText();
  ASSERT_TRUE(jackReader_->insert("chip", {}).ok);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 15)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("chip")->pin));
  ASSERT_NO_FATAL_FAILURE(signedAndPaid(before, [&] { return jackReader_->receivedCommands(); }));
}

TEST_F(RivarOldFirmwareE2E, RadioReaderPaysByChipWithTheAmountAndPinOnItsKeypad) {
  radioReader_ = std::make_shared<sim::SimDiviRod0Reader>("M360-OLD", *identity_, file_->cards);
  ble::Radio::shared()->add("M360-OLD", radioReader_);
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(toTheChooser());
  ASSERT_TRUE(driver.tap("M360/M361蓝牙刷卡器").ok) << driver.screenText();
  idle();
  ASSERT_TRUE(runLink([&] { return driver.find("M360-OLD") != nullptr; }, 5)) << driver.screenText();
  ASSERT_TRUE(driver.tap("M360-OLD").ok) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return BTRIVAR::sharedAudioPosInstance()->isConnected(); }, 20)) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
      << driver.screenText();
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  idle();
  // The amount shown on the reader, confirmed there; then the card and its PIN on the keypad.
  ASSERT_TRUE(runLink([&] { return radioReader_->waitsFor(Act::Keypad); }, 10)) << driver.screenText();
  EXPECT_EQ(radioReader_->screen(), "AMOUNT 12.34 OK?");
  ASSERT_TRUE(radioReader_->keypad({"enter"}).ok);
  ASSERT_TRUE(runLink([&] { return radioReader_->isWaitingForCard(); }, 10)) << radioReader_->screen();
  ASSERT_TRUE(radioReader_->insert("chip", {}).ok);
  ASSERT_TRUE(runLink([&] { return radioReader_->waitsFor(Act::Pin); }, 10)) << radioReader_->screen();
  ASSERT_TRUE(radioReader_->pin(file_->card("chip")->pin).ok);
  ASSERT_NO_FATAL_FAILURE(signedAndPaid(before, [&] { return radioReader_->receivedCommands(); }));
}

}  // namespace
}  // namespace lumo
