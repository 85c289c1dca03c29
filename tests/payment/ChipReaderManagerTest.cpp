// The reader manager with the audio IC reader adapter (type 6) on a facade of a test's own
// integrated controller: detection by the reader serial, a stripe card with the PIN typed on the
// manager's PIN screen, a chip card with the PIN typed on the adapter's, the host's answer going
// back to the card, and Cancel leaving later reader reports unheard.
#include <gtest/gtest.h>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/PaymentScreens.h"
#include "payment/RQPOSManager.h"
#include "platform/ui/UI.h"
#include "readers/adapter/ReaderAdapters.h"
#include "readers/rivar/adapter/AudioRIVARIC.h"
#include "readers/rivar/facade/ZedAveriController.h"
#include "readers/rivar/integrated/EmvTestSupport.h"
#include "support/AppTest.h"
#include "tests/payment/ReaderManagerFixture.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using Results = std::vector<std::string>;

// Plays the reader's part by calling the adapter's callbacks directly, then checks both ends: the
// command ids recorded on the link and the results the manager hands to the payment. SetUp builds
// link, controller, facade and adapter on top of each other and takes the manager through
// detection, so a test starts with the reader known and nothing recorded. Reports and taps queue
// work, so the driver has to run until idle before an expectation reads its outcome. Between two
// commands a test calls idle(), which stands in for the reader's answer.
class ChipReaderManagerTest : public testing::ReaderManagerFixture {
 protected:
  void SetUp() override {
    ReaderManagerFixture::SetUp();
    auto order = ModelRQOrder::shareModelOrder();
    order->transLogo = "000123";
    order->realAmount = 1234;
    controller = std::make_unique<rivar::EmvDeviceController>(link);
    controller->objCmdTempData().deviceProductDict[rivar::kKey_deviceProductDict_deviceProductID] = "05";
    controller->objCmdTempData()
        .deviceProductDict[rivar::kKey_deviceProductDict_FirmwareMaxReceiveBlockSize] = 256;
    facadeOfTest = std::make_unique<rivar::ZedAveriController>(*controller);
    AudioRIVARIC::useFacade(facadeOfTest.get());
    ReaderAdapters::registerShared<AudioRIVARIC>();
    route->plug();
    int got = -1;
    // The callback holds a reference to the local got, so detection has to finish before SetUp
    // returns; the serial reported below is what completes it.
    manager()->startDetect(AudioRIVARIC::kPosType, [&](int d) { got = d; });
    driver.runUntilIdle();
    adapter = AudioRIVARIC::sharedAudioPosInstance();
    adapter->onReturnKsn(Value::dict({{"emvKsn", "FFFF9876543210E00001"}}));
    driver.runUntilIdle();
    EXPECT_EQ(got, AudioRIVARIC::kPosType);
    // Drops what detection sent, so the first sentIds() of a test sees that test's commands only.
    idle();
  }
  void TearDown() override {
    // Teardown runs against the order of SetUp: the adapter lets go of its listener and the facade
    // is unhooked before the facade and then the controller it was built on are destroyed.
    adapter->setListener(nullptr);
    adapter.reset();
    ReaderAdapters::reset();
    AudioRIVARIC::useFacade(nullptr);
    facadeOfTest.reset();
    controller.reset();
    ReaderManagerFixture::TearDown();
  }
  std::shared_ptr<RQPOSManager> manager() { return RQPOSManager::sharedRQPOSManager(); }
  // The controller is free again (as after the reader's answer); what it sent is forgotten.
  void idle() {
    // Pending work runs first, so that a command still queued is sent now and forgotten below
    // instead of turning up in the next sentIds().
    driver.runUntilIdle();
    controller->updateControllerState(rivar::EmvDeviceState_Idle);
    link.take();
    link.records.clear();
  }
  // Reduces each recorded string to its first four characters, the command id, and skips RSP and
  // ACK entries. Reading empties the record, so a second call returns only what was sent in
  // between.
  std::vector<std::string> sentIds() {
    driver.runUntilIdle();
    std::vector<std::string> ids;
    for (const std::string& s : link.take())
      if (s.rfind("RSP", 0) != 0 && s.rfind("ACK", 0) != 0) ids.push_back(s.substr(0, 4));
    link.records.clear();
    return ids;
  }
  // Flattens a result into one comparable string: data "FFab01" with PIN "123456" becomes
  // "ok:FFab01:123456", and a missing PIN shows as "-".
  POSBaseManager::CardDataCallback onData() {
    return [this](const std::string& d, const std::optional<std::string>& pin, bool ok) {
      results.push_back(ok ? "ok:" + d + ":" + pin.value_or("-") : "fail:" + d);
    };
  }
  POSBaseManager::StatesCallback onState() {
    return [this](const std::string& m, int s) { states.push_back(std::to_string(s) + " " + m); };
  }
  void typePinOnThePhone(const std::string& pin) {
    ASSERT_NE(window->rootViewController()->presentedViewController(), nullptr);
    ASSERT_TRUE(driver.type("psdTextField", pin));
    ASSERT_TRUE(driver.tap("完成"));
  }

