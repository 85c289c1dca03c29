// The Bluetooth reader's credit-based flow control against a simulated transparent-UART module
// on the radio stand-in: which writes reach the module, with or without acknowledgement, as
// credit events come and go.
#include <gtest/gtest.h>

#include "readers/ovrin/OvrinBtTestSupport.h"
#include "readers/ovrin/ReliableBurstData.h"

namespace lumo::ovrin {
namespace {

using namespace bttest;

class Told : public ReliableBurstDataDelegate {
 public:
  void reliableBurstData(ReliableBurstData&, const std::shared_ptr<ble::Characteristic>& c) override {
    told.push_back(c);
  }
  std::vector<std::shared_ptr<ble::Characteristic>> told;
};

class ReliableBurstDataTest : public OvrinModuleTest {
 protected:
  void SetUp() override {
    OvrinModuleTest::SetUp();
    connectModule(static_cast<uint8_t>(ble::kPropertyWrite | ble::kPropertyWriteWithoutResponse));
    write = ch(kTransWrite);
    airPatch = ch(kAirPatch);
    burst = std::make_shared<ReliableBurstData>();
    burst->setDelegate(told);
  }
  void TearDown() override {
    burst.reset();
    OvrinModuleTest::TearDown();
  }
  Bytes event(const std::string& hex) { return bytesOf(hex); }

