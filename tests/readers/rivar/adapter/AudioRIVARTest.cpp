// The swipe reader adapter: what the reader manager receives for each controller report.
#include <gtest/gtest.h>

#include "foundation/records/ModelRQOrder.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "readers/adapter/ReaderAdapters.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"
#include "support/LumoTest.h"
#include "support/SwipeReaderFixture.h"

namespace lumo {
namespace {

using platform::Value;
using Reports = std::vector<std::string>;

// Each test starts a request on the adapter and then calls the controller's callbacks on it by
// hand, so no swipe has to be simulated. What the listener recorded is compared as text: the kind
// of report, then the reader type 4 or 0 for a failure, then the payload. A state report always
// carries the 4, followed by 1 for waiting or 2 for ended.
class AudioRIVARTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    jack.setPlugged(true);
    adapter = AudioRIVAR::sharedAudioPosInstance();
    adapter->setListener(listener);
    auto order = ModelRQOrder::shareModelOrder();
    // The card-data test looks for these values in the bytes sent: "2015" becomes its character
    // codes 32 30 31 35, and 000123 follows unchanged.
    order->setOrderId("2015");
    order->transLogo = "000123";
  }
  void TearDown() override {
    // The adapter is a shared instance, so it must let go of this test's listener; clearing it
    // also removes the adapter as the controller's delegate.
    adapter->setListener(nullptr);
    jack.setPlugged(false);
    LumoTest::TearDown();
  }
  // Reports of the manager's listener once the controller's own queued reports have run.
  Reports reports() {
    platform::Clock::runUntilIdle();
    // Taking the reports also empties the list, so each check sees only what arrived since the
    // last one.
    return listener->take();
  }

  platform::VirtualHeadsetJack jack;
  std::shared_ptr<testing::RecordingListener> listener = std::make_shared<testing::RecordingListener>();
  std::shared_ptr<AudioRIVAR> adapter;
};

TEST_F(AudioRIVARTest, SerialNumber) {
  // The first serial has 20 characters and is reported without its leading ffff, leaving 16. The
  // second is one character short and counts as a failure.
  const std::pair<std::string, std::string> cases[] = {
      {"ffff9876543210e00000", "ksn 4 9876543210e00000"},
      {"ffff9876543210e0000", "ksn 0 获取失败"},
  };
  for (const auto& [ksn, report] : cases) {
    adapter->stopSwipe();
    adapter->getKsn();
    adapter->onGetKsnCompleted(ksn);
    EXPECT_EQ(reports(), Reports{report});
  }
  // Every failure of a serial request is the serial failure.
  for (auto fail : {+[](AudioRIVAR& a) { a.onError(-3, "ERROR_FAIL_TO_GET_KSN"); },
                    +[](AudioRIVAR& a) { a.onDecodeError(2); }, +[](AudioRIVAR& a) { a.onTimeout(); },
                    +[](AudioRIVAR& a) { a.onNoDeviceDetected(); }}) {
    // Stopping first keeps a request left from the previous round out of this one.
    adapter->stopSwipe();
    adapter->getKsn();
    fail(*adapter);
    EXPECT_EQ(reports(), Reports{"ksn 0 获取失败"});
  }
}

TEST_F(AudioRIVARTest, CardNumber) {
  // The limit lies between eight and nine digits: 62226001 is refused, 622260011 is accepted.
  const std::pair<std::string, std::string> cases[] = {
      {"62226001", "cardNo 0 卡号数据错误，请重试"},
      {"622260011", "cardNo 4 622260011"},
      {"", "cardNo 0 卡号数据错误，请重试"},
  };
  for (const auto& [pan, report] : cases) {
    adapter->stopSwipe();
    adapter->getCardNo();
    EXPECT_TRUE(adapter->isGetCardNo());
    // The empty case leaves the maskedPAN key out altogether, rather than sending an empty value.
    adapter->onDecodeCompleted(pan.empty() ? Value::dict() : Value::dict({{"maskedPAN", pan}}));
    EXPECT_EQ(reports(), Reports{report});
  }
}

