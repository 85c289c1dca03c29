// The R70 engine against the simulated R70 on the radio and the virtual clock: connects that end
// within their time-out at every stage, link preparation and its key check, swipe and chip transactions with
// the PIN on the reader, cancels, time-outs, the reader's faults and the one-operation guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "readers/r70/CardData.h"
#include "readers/r70/R70TestSupport.h"
#include "readers/r70/RQEMV.h"
#include "sim/readers/r70/SimR70Reader.h"
#include "support/CallLog.h"
#include "support/LumoTest.h"

namespace lumo::r70 {
namespace {

namespace ble = platform::ble;
using lumo::testing::CallLog;
using platform::Clock;
using sim::SimCardReader;
using sim::SimR70Reader;
using testing::fromHex;

const char* const kTmk = "00112233445566778899AABBCCDDEEFF";

class Reports : public RQEMVDelegate, public CallLog {
 public:
  void onRQEMVReturnDeviceInfo(const platform::Value& info) override {
    add("info " + info.getString("psamNo"));
  }
  void onRQCardNumber(const std::string& cardNo) override { add("card number " + cardNo); }
  void onRQEMVICData(const platform::Value& data) override {
    last = data;
    add("chip " + data.getString("pan"));
  }
  void onRQEMVTrackData(const platform::Value& data) override {
    last = data;
    add("track " + data.getString("pan"));
  }
  void onRQEMVWaitingForCard() override { add("waiting"); }
  void onRQEMVPOSCancel(bool) override { add("cancelled"); }
  void onRQEMVDeviceNotConnect() override { add("not connected"); }
  void onRQEMVError_errorMessage(int code, const std::string& message) override {
    add("error " + std::to_string(code) + " " + message);
  }
  void onRQEMVBTFindNewPeripheral_advertisementData_RSSI(const PeripheralRef& p, const platform::Value&,
                                                         int) override {
    found = p;
  }
  void onRQEMVBTConnected(const PeripheralRef&) override { add("connected"); }
  void onRQEMVBTDisconnected() override { add("disconnected"); }
  void onRQEMVBTConnectTimeout() override { add("connect time-out"); }
  platform::Value last;
  PeripheralRef found;
};

// Somebody at the reader: each act is done as soon as the reader waits for it.
struct Act {
  SimCardReader::Act act;
  std::string arg;
};

class R70EngineTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    Crypto::resetWorkKey();
    std::vector<sim::TestCard> cards(1);
    cards[0].id = "good";
    cards[0].pan = "6222600110012345678";
    cards[0].expiry = "3012";
    cards[0].serviceCode = "101";
    cards[0].pin = "123456";
    reader = std::make_shared<SimR70Reader>(
        sim::R70ReaderIdentity{"r70", "12345678", "8000000000000001", fromHex(kTmk)}, cards);
    ble::Radio::shared()->add("R70-1", reader);
    engine = RQEMVEx::sharedRQEMV();
    engine->setDelegate(&reports);
    settle();
  }
  void TearDown() override {
    if (personTimer) personTimer->invalidate();
    engine->setDelegate(nullptr);
    engine.reset();
    reader.reset();
    LumoTest::TearDown();
  }
  static void settle(double s = 0.5) { Clock::advance(platform::seconds(s)); }

  void connect(bool expectPrepared = true) {
    engine->scanBTDevice(60);
    settle();
    engine->stopScanBT();
    ASSERT_TRUE(reports.found);
    engine->connectBT_connectTimeout(reports.found, 15);
    for (int i = 0; i < 20 && reports.take().empty(); ++i) settle();
    if (expectPrepared) {
      ASSERT_TRUE(engine->hasMasterKey());
    }
    reports.take();
  }

  // Starts somebody at the reader, checking every 100 ms.
  void person(std::vector<Act> acts) {
    script = std::move(acts);
    personTimer =
        platform::RunLoop::main().scheduleTimer(platform::millis(100), true, [this](platform::Timer&) {
          if (script.empty() || !reader->waitsFor(script.front().act)) return;
          Act a = script.front();
          script.erase(script.begin());
          switch (a.act) {
            case SimCardReader::Act::Swipe:
              reader->swipe(a.arg, {});
              break;
            case SimCardReader::Act::Insert:
              reader->insert(a.arg, {});
              break;
            case SimCardReader::Act::Pin:
              if (a.arg == "--cancel")
                reader->cancelPin();
              else
                reader->pin(a.arg);
              break;
            default:
              break;
          }
        });
  }

