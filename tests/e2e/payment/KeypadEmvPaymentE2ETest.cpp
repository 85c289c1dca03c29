// Card payments with the simulated integrated Bluetooth readers of the sandbox's reader file on
// the radio: the M360 (type 21: the amount confirmed and the PIN typed on its keypad, "000000"
// sent in place of a PIN), chosen in the reader chooser, found on the scan screen and connected.
#include "e2e/payment/PaymentTestSupport.h"
#include "platform/ble/Radio.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/integrated/SimEmvReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimCardReader;
using sim::SimEmvReader;
using Act = SimCardReader::Act;

class KeypadEmvPaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    BTRIVAR::registerAdapter();
    BTM188::registerAdapter();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
  }
  void TearDown() override {
    BTRIVAR::sharedAudioPosInstance()->setListener(nullptr);
    BTM188::sharedAudioPosInstance()->setListener(nullptr);
    PaymentE2E::TearDown();
    reader_.reset();
  }
  void putOnRadio(const std::string& kind, const std::string& name) {
    auto identity = SimEmvReader::identityFor(kind, &*file_);
    ASSERT_TRUE(identity);
    reader_ = std::make_shared<SimEmvReader>(*identity);
    ble::Radio::shared()->add(name, reader_);
    name_ = name;
  }
  // Home → "刷卡收款" → order → chooser → the reader → scan → connect → the read starts.
  void readyToRead(const std::string& row, const std::function<bool()>& connected) {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_TRUE(driver.tap(row).ok) << driver.screenText();
      idle();
      ASSERT_TRUE(runLink([&] { return driver.find(name_) != nullptr; }, 5)) << driver.screenText();
      ASSERT_TRUE(driver.tap(name_).ok) << driver.screenText();
      ASSERT_TRUE(runLink(connected, 20)) << driver.screenText();
      idle();
      ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
      idle();
    }
  }

  std::optional<sim::ReaderFile> file_;
  std::shared_ptr<SimEmvReader> reader_;
  std::string name_;
};

TEST_F(KeypadEmvPaymentE2E, M360ChipCardWithTheAmountAndPinOnTheKeypad) {
  ASSERT_NO_FATAL_FAILURE(putOnRadio("m360", "M360-01"));
  const int64_t before = balance();
  const auto connected = [] { return BTRIVAR::sharedAudioPosInstance()->isConnected(); };
  ASSERT_NO_FATAL_FAILURE(readyToRead("M360/M361蓝牙刷卡器", connected));
  // The amount waits for the user's confirmation on the reader.
  ASSERT_TRUE(runLink([&] { return reader_->screen().find("12.34") != std::string::npos; }, 10))
      << reader_->screen() << "\n" << driver.screenText();
  ASSERT_TRUE(reader_->keypad({"enter"}).ok);
  ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Insert); }, 10)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(
      presentAndPayOn(*reader_, Act::Insert, "chip", file_->card("chip")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

}  // namespace
}  // namespace lumo