  testing::RecordingEmvLink link;
  std::unique_ptr<rivar::EmvDeviceController> controller;
  std::unique_ptr<rivar::ZedAveriController> facadeOfTest;
  std::shared_ptr<AudioRIVARIC> adapter;
  Results results;
  std::vector<std::string> states;
};

TEST_F(ChipReaderManagerTest, StripeCardWithThePinOnThePhone) {
  manager()->getCardData(onState(), onData());
  EXPECT_EQ(sentIds(), std::vector<std::string>{"8100"});
  adapter->onWaitingForCard();
  adapter->onReturnCheckCardResult(4, Value::dict({{"finalMessage", "ab01"}}));
  driver.runUntilIdle();
  typePinOnThePhone("123456");
  // The card's "ab01" arrives behind the prefix FF. Comparing the whole list also proves that the
  // payment heard a single result.
  EXPECT_EQ(results, Results{"ok:FFab01:123456"});
  EXPECT_EQ(states, std::vector<std::string>{"1 请刷卡"});
}

TEST_F(ChipReaderManagerTest, ChipCardWithThePinOnTheAdaptersScreenAndTheAnswerToTheCard) {
  manager()->getCardData(onState(), onData());
  idle();
  adapter->onReturnCheckCardResult(1, Value::dict());
  EXPECT_EQ(sentIds(), std::vector<std::string>{"8200"});
  idle();
  adapter->onRequestPinEntry();
  driver.runUntilIdle();
  typePinOnThePhone("654321");
  EXPECT_EQ(sentIds(), std::vector<std::string>{"8214"});
  adapter->onRequestOnlineProcess("7004CB0211AA");
  driver.runUntilIdle();
  // In 7004CB0211AA the length 04 spans CB0211AA, and 02 spans 11AA; only that inner value is
  // handed on, behind the prefix FC.
  EXPECT_EQ(results, Results{"ok:FC11AA:654321"});
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
  // The reader's own ending while the user signs does not end the payment; the decline reaches
  // the card.
  adapter->onReturnTransactionResult(1, Value::dict());
  driver.runUntilIdle();
  EXPECT_EQ(results.size(), 1u);
  idle();
  manager()->posPaySucceed(false, "");
  EXPECT_EQ(sentIds(), std::vector<std::string>{"8218"});
}

TEST_F(ChipReaderManagerTest, CancelLeavesTheReadersLaterReportsUnheard) {
  manager()->getCardData(onState(), onData());
  idle();
  adapter->onReturnCheckCardResult(1, Value::dict());
  idle();
  adapter->onRequestPinEntry();
  driver.runUntilIdle();
  manager()->cancelSwipeAction();
  driver.runUntilIdle();
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
  EXPECT_FALSE(adapter->pinScreen());
  // Counted after the cancel, so a result reported by the cancel itself is allowed; only the two
  // reports that follow must add nothing.
  const size_t heard = results.size();
  adapter->onRequestOnlineProcess("CB0211AA");
  adapter->onReturnTransactionResult(1, Value::dict());
  driver.runUntilIdle();
  EXPECT_EQ(results.size(), heard);
}

}  // namespace
}  // namespace lumo
