// A card payment from "刷卡收款" with the simulated audio IC reader (reader type 6) of the
// sandbox's reader file on the virtual headset jack: a chip card, the PIN typed on the phone's
// PIN screen during the transaction, the server's answer going back to the card; a decline
// charges nothing.
#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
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
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Insert); }, 10)) << driver.screenText();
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

  std::optional<sim::ReaderFile> file_;
  std::unique_ptr<SimEmvReader> reader_;
};

TEST_F(IcReaderPaymentE2E, ChipCardWithThePinOnThePhone) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToInsert());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

TEST_F(IcReaderPaymentE2E, DeclinedChipCardChargesNothing) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToInsert());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip-decline", "交易失败/交易被拒绝，请联系发卡行", 0));
  EXPECT_EQ(balance(), before);
}

}  // namespace
}  // namespace lumo