  void pay(int cash = 12345, int type = 0) {
    engine->startPOS_transLogo_cash_transactType("2026", "000123", cash, type);
  }

  bool readerGot(const std::string& hexBody) {
    for (const auto& c : reader->receivedCommands())
      if (testing::hex(c).rfind(hexBody, 0) == 0) return true;
    return false;
  }

  std::shared_ptr<SimR70Reader> reader;
  std::shared_ptr<RQEMVEx> engine;
  Reports reports;
  std::vector<Act> script;
  platform::TimerRef personTimer;
};

TEST_F(R70EngineTest, PreparesTheLinkOnce) {
  engine->scanBTDevice(60);
  settle();
  engine->connectBT_connectTimeout(reports.found, 15);
  settle(3);
  EXPECT_EQ(reports.take(), (CallLog::Calls{"connected"}));
  EXPECT_EQ(engine->terminalId(), "12345678");
  EXPECT_EQ(engine->psamId(), "8000000000000001");
  EXPECT_TRUE(readerGot("A03733393037333930"));  // the link key as the work key
  engine->getDeviceInfo();
  settle(3);
  EXPECT_EQ(reports.take(), (CallLog::Calls{"info 8000000000000001"}));
}

TEST_F(R70EngineTest, AKeyThatFailsItsCheckFailsThePreparation) {
  for (auto fault : {SimR70Reader::Fault::KeyWrongCheck, SimR70Reader::Fault::KeyWithoutBar}) {
    SCOPED_TRACE(static_cast<int>(fault));
    reader->setFault(fault);
    connect(false);
    EXPECT_FALSE(engine->hasMasterKey());
    settle(3);
    // The reader is not kept: its link is withdrawn, and no card is read without a checked key.
    EXPECT_FALSE(engine->isBTConnected());
    pay();
    settle();
    EXPECT_EQ(reports.take(), (CallLog::Calls{"error 14 蓝牙未连接或连接已断开"}));
    EXPECT_FALSE(readerGot("A301"));
    // The next connect prepares the link afresh.
    reader->setFault(SimR70Reader::Fault::None);
    connect();
    engine->getDeviceInfo();
    settle(3);
    EXPECT_EQ(reports.take(), (CallLog::Calls{"info 8000000000000001"}));
    EXPECT_TRUE(engine->hasMasterKey());
    engine->disconnectBT();
    settle();
    reports.take();
  }
}

TEST_F(R70EngineTest, SwipePayment) {
  connect();
  person({{SimCardReader::Act::Swipe, "good"}, {SimCardReader::Act::Pin, "123456"}});
  pay(12345);
  auto calls = reports.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "waiting");
  EXPECT_EQ(calls.back(), "track 6222600110012345678");
  EXPECT_EQ(reader->shownAmount(), 12345);
  const std::string block = reports.last.getString("encTrack");
  EXPECT_EQ(reports.last.getString("expireDate"), "3012");
  EXPECT_EQ(reports.last.getString("psamNo"), "8000000000000001");
  // 00, 18, track 3 of 104 characters, random, identity and card number lengths, tracks.
  ASSERT_GT(block.size(), 16u + 160);
  EXPECT_EQ(block.substr(4, 12), "001838040c13");
  const std::string trackRandom = block.substr(16 + 160, 8);
  Bytes key = CreateDiscreteFactor(trackRandom, "000123", fromHex(kTmk));
  std::string tracks = testing::hex(*platform::crypto::tdesEcbDecrypt(key, fromHex(block.substr(16, 160))));
  EXPECT_EQ(tracks.substr(0, 27), "6222600110012345678D3012101");
  // The PIN block under the PIN key.
  size_t pinAt = 16 + 160 + 8 + 8 + 16 + 38;
  EXPECT_EQ(block.substr(pinAt, 2), "0c");
  std::string pinRandom = block.substr(pinAt + 2 + 16, 8);
  Bytes pinKey = CreateDiscreteFactor(pinRandom, "000123", fromHex(kTmk));
  Bytes plain = *platform::crypto::tdesEcbDecrypt(pinKey, fromHex(block.substr(pinAt + 2, 16)));
  Bytes pan = fromHex("0000011001234567");
  for (size_t i = 0; i < 8; ++i) plain[i] ^= pan[i];
  EXPECT_EQ(testing::hex(plain), "06123456FFFFFFFF");
}

