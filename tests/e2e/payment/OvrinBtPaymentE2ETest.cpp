// A card payment with the simulated Ovrin Bluetooth reader on the radio and the sandbox's reader
// file: chosen in the reader chooser, found on the scan screen, connected (the module's setting
// corrected on the way), a swipe or chip card with the PIN typed on the reader's keypad, the card
// data encrypted under per-payment session keys and checked by the server (MAC over the order,
// PIN from the block, the chip's amount).
#include "e2e/payment/PaymentTestSupport.h"
#include "platform/ble/Radio.h"
#include "readers/ovrin/OvrinCommunicationManagerBase.h"
#include "readers/ovrin/adapter/BTDFB.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/ovrin/SimOvrinBtReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimCardReader;
using sim::SimOvrinBtReader;

class OvrinBtPaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    BTDFB::registerAdapter();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    const sim::ReaderEntry* entry = file_->reader("ovrinbt");
    ASSERT_TRUE(entry) << "the reader file has no Ovrin Bluetooth reader";
    auto identity = sim::OvrinBtReaderIdentity::fromEntry(*entry, &error);
    ASSERT_TRUE(identity) << error;
    reader_ = std::make_shared<SimOvrinBtReader>(*identity, file_->cards);
    ble::Radio::shared()->add("OV-1", reader_);
  }
  void TearDown() override {
    BTDFB::sharedAudioPosInstance()->setListener(nullptr);
    PaymentE2E::TearDown();
    reader_.reset();
  }
  bool connected() { return BTDFB::sharedAudioPosInstance()->isConnected(); }
  // Home → "刷卡收款" → order → chooser → Ovrin Bluetooth → scan → connect → "请刷卡".
  void readyToRead() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_TRUE(driver.tap("Ovrin蓝牙刷卡器").ok) << driver.screenText();
      idle();
      ASSERT_NO_FATAL_FAILURE(connectFromScan());
      ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
      idle();
    }
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Swipe); }, 10)) << driver.screenText();
  }
  void connectFromScan() {
    ASSERT_TRUE(runLink([&] { return driver.find("OV-1") != nullptr; }, 5)) << driver.screenText();
    ASSERT_TRUE(driver.tap("OV-1").ok) << driver.screenText();
    ASSERT_TRUE(runLink([&] { return connected(); }, 20)) << driver.screenText();
    idle();
  }
  void nextRead() {
    if (driver.topScreen()->className() != "RequestOrderViewController") return readyToRead();
    ASSERT_TRUE(driver.tap("下一步").ok);
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Swipe); }, 10)) << driver.screenText();
  }
  void presentAndPay(SimCardReader::Act act, const std::string& card, const std::string& pin,
                     const std::string& alert, size_t payments) {
    presentAndPayOn(*reader_, act, card, pin, alert, payments);
  }

  std::optional<sim::ReaderFile> file_;
  std::shared_ptr<SimOvrinBtReader> reader_;
};

TEST_F(OvrinBtPaymentE2E, ChipAndSwipePaymentsWithThePinOnTheReader) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  EXPECT_EQ(reader_->settingWord(), 0x0017);  // the module's setting corrected while connecting
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay(SimCardReader::Act::Insert, "good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay(SimCardReader::Act::Swipe, "good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 2 * 1234);
}

// A reader of device kind 5 answers the card transaction with its encrypted block (no PIN on its
// keypad): the swiped card's data goes to the server as the "FF00" string, the PIN is typed on the
// phone, and the sandbox pays the order once, its amount. A chip it cannot read (0x84, then 0x86)
// ends the read with nothing charged.
TEST_F(OvrinBtPaymentE2E, EncryptedBlockReaderPaysWithThePinOnThePhone) {
  reader_->setDeviceKind(5);
  ovrin::OvrinCommunicationManagerBase::getInstance().setDeviceKind(5);
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_TRUE(reader_->insert("good", {}).ok);
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 5)) << driver.screenText();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/刷卡失败，请重试"});
  driver.press("知道了");
  idle();
  EXPECT_EQ(paymentCount(), 0u);

  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_TRUE(reader_->swipe("good", {}).ok);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 5)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/交易成功", 1));
  ASSERT_NO_FATAL_FAILURE(finishSlip());
  EXPECT_EQ(balance() - before, 1234);
  ovrin::OvrinCommunicationManagerBase::getInstance().setDeviceKind(-1);
}

