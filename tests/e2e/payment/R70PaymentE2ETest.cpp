// A card payment with the simulated R70 on the radio and the sandbox's reader file: chosen in the
// reader chooser, found on the scan screen, connected and prepared (work key, identity, master
// key), a swipe or chip card with the PIN typed on the reader's keypad, the card data encrypted
// under per-payment session keys and checked by the server (MAC over the order, PIN from the block).
#include "e2e/payment/PaymentTestSupport.h"
#include "platform/ble/Radio.h"
#include "readers/r70/adapter/BTR70.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/r70/SimR70Reader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimCardReader;
using sim::SimR70Reader;

class R70PaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    BTR70::registerAdapter();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    const sim::ReaderEntry* entry = file_->reader("r70");
    ASSERT_TRUE(entry) << "the reader file has no R70";
    auto identity = sim::R70ReaderIdentity::fromEntry(*entry, &error);
    ASSERT_TRUE(identity) << error;
    reader_ = std::make_shared<SimR70Reader>(*identity, file_->cards);
    ble::Radio::shared()->add("R70-1", reader_);
  }
  void TearDown() override {
    BTR70::sharedAudioPosInstance()->setListener(nullptr);
    PaymentE2E::TearDown();
    reader_.reset();
  }
  // Home → "刷卡收款" → order → chooser → R70 → scan → connect → "请插卡或刷卡".
  void readyToRead() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_TRUE(driver.selectRow(0, 0).ok) << driver.screenText();
      idle();
      ASSERT_TRUE(runLink([&] { return driver.find("R70-1") != nullptr; }, 5)) << driver.screenText();
      ASSERT_TRUE(driver.tap("R70-1").ok) << driver.screenText();
      ASSERT_TRUE(runLink([&] { return BTR70::sharedAudioPosInstance()->isConnected(); }, 10))
          << driver.screenText();
      idle();
      ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
      idle();
    }
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Swipe); }, 10))
        << driver.screenText();
  }
  // A new order from home, or "下一步" on the order screen again: the reader waits for a card.
  void nextRead() {
    if (driver.topScreen()->className() != "RequestOrderViewController") return readyToRead();
    ASSERT_TRUE(driver.tap("下一步").ok);
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Swipe); }, 10))
        << driver.screenText();
  }
  void presentAndPay(SimCardReader::Act act, const std::string& card, const std::string& pin,
                     const std::string& alert, size_t payments) {
    presentAndPayOn(*reader_, act, card, pin, alert, payments,
                    [&] { EXPECT_EQ(reader_->shownAmount(), 1234); });
  }

  std::optional<sim::ReaderFile> file_;
  std::shared_ptr<SimR70Reader> reader_;
};

TEST_F(R70PaymentE2E, SwipeAndChipPaymentsWithThePinOnTheReader) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay(SimCardReader::Act::Swipe, "good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay(SimCardReader::Act::Insert, "good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 2 * 1234);
}