TEST_F(R70EngineTest, ChipPaymentAndBalanceEnquiry) {
  connect();
  person({{SimCardReader::Act::Insert, "good"}, {SimCardReader::Act::Pin, "123456"}});
  pay(5000);
  auto calls = reports.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "chip 6222600110012345678");
  EXPECT_EQ(reports.last.getString("expireDate"), "3012");
  EXPECT_TRUE(readerGot("D206313233343536"));  // the PIN for the chip kernel
  EXPECT_TRUE(readerGot("D10435303030"));      // the amount
  EXPECT_TRUE(readerGot("C306303030313233"));  // the serial
  const std::string block = reports.last.getString("encIC");
  EXPECT_EQ(std::stoul(block.substr(0, 4), nullptr, 16) * 2, block.size() - 4);
  EXPECT_EQ(block.substr(8, 6), "04040c");

  // A balance enquiry asks for the PIN alone.
  person({{SimCardReader::Act::Swipe, "good"}, {SimCardReader::Act::Pin, "123456"}});
  pay(0, 1);
  EXPECT_EQ(reports.take().back(), "track 6222600110012345678");
  EXPECT_TRUE(readerGot("AC0106"));
}

TEST_F(R70EngineTest, CancelsAndTimeOuts) {
  connect();
  // On the reader.
  person({{SimCardReader::Act::Swipe, "good"}, {SimCardReader::Act::Pin, "--cancel"}});
  pay();
  EXPECT_EQ(reports.take(), (CallLog::Calls{"waiting", "cancelled"}));
  // No card within 60 s.
  pay();
  EXPECT_EQ(reports.take().back(), "error 5 操作：启动刷卡 - 失败原因：等待超时");
  EXPECT_EQ(reader->waiting(), SimR70Reader::Waiting::None);
  // No PIN within the time-out: the reader's entry is stopped.
  person({{SimCardReader::Act::Swipe, "good"}});
  pay();
  EXPECT_EQ(reports.take().back(), "error 5 操作：获取密码 - 失败原因：等待超时");
  EXPECT_TRUE(readerGot("B100"));
  EXPECT_EQ(reader->waiting(), SimR70Reader::Waiting::None);
  // By the application while the reader waits: no report at all, and the next payment works.
  platform::RunLoop::main().postDelayed(platform::seconds(2), [this] { engine->cancelWaitForCard(); });
  pay();
  EXPECT_EQ(reports.take(), (CallLog::Calls{"waiting", "waiting"}));
  // Cancelled while the reader's acknowledgement is still being read: the wait ends at once.
  auto cancelTimer =
      platform::RunLoop::main().scheduleTimer(platform::millis(20), true, [this](platform::Timer& t) {
        if (!reader->waitsFor(SimCardReader::Act::Swipe)) return;
        engine->cancelWaitForCard();
        t.invalidate();
      });
  auto start = Clock::now();
  pay();
  EXPECT_LT(Clock::now() - start, platform::seconds(5));
  person({{SimCardReader::Act::Swipe, "good"}, {SimCardReader::Act::Pin, "123456"}});
  reports.take();
  pay();
  EXPECT_EQ(reports.take().back(), "track 6222600110012345678");
}

