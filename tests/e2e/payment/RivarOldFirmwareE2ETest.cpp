// Chip-card payments from "刷卡收款" with the old-firmware RIVAR readers of the sandbox's reader
// file: the integrated controller finds the old firmware at its first command and hands the reader
// to the old controller, whose events reach the same adapters. The audio one (chosen as the audio
// IC reader, type 6) takes the PIN on the phone; the radio one (found and connected as an M360,
// type 21) takes the amount's confirmation and the PIN on its keypad. Each card hears the server's
// answer and the balance changes once; a declined card charges nothing and hears the decline. A
// stripe card read on the audio one right after its chip payments is charged for its own order; a
// stripe card on the radio one, its PIN typed on the keypad, pays the one order it is read for; a
// cancel on the phone leaves the radio one idle within a second.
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

// The host's answer as the old controller hands it to the reader: the online result command
// (0x12) carrying 8A 02 and the response code ("00" approved, "05" declined).
bool heardAnswer(const Commands& commands, uint8_t second) {
  const std::vector<uint8_t> answer{0x8A, 0x02, 0x30, second};
  return std::any_of(commands.begin(), commands.end(), [&](const sim::SimLinkReader::Reply& c) {
    return c.cmd == 0x12 &&
           std::search(c.data.begin(), c.data.end(), answer.begin(), answer.end()) != c.data.end();
  });
}

// A chip card declined by its issuer (nothing charged), then one approved (charged once).
struct Payment {
  const char* card;
  const char* alert;
  size_t payments;
  uint8_t answer;  // the response code's second character
};
constexpr Payment kPayments[] = {
    {"chip-decline", "交易失败/交易被拒绝，请联系发卡行", 0, 0x35},
    {"chip", "交易成功/交易成功", 1, 0x30},
};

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
  // Home → "刷卡收款" → the order → "下一步": the chooser of the first read (`choose` picks the
  // reader there), the read starting.
  void toTheRead(const std::function<void()>& choose) {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() != "SelectPOSViewController") return;
    ASSERT_NO_FATAL_FAILURE(choose());
    ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
    idle();
  }
  // The payment's end: the signature, its outcome, the card hearing the server's answer, the
  // balance changed by the order's amount only when charged, the slip after a success; the card
  // taken out for the next payment.
  void signedAndDone(const Payment& p, int64_t before, sim::SimCardReader& reader,
                     const std::function<Commands()>& heard) {
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(sign());
    ASSERT_NO_FATAL_FAILURE(closeOutcome(p.alert, p.payments));
    EXPECT_TRUE(runLink([&] { return heardAnswer(heard(), p.answer); }, 5));
    EXPECT_EQ(balance() - before, p.payments ? 1234 : 0);
    if (p.payments) {
      ASSERT_NO_FATAL_FAILURE(finishSlip());
    }
    ASSERT_TRUE(reader.remove().ok);
  }

  // The radio reader put on the radio, named like an M360.
  // The radio reader has keys and a KSN of its own.
  void addRadioReader() {
    const auto radioIdentity = sim::SimDiviRod0Reader::identityFrom(*file_->reader("divirod0"));
    ASSERT_TRUE(radioIdentity);
    radioReader_ = std::make_shared<sim::SimDiviRod0Reader>("M360-OLD", *radioIdentity, file_->cards);
    ble::Radio::shared()->add("M360-OLD", radioReader_);
  }
  // The chooser's M360 row, the scan screen, the connection.
  void chooseRadioReader() {
    ASSERT_TRUE(driver.tap("M360/M361蓝牙刷卡器").ok) << driver.screenText();
    idle();
    ASSERT_TRUE(runLink([&] { return driver.find("M360-OLD") != nullptr; }, 5)) << driver.screenText();
    ASSERT_TRUE(driver.tap("M360-OLD").ok) << driver.screenText();
    ASSERT_TRUE(runLink([&] { return BTRIVAR::sharedAudioPosInstance()->isConnected(); }, 20))
        << driver.screenText();
    ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
        << driver.screenText();
  }
  // The amount shown on the radio reader, confirmed there: the reader waits for a card.
  void confirmAmountOnTheRadioReader() {
    ASSERT_TRUE(runLink([&] { return radioReader_->waitsFor(Act::Keypad); }, 10)) << driver.screenText();
    EXPECT_EQ(radioReader_->screen(), "AMOUNT 12.34 OK?");
    ASSERT_TRUE(radioReader_->keypad({"enter"}).ok);
    ASSERT_TRUE(runLink([&] { return radioReader_->isWaitingForCard(); }, 10)) << radioReader_->screen();
  }

  // The radio reader chosen, its amount confirmed: the phone's swipe screen, the reader waiting
  // for the card.
  void toTheRadioReadersSwipeScreen() {
    ASSERT_NO_FATAL_FAILURE(addRadioReader());
    ASSERT_NO_FATAL_FAILURE(toTheRead([&] { chooseRadioReader(); }));
    ASSERT_NO_FATAL_FAILURE(confirmAmountOnTheRadioReader());
    ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "SwipeViewController"; }, 5))
        << driver.screenText();
  }
  // The chip card inserted in the radio reader, its PIN typed there, the payment made once.
  void payByChipOnTheRadioReader(int64_t before) {
    ASSERT_TRUE(radioReader_->insert("chip", {}).ok);
    ASSERT_TRUE(runLink([&] { return radioReader_->waitsFor(Act::Pin); }, 10)) << radioReader_->screen();
    ASSERT_TRUE(radioReader_->pin(file_->card("chip")->pin).ok);
    ASSERT_NO_FATAL_FAILURE(
        signedAndDone(kPayments[1], before, *radioReader_, [&] { return radioReader_->receivedCommands(); }));
  }

  std::optional<sim::ReaderFile> file_;
  std::optional<sim::RovAdari0Identity> identity_;
  std::unique_ptr<sim::SimRovAdari0Reader> jackReader_;
  std::shared_ptr<sim::SimDiviRod0Reader> radioReader_;
};