// Nothing is charged for a wrong PIN, a PIN entry cancelled on the reader, no card in 60 s, Cancel
// on the phone, the reader's faults or a link that drops mid-read; the next payment works.
TEST_F(R70PaymentE2E, FailuresChargeNothingAndTheNextPaymentWorks) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay(SimCardReader::Act::Swipe, "good", "654321", "交易失败/卡密码错误", 0));

  struct Case {
    const char* name;
    std::function<void()> act;
    const char* alert;
  } cases[] = {
      {"PIN cancelled on the reader",
       [&] {
         reader_->swipe("good", {});
         ASSERT_TRUE(runLink([&] { return reader_->waitsFor(SimCardReader::Act::Pin); }, 5));
         reader_->cancelPin();
       },
       "提示/已取消"},
      {"no card in 60 s", [&] { driver.advance(61); }, "提示/超时"},
      {"Cancel on the phone", [&] { ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText(); },
       "提示/已取消"},
      {"status 05",
       [&] {
         reader_->setFault(SimR70Reader::Fault::Status05, 0xA3);
         reader_->swipe("good", {});
       },
       "提示/数据获取失败"},
      {"bad check",
       [&] {
         reader_->setFault(SimR70Reader::Fault::BadOuterCheck, 0xA3);
         reader_->swipe("good", {});
       },
       "提示/数据校验错误"},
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
    ASSERT_TRUE(runLink([&] { return reader_->waiting() == SimR70Reader::Waiting::None; }, 3));
  }
  EXPECT_EQ(balance(), before);

  // The link drops while the reader waits for the card.
  ASSERT_NO_FATAL_FAILURE(nextRead());
  ble::Radio::shared()->dropLink("R70-1");
  // The read ends with its message, and the scan screen comes back to connect again.
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 5)) << driver.screenText();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/设备未连接"});
  driver.press("知道了");
  idle();
  ASSERT_TRUE(runLink([&] { return driver.find("R70-1") != nullptr; }, 5)) << driver.screenText();
  EXPECT_FALSE(BTR70::sharedAudioPosInstance()->isConnected());
  ASSERT_TRUE(driver.tap("R70-1").ok) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return BTR70::sharedAudioPosInstance()->isConnected(); }, 10))
      << driver.screenText();
  idle();
  EXPECT_EQ(paymentCount(), 0u);
  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay(SimCardReader::Act::Insert, "good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

// Bluetooth switched off while the reader waits for the card: the read ends with one alert that
// says why (not the adapter's own alert, the lost link's "设备未连接" and the scan's alert on top of
// each other); the scan screen that comes back waits, empty, while Bluetooth is off and fills once
// it is on again; the reader picked there connects and pays once.
TEST_F(R70PaymentE2E, BluetoothOffWhileTheReaderWaitsIsToldOnceAndTheScanFillsWhenItIsOn) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ble::Radio::shared()->setPower(false);
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 5)) << driver.screenText();
  runLink([] { return false; }, 3);  // whatever else the lost link brings has come by now
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/请开启蓝牙开关"});
  driver.press("知道了");
  idle();
  EXPECT_EQ(paymentCount(), 0u);
  ASSERT_TRUE(runLink([&] { return top() == "BTScanViewController"; }, 5)) << driver.screenText();
  runLink([] { return false; }, 5);
  EXPECT_EQ(driver.find("R70-1"), nullptr) << driver.screenText();

  ble::Radio::shared()->setPower(true);
  ASSERT_TRUE(runLink([&] { return driver.find("R70-1") != nullptr; }, 5)) << driver.screenText();
  EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
  ASSERT_TRUE(driver.tap("R70-1").ok) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return BTR70::sharedAudioPosInstance()->isConnected(); }, 10))
      << driver.screenText();
  idle();
  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay(SimCardReader::Act::Swipe, "good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

// The link dropped while a picked reader connects, and Bluetooth switched off right after it (typed
// together): the connect ends with the chooser's one alert; the scan screen closing with the
// radio stacks no "请开启蓝牙开关" over it. Once Bluetooth is on, the reader connects and pays once.
TEST_F(R70PaymentE2E, ALinkDroppedThenBluetoothOffDuringAConnectIsToldOnce) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
  ASSERT_TRUE(driver.tap("下一步").ok);
  idle();
  ASSERT_TRUE(driver.selectRow(0, 0).ok) << driver.screenText();
  idle();
  ASSERT_TRUE(runLink([&] { return driver.find("R70-1") != nullptr; }, 5)) << driver.screenText();
  ASSERT_TRUE(driver.tap("R70-1").ok) << driver.screenText();
  const auto linked = [] {
    for (const auto& p : ble::Radio::shared()->peripherals())
      if (p.name == "R70-1") return p.connections > 0;
    return false;
  };
  ASSERT_TRUE(runLink(linked, 10)) << driver.screenText();
  ble::Radio::shared()->dropLink("R70-1");
  idle();
  ble::Radio::shared()->setPower(false);
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 5)) << driver.screenText();
  runLink([] { return false; }, 3);  // whatever else the two bring has come by now
  ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
  EXPECT_NE(alertTexts().front().find("设备连接失败"), std::string::npos) << driver.screenText();
  EXPECT_FALSE(BTR70::sharedAudioPosInstance()->isConnected());
  ASSERT_TRUE(driver.press("确定").ok) << driver.screenText();
  idle();

  ble::Radio::shared()->setPower(true);
  runLink([] { return false; }, 1);
  EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
  // The chooser is in front again: its row, the reader, and the card read.
  ASSERT_EQ(top(), "SelectPOSViewController") << driver.screenText();
  ASSERT_TRUE(driver.selectRow(0, 0).ok) << driver.screenText();
  idle();
  ASSERT_TRUE(runLink([&] { return driver.find("R70-1") != nullptr; }, 5)) << driver.screenText();
  ASSERT_TRUE(driver.tap("R70-1").ok) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return BTR70::sharedAudioPosInstance()->isConnected(); }, 10))
      << driver.screenText();
  idle();
  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_NO_FATAL_FAILURE(
      presentAndPay(SimCardReader::Act::Swipe, "good", file_->card("good")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

}  // namespace
}  // namespace lumo
