// A card payment from "刷卡收款" with the simulated M360 PIN-pad reader (reader type 21) of the
// sandbox's reader file on the radio: chosen in the reader chooser, found on the scan screen, the
// amount confirmed and the PIN typed on the reader's keypad, the card data going out with the
// placeholder PIN "000000" ("FA" for a chip, "FB" for a stripe) and the chip hearing the
// server's answer.
#include "e2e/payment/PaymentTestSupport.h"
#include "platform/ble/Radio.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/integrated/SimEmvReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimEmvReader;
using Act = sim::SimCardReader::Act;

class M360PaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    BTRIVAR::registerAdapter();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    auto identity = SimEmvReader::identityFor("m360", &*file_);
    ASSERT_TRUE(identity);
    reader_ = std::make_shared<SimEmvReader>(*identity);
    ble::Radio::shared()->add("M360-01", reader_);
  }
  void TearDown() override {
    if (auto adapter = BTRIVAR::sharedAudioPosInstance()) adapter->setListener(nullptr);
    PaymentE2E::TearDown();
    reader_.reset();
  }
  bool connected() { return BTRIVAR::sharedAudioPosInstance()->isConnected(); }
  // Home → "刷卡收款" → order → chooser → M360 → scan → connect → amount on the reader.
  void readyToConfirm() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_TRUE(driver.tap("M360/M361蓝牙刷卡器").ok) << driver.screenText();
      idle();
      ASSERT_TRUE(runLink([&] { return driver.find("M360-01") != nullptr; }, 5)) << driver.screenText();
      ASSERT_TRUE(driver.tap("M360-01").ok) << driver.screenText();
      ASSERT_TRUE(runLink([&] { return connected(); }, 20)) << driver.screenText();
      idle();
      ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
      idle();
    }
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Keypad); }, 10)) << driver.screenText();
  }
  // The amount confirmed on the keypad, the card inserted, its PIN typed on the keypad.
  void confirmInsertAndPay(const std::string& card, const std::string& pin, const std::string& alert,
                           size_t payments) {
    ASSERT_TRUE(reader_->keypad({"enter"}).ok) << reader_->screen();
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Insert); }, 10)) << driver.screenText();
    auto inserted = reader_->insert(card, {});
    ASSERT_TRUE(inserted.ok) << inserted.message;
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Pin); }, 10)) << reader_->screen();
    ASSERT_TRUE(reader_->pin(pin).ok);
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr || !driver.alerts().empty(); }, 10))
        << driver.screenText();
    if (driver.find("drawingView")) {
      ASSERT_NO_FATAL_FAILURE(sign());
    }
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
    idle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{alert});
    EXPECT_EQ(paymentCount(), payments);
    ASSERT_TRUE(driver.press("确定").ok);
    idle();
    // The card hears the server's answer.
    ASSERT_TRUE(runLink(
        [&] {
          const auto ids = reader_->receivedCommandIds();
          return std::find(ids.begin(), ids.end(), "8218") != ids.end();
        },
        5));
    // The user takes the card out for the next payment.
    ASSERT_TRUE(reader_->remove().ok);
  }

  std::optional<sim::ReaderFile> file_;
  std::shared_ptr<SimEmvReader> reader_;
};

TEST_F(M360PaymentE2E, ChipCardWithTheAmountAndPinOnTheKeypad) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToConfirm());
  ASSERT_NO_FATAL_FAILURE(confirmInsertAndPay("chip", file_->card("chip")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

// The server decides by the PIN inside the reader's card data (the phone sends only the
// placeholder): a wrong PIN typed on the keypad and a declined card charge nothing, and the card
// still hears the answer.
TEST_F(M360PaymentE2E, WrongPinAndDeclineChargeNothing) {
  const int64_t before = balance();
  struct Case {
    const char* card;
    std::string pin;
    const char* alert;
  } cases[] = {
      {"chip", "654321", "交易失败/卡密码错误"},
      {"chip-decline", file_->card("chip-decline")->pin, "交易失败/交易被拒绝，请联系发卡行"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card + std::string(" ") + c.alert);
    ASSERT_NO_FATAL_FAILURE(readyToConfirm());
    ASSERT_NO_FATAL_FAILURE(confirmInsertAndPay(c.card, c.pin, c.alert, 0));
    EXPECT_EQ(balance(), before);
  }
}

}  // namespace
}  // namespace lumo