TEST_F(AudioRIVARTest, CardDataAndItsFailures) {
  adapter->getCardData();
  // The order id in the reader encoding and the serial, behind the two zero bytes.
  EXPECT_NE(rivar::GA_GenericAudioController::sharedController().getDebugHexString_SendByte().find(
                "(000032303135000123)"),
            std::string::npos);
  adapter->onWaitingForCardSwipe();
  adapter->onDecodeCompleted(Value::dict({{"finalMessage", "0102"}}));
  EXPECT_EQ(reports(), (Reports{"state 4 1 请刷卡", "cardData 4 FF0102"}));
  EXPECT_FALSE(listener->lastPassword);
  // A card-number read asked while the card-data swipe waits is refused; the swipe stays a card-data read.
  adapter->getCardData();
  adapter->getCardNo();
  EXPECT_FALSE(adapter->isGetCardNo());
  // Both values are supplied, so the report shows which kind of read is running: card data wins
  // over the number.
  adapter->onDecodeCompleted(Value::dict({{"finalMessage", "0102"}, {"maskedPAN", "622260011"}}));
  EXPECT_EQ(reports(), Reports{"cardData 4 FF0102"});

  // Every failure of a card-data read arrives as state 2, told apart only by its text. Different
  // causes may share one, as error -16 and the time-out do.
  const std::pair<std::function<void(AudioRIVAR&)>, std::string> failures[] = {
      {[](AudioRIVAR& a) {
         // There is no finalMessage here, so the swipe completes without card data and ends as a
         // failure.
         a.onDecodeCompleted(Value::dict({{"formatID", "60"}}));
       },
       "磁道解析出错"},
      {[](AudioRIVAR& a) { a.onDecodeError(0); }, "刷卡失败"},
      {[](AudioRIVAR& a) { a.onDecodeError(1); }, "CRC校验出错"},
      {[](AudioRIVAR& a) { a.onDecodeError(2); }, "指令出错"},
      {[](AudioRIVAR& a) { a.onDecodeError(4); }, "磁道解析出错"},
      {[](AudioRIVAR& a) { a.onDecodeError(9); }, "数据解析出错"},
      {[](AudioRIVAR& a) { a.onError(-16, "ERROR_AUDIO_RECORDING_PERMISSION_DENIED"); }, "超时，请重试"},
      {[](AudioRIVAR& a) { a.onTimeout(); }, "超时，请重试"},
      {[](AudioRIVAR& a) { a.onInterrupted(); }, "中断，已取消"},
      {[](AudioRIVAR& a) { a.onNoDeviceDetected(); }, "未检测到设备插入"},
      {[](AudioRIVAR& a) { a.onDeviceUnplugged(); }, "中断，已取消"},
  };
  for (const auto& [report, text] : failures) {
    SCOPED_TRACE(text);
    // No stop is needed between rounds, because the failure just reported has already ended the
    // read.
    adapter->getCardData();
    report(*adapter);
    // The read ends once: later reports of it are not passed on.
    adapter->onDecodeCompleted(Value::dict({{"finalMessage", "0102"}}));
    adapter->onTimeout();
    EXPECT_EQ(reports(), Reports{"state 4 2 " + text});
  }
  // Without an order there is nothing to read for.
  ModelRQOrder::shareModelOrder()->setOrderId(std::nullopt);
  adapter->getCardData();
  // The read ends at once with the time-out text, without any callback from the controller.
  EXPECT_EQ(reports(), Reports{"state 4 2 超时，请重试"});
}

TEST_F(AudioRIVARTest, ListenerAndRegistration) {
  auto& controller = rivar::DUriredIzavorudez::sharedController();
  // The delegate follows the listener: it is set while a listener is attached and null otherwise.
  EXPECT_EQ(controller.delegate(), adapter.get());
  adapter->setListener(nullptr);
  EXPECT_EQ(controller.delegate(), nullptr);
  adapter->setListener(listener);
  EXPECT_EQ(controller.delegate(), adapter.get());

  // The registry is emptied first, so that finding type 4 afterwards can only come from
  // registerAdapter.
  ReaderAdapters::reset();
  EXPECT_FALSE(ReaderAdapters::hasAdapter(4));
  AudioRIVAR::registerAdapter();
  EXPECT_EQ(ReaderAdapters::adapterFor(4), adapter);
  EXPECT_EQ(adapter->currentPosType(), 4);
  // The registry outlives the test, so the entry is removed again.
  ReaderAdapters::reset();
}

}  // namespace
}  // namespace lumo