TEST_F(R70EngineTest, ReaderFaultsEndTheOperation) {
  connect();
  struct Case {
    SimR70Reader::Fault fault;
    const char* report;
  } cases[] = {
      {SimR70Reader::Fault::Silent, "error 5 操作：启动刷卡 - 失败原因：等待超时"},
      {SimR70Reader::Fault::Status05, "error 13 操作：启动刷卡 - 失败原因：指令执行失败"},
      {SimR70Reader::Fault::BadOuterCheck, "error 12 操作：启动刷卡 - 失败原因：数据校验有误"},
      {SimR70Reader::Fault::BadInnerCheck, "error 12 操作：启动刷卡 - 失败原因：数据校验有误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    reader->setFault(c.fault, 0xA3);
    pay();
    EXPECT_EQ(reports.take().back(), c.report);
    settle(2);
  }
  // A dropped notification leaves the reply short: it is awaited, never handed on.
  ble::SimFaults drop;
  drop.dropNotifications = 1;
  ble::Radio::shared()->setFaults("R70-1", drop);
  pay();
  EXPECT_EQ(reports.take().back(), "error 5 操作：启动刷卡 - 失败原因：等待超时");
  // The next payment works.
  person({{SimCardReader::Act::Swipe, "good"}, {SimCardReader::Act::Pin, "123456"}});
  pay();
  EXPECT_EQ(reports.take().back(), "track 6222600110012345678");
}

TEST_F(R70EngineTest, LinkLossAndTheOneOperationGuard) {
  pay();
  EXPECT_EQ(reports.take(), (CallLog::Calls{"error 14 蓝牙未连接或连接已断开"}));
  connect();
  platform::RunLoop::main().postDelayed(platform::seconds(1), [this] { pay(); });
  platform::RunLoop::main().postDelayed(platform::seconds(2), [this] { engine->cancelWaitForCard(); });
  pay();
  auto calls = reports.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[1], "error 1 上一操作未完成");
  // The link drops in the middle of the PIN reply.
  person({{SimCardReader::Act::Swipe, "good"}, {SimCardReader::Act::Pin, "123456"}});
  reader->setFault(SimR70Reader::Fault::DropLinkMidReply, 0xB1);
  pay();
  settle();
  calls = reports.take();
  EXPECT_NE(
      std::find(calls.begin(), calls.end(), "error 14 操作：获取密码 - 失败原因：蓝牙未连接或连接已断开"),
      calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "disconnected"), calls.end());
}

// A connect ends with exactly one report within its time-out, at whichever stage the radio or the
// reader stops answering, and nothing of it is reported afterwards (the preparation's own reads
// wait far longer than the connect).
TEST_F(R70EngineTest, AConnectEndsWithinItsTimeOutAtEveryStage) {
  auto radio = ble::Radio::shared();
  struct Case {
    const char* stage;
    std::function<void()> hold;
    CallLog::Calls reports;  // in any order
    double endsAfter;        // seconds after the connect
    const char* mayAlsoCome = "";
  } cases[] = {
      {"the radio never connects", [&] { radio->setInRange("R70-1", false); }, {"connect time-out"}, 15},
      {"service discovery never answers",
       [&] { radio->setFaults("R70-1", {.stallDiscovery = true}); },
       {"connect time-out"},
       15},
      {"the reader never answers the preparation",
       [&] { reader->setSilent(true); },
       {"connect time-out"},
       15},
      // The link's loss ends the connect, never its time-out; the preparation it cut short is
      // reported when it ends before the loss is.
      {"the link drops during the preparation",
       [&] {
         reader->setSilent(true);
         platform::RunLoop::main().postDelayed(platform::seconds(2), [&] { radio->dropLink("R70-1"); });
       },
       {"disconnected"},
       2,
       "not connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    engine->scanBTDevice(60);
    settle();
    engine->stopScanBT();
    ASSERT_TRUE(reports.found);
    c.hold();
    const auto start = Clock::now();
    engine->connectBT_connectTimeout(reports.found, 15);
    CallLog::Calls calls;
    while (calls.empty() && Clock::now() - start < platform::seconds(20)) {
      Clock::advance(platform::millis(50));
      calls = reports.take();
    }
    const double after = platform::toSeconds(Clock::now() - start);
    EXPECT_GE(after, c.endsAfter);
    EXPECT_LE(after, c.endsAfter + 0.2);
    // Nothing more, however late the radio's and the reader's own time-outs come.
    Clock::advance(platform::seconds(150));
    for (auto& more : reports.take()) calls.push_back(more);
    if (auto it = std::find(calls.begin(), calls.end(), c.mayAlsoCome); it != calls.end()) calls.erase(it);
    std::sort(calls.begin(), calls.end());
    CallLog::Calls expected = c.reports;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    radio->setInRange("R70-1", true);
    radio->setFaults("R70-1", {});
    reader->setSilent(false);
    engine->disconnectBT();
    settle(2);
    reports.take();
  }
  // A connect after them all is prepared, and its time-out never comes.
  connect();
  EXPECT_TRUE(engine->isBTConnected());
  Clock::advance(platform::seconds(20));
  EXPECT_EQ(reports.take(), CallLog::Calls{});
}

}  // namespace
}  // namespace lumo::r70