  std::shared_ptr<ble::Characteristic> write, airPatch;
  std::shared_ptr<ReliableBurstData> burst;
  std::shared_ptr<Told> told = std::make_shared<Told>();
};

// Until the first credit event one acknowledged write may be outstanding. isReliableBurstTransmit
// takes the characteristic whose write was confirmed: on a match it frees the slot, returns true
// and posts the delegate call, which runs in the next settle.
TEST_F(ReliableBurstDataTest, StartModeSendsOneAcknowledgedWriteAtATime) {
  EXPECT_TRUE(burst->canSendReliableBurstTransmit());
  EXPECT_TRUE(burst->canDisconnect());
  EXPECT_EQ(burst->transmitSize(), 20u);
  EXPECT_EQ(ReliableBurstData::version(), "1.0");
  EXPECT_FALSE(burst->isReliableBurstTransmit(write));  // nothing outstanding: nobody told

  Bytes long_(40, 0xAB);
  EXPECT_TRUE(burst->reliableBurstTransmit(long_, write));  // the whole value, not cut at 20
  EXPECT_FALSE(burst->canSendReliableBurstTransmit());
  EXPECT_FALSE(burst->isReliableBurstTransmit(airPatch));  // another characteristic
  settle();
  EXPECT_TRUE(told->told.empty());
  EXPECT_TRUE(burst->isReliableBurstTransmit(write));
  EXPECT_TRUE(burst->canSendReliableBurstTransmit());
  EXPECT_FALSE(burst->isReliableBurstTransmit(write));  // once per write
  settle();
  ASSERT_EQ(told->told.size(), 1u);
  EXPECT_EQ(told->told[0], write);
  EXPECT_EQ(module->take(), std::vector<std::string>{"ack " + platform::crypto::hexEncode(long_)});
}

TEST_F(ReliableBurstDataTest, ARefusedWriteLeavesNothingOutstanding) {
  // The link is dropped first so that the write itself fails. If it still counted as outstanding,
  // no confirmation would come to free the slot, and start mode would stay blocked.
  ble::Radio::shared()->dropLink("OV-B");
  settle();
  EXPECT_FALSE(burst->reliableBurstTransmit({0x01}, write));
  EXPECT_TRUE(burst->canSendReliableBurstTransmit());
}

// An event is status, 24, two bytes of MTU with the high byte first, and the credits. 00F7 is 247,
// less the 3 bytes of the ATT header 244; 0017 is 23, which leaves 20. Credits add up, 5 + 3 = 8,
// while maxCredit keeps the 5 of the first grant.
TEST_F(ReliableBurstDataTest, CreditEvents) {
  const struct {
    const char* name;
    std::vector<std::string> events;
    uint32_t credit, maxCredit, size;
    bool canDisconnect;
  } cases[] = {
      {"first grant", {"0024 00F7 05"}, 5, 5, 244, true},
      {"a second grant adds", {"002400F705", "002400F703"}, 8, 5, 244, true},
      {"a failed status is ignored", {"012400F705"}, ReliableBurstData::kStartMode, 0, 20, true},
      {"another code is ignored", {"002300F705"}, ReliableBurstData::kStartMode, 0, 20, true},
      {"a short event is ignored", {"002400F7"}, ReliableBurstData::kStartMode, 0, 20, true},
      {"only the first five bytes count", {"002400F7050000000000"}, 5, 5, 244, true},
      {"an empty grant enters credit mode with nothing to spend", {"0024001700"}, 0, 0, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new object, because credits pile up and an ignored event has to leave the
    // start values untouched.
    ReliableBurstData fresh;
    for (const auto& e : c.events) {
      fresh.decodeReliableBurstTransmitEvent(event(e));
    }
    EXPECT_EQ(fresh.credit(), c.credit);
    EXPECT_EQ(fresh.maxCredit(), c.maxCredit);
    EXPECT_EQ(fresh.transmitSize(), c.size);
    EXPECT_EQ(fresh.canDisconnect(), c.canDisconnect);
  }
}

TEST_F(ReliableBurstDataTest, CreditModeSpendsOneCreditPerWriteAndNeverGoesBelowZero) {
  burst->decodeReliableBurstTransmitEvent(event("0024001702"));  // MTU 23: 20 bytes a write, 2 credits
  EXPECT_TRUE(burst->reliableBurstTransmit(Bytes(20, 0x11), write));
  EXPECT_EQ(burst->credit(), 1u);
  EXPECT_FALSE(burst->canDisconnect());
  // A value that cannot be paid for in full is refused whole: no first part goes out, and the
  // remaining credit is kept for a shorter value.
  EXPECT_FALSE(burst->reliableBurstTransmit(Bytes(21, 0x22), write));  // needs two writes, one credit left
  EXPECT_EQ(burst->credit(), 1u);
  EXPECT_TRUE(burst->reliableBurstTransmit({0x33}, write));
  EXPECT_EQ(burst->credit(), 0u);
  EXPECT_FALSE(burst->canSendReliableBurstTransmit());
  EXPECT_FALSE(burst->reliableBurstTransmit({0x44}, write));
  EXPECT_EQ(burst->credit(), 0u);
  settle();
  // "cmd" is an unacknowledged write and "ack" an acknowledged one. Neither refused value, the 21
  // bytes or the single 44, left a trace.
  EXPECT_EQ(module->take(), (std::vector<std::string>{"cmd " + std::string(40, '1'), "cmd 33"}));

  burst->decodeReliableBurstTransmitEvent(event("0024001703"));  // credits back: the writer is told
  EXPECT_TRUE(burst->reliableBurstTransmit(Bytes(30, 0x55), write));  // split in 20 + 10
  EXPECT_EQ(burst->credit(), 1u);
  settle();
  // The two grants of this test lead to one delegate call in total, so a writer is not called
  // again for credits it need not wait for.
  ASSERT_EQ(told->told.size(), 1u);
  EXPECT_EQ(module->take(), (std::vector<std::string>{"cmd " + std::string(40, '5'), "cmd " + std::string(20, '5')}));
}

// Without the air-patch characteristic nothing is sent, and the vendor mode still counts as not
// requested. The first call that has it turns notifications on, sends 03 and then the query 24;
// the next call sends the query alone.
TEST_F(ReliableBurstDataTest, EnableSendsVendorModeOnceAndTheQueryEachTime) {
  burst->enableReliableBurstTransmit(manager.found, nullptr);
  settle();
  EXPECT_TRUE(module->take().empty());
  burst->enableReliableBurstTransmit(manager.found, airPatch);
  settle();
  burst->enableReliableBurstTransmit(manager.found, airPatch);
  settle();
  EXPECT_TRUE(burst->vendorMPEnable());
  EXPECT_EQ(module->take(), (std::vector<std::string>{"notify air", "air 03", "air 24", "air 24"}));
}

TEST_F(ReliableBurstDataTest, ADelegateGoneOrAnObjectGoneIsNotCalled) {
  burst->decodeReliableBurstTransmitEvent(event("002400F705"));
  EXPECT_TRUE(burst->reliableBurstTransmit({0x01}, write));
  // The order matters: this grant posts the delegate call, the reset then drops the object, and
  // settle runs what was posted. A posted call that kept the object alive would reach the delegate
  // and fail the test.
  burst->decodeReliableBurstTransmitEvent(event("002400F701"));
  burst.reset();  // the posted call finds nobody
  settle();
  EXPECT_TRUE(told->told.empty());
}

}  // namespace
}  // namespace lumo::ovrin