TEST_F(RivarOldFirmwareE2E, AudioReaderPaysByChipThenStripeWithThePinOnThePhone) {
  jackReader_ = std::make_unique<sim::SimRovAdari0Reader>(*identity_, file_->cards);
  jackReader_->plug();
  const int64_t before = balance();
  const auto chooseJackReader = [&] {
    ASSERT_TRUE(driver.selectRow(1, 4).ok) << driver.screenText();
    ASSERT_TRUE(runLink(
        [&] {
          return app_->window()->rootViewController()->presentedViewController() == nullptr &&
                 AudioRIVARIC::sharedAudioPosInstance()->isConnected();
        },
        15))
        << driver.screenText();
  };
  for (const Payment& p : kPayments) {
    SCOPED_TRACE(p.card);
    ASSERT_NO_FATAL_FAILURE(toTheRead(chooseJackReader));
    ASSERT_TRUE(runLink([&] { return jackReader_->waitsFor(Act::Insert); }, 10)) << driver.screenText();
    ASSERT_TRUE(jackReader_->insert(p.card, {}).ok);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 15)) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(typePin(file_->card(p.card)->pin));
    ASSERT_NO_FATAL_FAILURE(
        signedAndDone(p, before, *jackReader_, [&] { return jackReader_->receivedCommands(); }));
  }
  // A stripe card right after the chip payments: its card check carries this order, so the server
  // takes its block ("FF", the PIN typed on the phone) and charges once more.
  ASSERT_NO_FATAL_FAILURE(toTheRead(chooseJackReader));
  ASSERT_TRUE(runLink([&] { return jackReader_->waitsFor(Act::Insert); }, 10)) << driver.screenText();
  ASSERT_TRUE(jackReader_->swipe("good", {}).ok);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 15)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 2 * 1234);
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

