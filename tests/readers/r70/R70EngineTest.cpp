// The R70 engine against the simulated R70 on the radio and the virtual clock: connects that end
// within their time-out at every stage, link preparation and its key check, swipe and chip transactions with
// the PIN on the reader, cancels, time-outs, the reader's faults and the one-operation guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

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
  void onRQEMVError(int code, const std::string& message) override {
    add("error " + std::to_string(code) + " " + message);
  }
  void onRQEMVBTFindNewPeripheral(const PeripheralRef& p, const platform::Value&,
                                                         int) override {
    found = p;
    byName[p->name()] = p;
  }
  void onRQEMVBTConnected(const PeripheralRef&) override { add("connected"); }
  void onRQEMVBTDisconnected() override { add("disconnected"); }
  void onRQEMVBTConnectTimeout() override { add("connect time-out"); }
  platform::Value last;
  PeripheralRef found;
  std::map<std::string, PeripheralRef> byName;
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
    cards.push_back(cards[0]);
    cards[1].id = "short";
    cards[1].pan = "622260011001234";  // 15 digits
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
    engine->connectBT(reports.found, 15);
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
    engine->startPOS("2026", "000123", cash, type);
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
  engine->connectBT(reports.found, 15);
  settle(3);
  EXPECT_EQ(reports.take(), (CallLog::Calls{"connected"}));
  EXPECT_EQ(engine->terminalId(), "12345678");
  EXPECT_EQ(engine->psamId(), "8000000000000001");
  EXPECT_TRUE(readerGot("A03733393037333930"));  // the link key as the work key
  engine->getDeviceInfo();
  settle(3);
  EXPECT_EQ(reports.take(), (CallLog::Calls{"info 8000000000000001"}));
}

