// A card payment with the simulated swipe reader on the virtual headset jack and the sandbox's
// reader file: the reader's own link, its card packet with the tracks encrypted for the
// transaction, the PIN checked by the server against the card.
#include "e2e/payment/PaymentTestSupport.h"

#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"
#include "support/SwipeReaderFixture.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class SwipeReaderPaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
    AudioRIVAR::registerAdapter();
    auto path = sim::ReaderFile::pathFromDeployment(sandbox_->deploymentPath());
    std::string error;
    file_ = path ? sim::ReaderFile::load(*path, &error) : sim::ReaderFile::parse(testing::swipeReaderFileJson(), &error);
    ASSERT_TRUE(file_) << error;
    auto identity = sim::SwipeReaderIdentity::fromEntry(*file_->reader("swipe"), &error);
    ASSERT_TRUE(identity) << error;
    swipeReader_ = std::make_unique<sim::SimSwipeReader>(*identity, file_->cards);
    swipeReader_->plug();
  }
  void TearDown() override {
    if (auto adapter = AudioRIVAR::sharedAudioPosInstance()) adapter->setListener(nullptr);
    swipeReader_.reset();
    PaymentE2E::TearDown();
  }
  // Lets the reader's audio link run until `done`, a tenth of a second at a time.
  bool runLink(const std::function<bool()>& done, double seconds = 5) {
    for (double t = 0; t < seconds; t += 0.1) {
      if (done()) return true;
      driver.advance(0.1);
      idle();
    }
    return done();
  }
  // Home → "刷卡收款" → order → chooser → the swipe reader → "请刷卡".
  void readyToSwipe() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    ASSERT_TRUE(driver.selectRow(1, 0).ok) << driver.screenText();
    ASSERT_TRUE(runLink([&] { return app_->window()->rootViewController()->presentedViewController() == nullptr; }))
        << driver.screenText();
    ASSERT_TRUE(driver.tap("下一步").ok);
    ASSERT_TRUE(runLink([&] { return driver.topScreen()->title() == "请刷卡"; })) << driver.screenText();
    ASSERT_TRUE(swipeReader_->isWaitingForCard());
  }
  void swipe(const std::string& card) {
    ASSERT_EQ(swipeReader_->swipe(card), sim::SimSwipeReader::Outcome::Sent);
    ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
  }

  std::optional<sim::ReaderFile> file_;
  std::unique_ptr<sim::SimSwipeReader> swipeReader_;
};

TEST_F(SwipeReaderPaymentE2E, HomeToResultWithTheReaderOnTheJack) {
  const auto before = sandbox_->store().accounts().balance(testing::kDemoMobile).value_or(sandbox::Balance{});
  ASSERT_NO_FATAL_FAILURE(readyToSwipe());
  ASSERT_NO_FATAL_FAILURE(swipe("good"));
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  const std::string id = orderId();
  EXPECT_EQ(sandbox_->store().payments().paymentCount(id), 1u);
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->hasClear());
  (void)before;
}

}  // namespace
}  // namespace lumo