TEST_F(RivarOldFirmwareE2E, RadioReaderPaysByChipWithTheAmountAndPinOnItsKeypad) {
  ASSERT_NO_FATAL_FAILURE(addRadioReader());
  const int64_t before = balance();
  for (const Payment& p : kPayments) {
    SCOPED_TRACE(p.card);
    ASSERT_NO_FATAL_FAILURE(toTheRead([&] { chooseRadioReader(); }));
    // The amount shown on the reader, confirmed there; then the card and its PIN on the keypad.
    ASSERT_NO_FATAL_FAILURE(confirmAmountOnTheRadioReader());
    ASSERT_TRUE(radioReader_->insert(p.card, {}).ok);
    ASSERT_TRUE(runLink([&] { return radioReader_->waitsFor(Act::Pin); }, 10)) << radioReader_->screen();
    ASSERT_TRUE(radioReader_->pin(file_->card(p.card)->pin).ok);
    ASSERT_NO_FATAL_FAILURE(
        signedAndDone(p, before, *radioReader_, [&] { return radioReader_->receivedCommands(); }));
  }
}

// A stripe card on the radio reader: its PIN is typed on the keypad and travels inside the card
// data, which names no order (this firmware is told none); the server takes it for this order,
// the first it is presented for, and charges once.
TEST_F(RivarOldFirmwareE2E, RadioReaderPaysByStripeWithThePinOnItsKeypad) {
  ASSERT_NO_FATAL_FAILURE(addRadioReader());
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(toTheRead([&] { chooseRadioReader(); }));
  ASSERT_NO_FATAL_FAILURE(confirmAmountOnTheRadioReader());
  ASSERT_TRUE(radioReader_->swipe("good", {}).ok);
  ASSERT_TRUE(runLink([&] { return radioReader_->waitsFor(Act::Pin); }, 5)) << radioReader_->screen();
  EXPECT_EQ(radioReader_->screen(), "ENTER PIN");
  ASSERT_TRUE(radioReader_->pin(file_->card("good")->pin).ok);
  ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

// Cancel on the phone while the radio reader waits for the card: within a second of the link the
// reader is idle again (the amount it no longer shows is not withdrawn twice), and the next read
// starts at once and pays.
TEST_F(RivarOldFirmwareE2E, RadioReaderIsReadyWithinASecondOfACancel) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(toTheRadioReadersSwipeScreen());
  ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return radioReader_->screen() == "WELCOME"; }, 1.0)) << radioReader_->screen();
  EXPECT_FALSE(radioReader_->isWaitingForCard());
  if (!driver.alerts().empty()) driver.press("知道了");
  idle();
  ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 3))
      << driver.screenText();
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  idle();
  ASSERT_NO_FATAL_FAILURE(confirmAmountOnTheRadioReader());
  ASSERT_NO_FATAL_FAILURE(payByChipOnTheRadioReader(before));
}

// The next read asked for right after a cancel, while the reader's answer to the cancel is still
// on its way: that answer reaches the old controller (not the integrated one, which the adapter
// attaches again for the read), so the reader shows the new amount within a second instead of
// after the old controller's 5 s wait for it, and the payment goes through.
TEST_F(RivarOldFirmwareE2E, RadioReaderShowsTheNextAmountAtOnceAfterACancel) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(toTheRadioReadersSwipeScreen());
  ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText();
  idle();
  if (!driver.alerts().empty()) driver.press("知道了");
  ASSERT_EQ(driver.topScreen()->className(), "RequestOrderViewController") << driver.screenText();
  ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
  EXPECT_TRUE(runLink([&] { return radioReader_->waitsFor(Act::Keypad); }, 1.0)) << radioReader_->screen();
  ASSERT_NO_FATAL_FAILURE(confirmAmountOnTheRadioReader());
  EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(payByChipOnTheRadioReader(before));
}

}  // namespace
}  // namespace lumo