// The key check decides only the key: the link is prepared whatever it gives, the two numbers are
// taken first, and a rejected key leaves the previous one in force; a transaction is refused only
// while no reader's key has passed its check.
TEST_F(R70EngineTest, TheKeyCheckDecidesTheKeyAlone) {
  // A second reader with a key of its own and the same card.
  sim::TestCard card;
  card.id = "good";
  card.pan = "6222600110012345678";
  card.expiry = "3012";
  card.serviceCode = "101";
  card.pin = "123456";
  auto other =
      std::make_shared<SimR70Reader>(sim::R70ReaderIdentity{"r70b", "87654321", "8000000000000002",
                                                            fromHex("0123456789ABCDEFFEDCBA9876543210")},
                                     std::vector<sim::TestCard>{card});
  ble::Radio::shared()->add("R70-2", other);
  auto connectTo = [&](const std::string& name) {
    engine->disconnectBT();
    settle(2);
    reports.take();
    engine->scanBTDevice(60);
    settle();
    engine->stopScanBT();
    engine->connectBT(reports.byName.at(name), 15);
    settle(3);
    return reports.take();
  };
  // The reader at hand is the second one while `body` runs.
  auto atOther = [&](const std::function<void()>& body) {
    std::swap(reader, other);
    body();
    std::swap(reader, other);
  };

  // No key passed yet: the link is prepared with the numbers, and no transaction starts.
  other->setFault(SimR70Reader::Fault::KeyWrongCheck);
  EXPECT_EQ(connectTo("R70-2"), (CallLog::Calls{"connected"}));
  EXPECT_TRUE(engine->isBTConnected());
  EXPECT_EQ(engine->psamId(), "8000000000000002");
  EXPECT_FALSE(engine->hasMasterKey());
  atOther([&] {
    pay();
    EXPECT_EQ(reports.take(), (CallLog::Calls{"error 13 终端主密钥校验失败"}));
    EXPECT_FALSE(readerGot("A301"));
    // A card number needs no key.
    person({{SimCardReader::Act::Swipe, "good"}});
    engine->getCardNumber();
    EXPECT_EQ(reports.take().back(), "card number 6222600110012345678");
  });

  // The first reader's key passes; the numbers and the key outlive its connection.
  EXPECT_EQ(connectTo("R70-1"), (CallLog::Calls{"connected"}));
  EXPECT_TRUE(engine->hasMasterKey());
  engine->disconnectBT();
  settle(2);
  EXPECT_EQ(engine->psamId(), "8000000000000001");
  EXPECT_TRUE(engine->hasMasterKey());

  // A reader whose key fails its check, or whose text has no "|": prepared, its numbers taken
  // (or none changed), and its card data protected by the first reader's key.
  const struct {
    const char* target;
    SimR70Reader::Fault fault;
    const char* psam;
  } rows[] = {{"R70-2", SimR70Reader::Fault::KeyWrongCheck, "8000000000000002"},
              {"R70-1", SimR70Reader::Fault::KeyWithoutBar, "8000000000000001"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    connectTo("R70-1");  // its numbers back
    auto& at = std::string(row.target) == "R70-2" ? other : reader;
    at->setFault(row.fault);
    EXPECT_EQ(connectTo(row.target), (CallLog::Calls{"connected"}));
    EXPECT_EQ(engine->psamId(), row.psam);
    at->setFault(SimR70Reader::Fault::None);
    auto payThere = [&] {
      person({{SimCardReader::Act::Swipe, "good"}, {SimCardReader::Act::Pin, "123456"}});
      pay();
    };
    if (at == other)
      atOther(payThere);
    else
      payThere();
    ASSERT_EQ(reports.take().back(), "track 6222600110012345678");
    EXPECT_EQ(reports.last.getString("psamNo"), row.psam);
    const std::string block = reports.last.getString("encTrack");
    Bytes key = CreateDiscreteFactor(block.substr(16 + 160, 8), "000123", fromHex(kTmk));
    EXPECT_EQ(
        testing::hex(*platform::crypto::tdesEcbDecrypt(key, fromHex(block.substr(16, 160)))).substr(0, 19),
        "6222600110012345678");
  }
}

// Worked texts of the reader's device information.
TEST_F(R70EngineTest, DeviceInformationTexts) {
  const Bytes tmk = fromHex(kTmk);
  const std::string encKey = testing::hex(*platform::crypto::tdesEcbEncrypt(fromHex(kTransmitKeyHex), tmk));
  std::string check = testing::hex(*platform::crypto::tdesEcbEncrypt(tmk, Bytes(8, 0)));
  std::transform(check.begin(), check.end(), check.begin(), ::toupper);
  std::string lower = check;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  std::string wrong = check;
  wrong[15] = wrong[15] == '0' ? '1' : '0';
  const struct {
    std::string text;
    bool keyTaken;
    const char* terminal;  // the stored numbers afterwards
    const char* psam;
  } rows[] = {
      {"T1|P1|" + encKey + "|" + check, true, "T1", "P1"},
      {"T2|P2|" + encKey + "|" + check.substr(0, 8), true, "T2", "P2"},
      {"T3|P3|" + encKey + "|", true, "T3", "P3"},           // an empty check value accepts the key
      {"T4|P4|" + encKey + "|" + lower, false, "T4", "P4"},  // the text is compared as it is
      {"T5|P5|" + encKey + "|" + wrong, false, "T5", "P5"},
      {"T6|P6|" + encKey.substr(0, 30) + "|" + check, false, "T6", "P6"},
      {"T7P7" + encKey + check, false, "T6", "P6"},  // no "|": nothing changes
      {"T8|P8|" + encKey, false, "T6", "P6"},        // fields missing: nothing changes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(engine->parseDeviceInfo(row.text), row.keyTaken);
    EXPECT_EQ(engine->terminalId(), row.terminal);
    EXPECT_EQ(engine->psamId(), row.psam);
    EXPECT_TRUE(engine->hasMasterKey());
  }
}

// getDeviceInfo with a number missing reruns the preparation, which is announced again when it
// finds both numbers; when it finds none, nothing is announced (the adapter would ask again).
TEST_F(R70EngineTest, DeviceInformationRerunsThePreparation) {
  reader->setFault(SimR70Reader::Fault::KeyWithoutBar);
  connect(false);
  EXPECT_TRUE(engine->psamId().empty());
  engine->getDeviceInfo();
  settle(3);
  EXPECT_EQ(reports.take(), (CallLog::Calls{"info "}));
  reader->setFault(SimR70Reader::Fault::None);
  engine->getDeviceInfo();
  settle(3);
  auto calls = reports.take();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (CallLog::Calls{"connected", "info 8000000000000001"}));
  EXPECT_TRUE(engine->hasMasterKey());
  engine->getDeviceInfo();
  settle(3);
  EXPECT_EQ(reports.take(), (CallLog::Calls{"info 8000000000000001"}));
}