// Nothing is charged for a wrong PIN, a PIN entry cancelled on the reader, no card in time, the
// reader's faults, a link that drops mid-read or the radio switched off; the next payment works.
TEST_F(OvrinBtPaymentE2E, FailuresChargeNothingAndTheNextPaymentWorks) {
  const int64_t before = balance();
  const std::string goodPin = file_->card("good")->pin;
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(presentAndPay(SimCardReader::Act::Swipe, "good", "654321", "交易失败/卡密码错误", 0));

  auto cardAndPin = [&](SimOvrinBtReader::Fault fault) {
    reader_->setFault(fault);
    ASSERT_TRUE(reader_->insert("good", {}).ok);
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Pin); }, 5));
    ASSERT_TRUE(reader_->pin(goodPin).ok);
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* alert;
    bool reconnect;  // the scan window offers the reader again
  } cases[] = {
      {"PIN cancelled on the reader",
       [&] {
         ASSERT_TRUE(reader_->swipe("good", {}).ok);
         ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Pin); }, 5));
         ASSERT_TRUE(reader_->cancelPin().ok);
       },
       "提示/已取消", false},
      {"no card in time", [&] { driver.advance(31); }, "提示/超时，请重试", false},
      {"status 0E", [&] { cardAndPin(SimOvrinBtReader::Fault::Status0E); }, "提示/已取消", false},
      {"status 81", [&] { cardAndPin(SimOvrinBtReader::Fault::Status81); }, "提示/刷卡失败，请重试", false},
      {"silence", [&] { cardAndPin(SimOvrinBtReader::Fault::Silent); driver.advance(36); }, "提示/设备未连接", true},
      {"bad check byte", [&] { cardAndPin(SimOvrinBtReader::Fault::BadCheck); driver.advance(36); }, "提示/设备未连接",
       true},
      {"overlong notification", [&] { cardAndPin(SimOvrinBtReader::Fault::Overlong); driver.advance(36); },
       "提示/设备未连接", true},
      {"link dropped mid-reply", [&] { cardAndPin(SimOvrinBtReader::Fault::DropLinkMidReply); },
       "提示/设备已断开", true},
      {"link dropped waiting for the card", [&] { ble::Radio::shared()->dropLink("OV-1"); }, "提示/设备已断开", true},
      {"radio off", [&] { ble::Radio::shared()->setPower(false); }, "提示/设备已断开", true},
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
    ble::Radio::shared()->setPower(true);
    if (c.reconnect) {
      // Without a link the next read opens the scan window.
      if (driver.topScreen()->className() == "RequestOrderViewController" && !driver.find("OV-1")) {
        ASSERT_TRUE(driver.tap("下一步").ok);
        idle();
      }
      if (driver.topScreen()->className() == "SelectPOSViewController") {
        ASSERT_TRUE(driver.tap("Ovrin蓝牙刷卡器").ok);
        idle();
      }
      ASSERT_NO_FATAL_FAILURE(connectFromScan()) << driver.screenText();
      ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
          << driver.screenText();
    }
    ASSERT_TRUE(runLink([&] { return reader_->waiting() == SimOvrinBtReader::Waiting::None; }, 40));
  }
  EXPECT_EQ(balance(), before);

  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_NO_FATAL_FAILURE(presentAndPay(SimCardReader::Act::Insert, "good", goodPin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

}  // namespace
}  // namespace lumo