// A delegate of none stops every report, and none is kept for the next delegate.
TEST_F(R70EngineTest, NoDelegateNoReports) {
  connect();
  engine->setDelegate(nullptr);
  engine->getDeviceInfo();
  person({{SimCardReader::Act::Swipe, "good"}});
  engine->getCardNumber();
  pay();  // the card wait, then nobody at the reader: the wait ends in its time-out
  engine->disconnectBT();
  settle(3);
  engine->setDelegate(&reports);
  settle(3);
  EXPECT_EQ(reports.take(), CallLog::Calls{});
  EXPECT_EQ(engine->delegate(), &reports);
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

  // A field-55 reply that fails is asked for again: the payment goes on.
  auto de55Asked = [&] {
    const auto sent = reader->receivedCommands();
    return std::count_if(sent.begin(), sent.end(),
                         [](const Bytes& c) { return testing::hex(c).rfind("C3", 0) == 0; });
  };
  const auto before = de55Asked();
  reader->setFault(SimR70Reader::Fault::Status05, 0xC3);
  person({{SimCardReader::Act::Insert, "good"}, {SimCardReader::Act::Pin, "123456"}});
  pay(5000);
  EXPECT_EQ(reports.take().back(), "chip 6222600110012345678");
  EXPECT_EQ(de55Asked() - before, 2);

  // A chip track 2 without its "|" keeps nothing: no card number, no chip data.
  reader->setFault(SimR70Reader::Fault::ChipTrackWithoutBar);
  person({{SimCardReader::Act::Insert, "good"}, {SimCardReader::Act::Pin, "123456"}});
  pay(5000);
  EXPECT_EQ(reports.take().back(), "error 13 获取IC卡数据错误");
}

// A card number under 16 digits is illegal stripe data; the chip flow takes it.
TEST_F(R70EngineTest, ACardNumberUnderSixteenDigits) {
  connect();
  const struct {
    SimCardReader::Act act;
    const char* report;
  } rows[] = {{SimCardReader::Act::Swipe, "error 13 非法磁道数据"},
              {SimCardReader::Act::Insert, "chip 622260011001234"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.report);
    person({{row.act, "short"}, {SimCardReader::Act::Pin, "123456"}});
    pay();
    EXPECT_EQ(reports.take().back(), row.report);
  }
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
  EXPECT_FALSE(engine->cancelWaitForCard());
  EXPECT_EQ(reports.take(), (CallLog::Calls{"error 14 蓝牙未连接或连接已断开"}));
  connect();
  // No card wait armed: nothing is sent and nothing reported.
  const size_t sent = reader->receivedCommands().size();
  EXPECT_TRUE(engine->cancelWaitForCard());
  settle();
  EXPECT_EQ(reader->receivedCommands().size(), sent);
  EXPECT_EQ(reports.take(), CallLog::Calls{});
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
    engine->connectBT(reports.found, 15);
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
  // No peripheral: three refusals, one report.
  engine->connectBT(nullptr, 15);
  EXPECT_EQ(reports.take(), CallLog::Calls{"not connected"});
  // A connect after them all is prepared, and its time-out never comes.
  connect();
  EXPECT_TRUE(engine->isBTConnected());
  Clock::advance(platform::seconds(20));
  EXPECT_EQ(reports.take(), CallLog::Calls{});
}

}  // namespace
}  // namespace lumo::r70
