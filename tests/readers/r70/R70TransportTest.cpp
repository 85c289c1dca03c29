// The R70 transport on the simulated radio and the virtual clock: writes and their refusals,
// reads that gather notifications into whole frames, time-outs, link loss, scans and connects;
// and the command client's decoding of what the transport hands it.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "readers/r70/BlueToothSDK.h"
#include "readers/r70/R70TestSupport.h"
#include "readers/r70/TransClient.h"
#include "support/CallLog.h"
#include "support/LumoTest.h"

namespace lumo::r70 {
namespace {

namespace ble = platform::ble;
using platform::Clock;
using platform::millis;
using testing::fromHex;
using testing::hex;
using testing::readerFrame;

// A peripheral with the R70's service whose answers are scripted: each write is answered by the
// next list of (delay, chunk) notifications.
class ScriptedReader : public ble::SimPeripheral {
 public:
  struct Chunk {
    int64_t delayMs;
    Bytes data;
  };
  std::vector<ble::SimService> gattTable() const override { return table; }
  Bytes onRead(const ble::UUID&) override { return {0x00}; }
  void onWrite(const ble::UUID&, const Bytes& data, bool) override {
    writes.push_back(data);
    if (answers.empty()) return;
    auto answer = answers.front();
    answers.pop_front();
    for (const auto& c : answer) later(c.delayMs, c.data);
  }
  void later(int64_t ms, Bytes data) {
    platform::RunLoop::main().postDelayed(millis(ms), [this, data] { notify(replyOn, data); });
  }
  std::vector<ble::SimService> table = {
      {ble::UUID::from16(0xFF00),
       {{ble::UUID::from16(0xFF01), static_cast<uint8_t>(ble::kPropertyRead | ble::kPropertyNotify)},
        {ble::UUID::from16(0xFF02), static_cast<uint8_t>(ble::kPropertyWrite)}}}};
  ble::UUID replyOn = ble::UUID::from16(0xFF01);
  std::deque<std::vector<Chunk>> answers;
  std::vector<Bytes> writes;
};

class Events : public BlueToothDelegate, public lumo::testing::CallLog {
 public:
  void onScanTimeOut() override { add("scan time-out"); }
  void onConnectTimeOut(const PeripheralRef&) override { add("connect time-out"); }
  void onReadTimeOut(const PeripheralRef& p) override {
    add(p ? "read time-out" : "read time-out, no reader");
  }
  void centralManager_didDiscoverPeripheral(const PeripheralRef& p, const platform::Value&, int) override {
    found = p;
    byName[p->name()] = p;
  }
  void centralManager_didDisconnectPeripheral(const PeripheralRef&, const ble::Error*) override {
    add("disconnected");
  }
  PeripheralRef found;
  std::map<std::string, PeripheralRef> byName;
};

class R70TransportTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    Crypto::resetWorkKey();
    reader = std::make_shared<ScriptedReader>();
    ble::Radio::shared()->add("R70-T", reader);
    sdk = std::make_unique<BlueToothSDK>();
    sdk->setDelegate(&events);
    settle();
  }
  void TearDown() override {
    sdk.reset();
    LumoTest::TearDown();
  }
  void connect() {
    sdk->scanForPeripheralsWithTimeOut(60);
    settle();
    sdk->stopScanPeripherals();
    ASSERT_TRUE(events.found);
    ASSERT_TRUE(sdk->connect_withTimeOut(events.found, 15));
    settle();
    ASSERT_TRUE(sdk->isBlueToothConnected());
    events.take();
  }
  static void settle(double s = 0.5) { Clock::advance(platform::seconds(s)); }

  std::shared_ptr<ScriptedReader> reader;
  std::unique_ptr<BlueToothSDK> sdk;
  Events events;
};

TEST_F(R70TransportTest, WritesAndTheirRefusals) {
  {
    BlueToothSDK fresh;  // before the radio's first state report Bluetooth does not count as on
    EXPECT_FALSE(fresh.isBlueToothEnable());
  }
  EXPECT_EQ(sdk->writeData_force({}, false), 0);  // the link is tested first
  EXPECT_EQ(sdk->writeData_force({1}, false), 0);
  EXPECT_EQ(sdk->readDataWait_withTimeOut(200, 1).status, 0);
  connect();
  EXPECT_EQ(sdk->writeData_force({}, false), 5);
  EXPECT_EQ(sdk->writeData_force({1, 2, 3}, false), 4);
  settle();
  ASSERT_EQ(reader->writes.size(), 1u);
  EXPECT_EQ(hex(reader->writes[0]), "010203");
}

TEST_F(R70TransportTest, ReadsGatherWholeFrames) {
  connect();
  Bytes a = readerFrame({0x00, 0x00, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39});  // 19 bytes
  Bytes b = readerFrame({0x00, 0x00, 0x41});                                                  // 11 bytes
  auto slice = [](const Bytes& f, size_t from, size_t to) {
    return Bytes(f.begin() + static_cast<std::ptrdiff_t>(from), f.begin() + static_cast<std::ptrdiff_t>(to));
  };
  Bytes big = readerFrame(Bytes(300, 0x00));  // over 256 bytes: its first length byte is not 00
  ASSERT_EQ(big[0], 0x01);
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.begin() + 4);
  struct Case {
    const char* name;
    std::vector<ScriptedReader::Chunk> chunks;
    int status;
    Bytes first;
  } cases[] = {
      {"one notification", {{10, a}}, 1, a},
      {"three notifications in the window", {{10, slice(a, 0, 7)}, {50, slice(a, 7, 14)}, {90, slice(a, 14, 19)}}, 1,
       a},
      {"a one-byte head chunk waits for its second length byte",
       {{10, slice(big, 0, 1)}, {20, slice(big, 1, 150)}, {30, slice(big, 150, big.size())}}, 1, big},
      {"a packet still arriving when the window closes is awaited", {{10, slice(a, 0, 9)}, {3000, slice(a, 9, 19)}}, 1,
       a},
      {"a packet that never completes is not handed on short", {{10, slice(a, 0, 9)}}, 2, {}},
      {"the 00 answer and empty values are ignored", {{5, {0x00}}, {10, a}}, 1, a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader->answers.push_back(c.chunks);
    ASSERT_EQ(sdk->writeData_force({0xA1}, false), 4);
    BtRsp rsp = sdk->readDataWait_withTimeOut(200, 5);
    EXPECT_EQ(rsp.status, c.status);
    EXPECT_EQ(hex(rsp.rawData), hex(c.first));
    settle(6);
  }
  // The end of one frame and the start of the next in one notification: two reads, no write
  // between them.
  Bytes rest(b.begin() + 4, b.end());
  reader->answers.push_back({{10, joined}, {400, rest}});
  ASSERT_EQ(sdk->writeData_force({0xA1}, false), 4);
  EXPECT_EQ(hex(sdk->readDataWithTimeOut(5).rawData), hex(a));
  EXPECT_EQ(hex(sdk->readDataWithTimeOut(5).rawData), hex(b));
}

// The receive queue is bounded: a head announcing more than the longest frame (1027 bytes) is
// dropped with what came of it, and no more than two frames' worth is ever kept.
TEST(R70ReceiveQueue, HostileLengthsAreNotKept) {
  const Bytes frame = readerFrame({0x00, 0x00, 0x41});
  const struct {
    const char* name;
    Bytes head;
    bool kept;
  } cases[] = {
      {"length FFFF", {0xFF, 0xFF, 0x01}, false},
      {"length 8000", {0x80, 0x00, 0x01}, false},
      {"length 0402 (1028 in all)", {0x04, 0x02, 0x01}, false},
      {"length 0401 (1027 in all, the longest frame)", {0x04, 0x01, 0x01}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<Bytes> queue;
    EXPECT_EQ(queueChunk(queue, c.head), c.kept);
    for (int i = 0; i < 10000; ++i) queueChunk(queue, Bytes(100, 0xFF));
    EXPECT_LE(queuedBytes(queue), kMaxQueuedBytes);
    if (!c.kept) {
      // Dropped: the next chunk starts a packet again.
      queue.clear();
      EXPECT_TRUE(queueChunk(queue, frame));
      EXPECT_EQ(hex(takePacket(queue)), hex(frame));
    }
  }
  // A one-byte head waits for its second length byte before it is judged.
  std::deque<Bytes> queue;
  EXPECT_TRUE(queueChunk(queue, {0xFF}));
  EXPECT_FALSE(queueChunk(queue, {0xFF, 0x00}));
  EXPECT_EQ(queuedBytes(queue), 0u);
}

TEST_F(R70TransportTest, AReplyThatNeverEndsIsDroppedAndTheNextIsRead) {
  connect();
  std::vector<ScriptedReader::Chunk> flood = {{10, {0xFF, 0xFF, 0x01, 0x02}}};
  for (int i = 0; i < 2000; ++i) flood.push_back({20 + i, Bytes(20, 0x5A)});
  reader->answers.push_back(flood);
  ASSERT_EQ(sdk->writeData_force({0xA1}, false), 4);
  BtRsp rsp = sdk->readDataWait_withTimeOut(200, 3);
  EXPECT_NE(rsp.status, 1);  // no reply handed on from it
  EXPECT_LE(sdk->bufferedBytes(), kMaxQueuedBytes);
  settle(3);
  EXPECT_LE(sdk->bufferedBytes(), kMaxQueuedBytes);
  events.take();
  // The next command's reply is read whole.
  Bytes a = readerFrame({0x00, 0x00, 0x42});
  reader->answers.push_back({{10, a}});
  ASSERT_EQ(sdk->writeData_force({0xA1}, false), 4);
  rsp = sdk->readDataWait_withTimeOut(200, 3);
  EXPECT_EQ(rsp.status, 1);
  EXPECT_EQ(hex(rsp.rawData), hex(a));
}

TEST_F(R70TransportTest, TimeOutsOnTheVirtualClock) {
  connect();
  auto start = Clock::now();
  BtRsp rsp = sdk->readDataWait_withTimeOut(200, 3);
  EXPECT_EQ(rsp.status, 2);
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, platform::seconds(3));
  EXPECT_LT(waited, platform::seconds(3.1));
  EXPECT_EQ(events.take(), (lumo::testing::CallLog::Calls{"read time-out"}));
  // Data that arrives inside the time-out is delivered even when its window would pass it.
  Bytes a = readerFrame({0x00, 0x00, 0x42});
  reader->answers.push_back({{2900, a}});
  ASSERT_EQ(sdk->writeData_force({0xA1}, false), 4);
  EXPECT_EQ(sdk->readDataWait_withTimeOut(500, 3).status, 1);
  // Values that arrive while no read waits are dropped.
  reader->later(10, a);
  settle();
  EXPECT_FALSE(sdk->hasData());
}

// The thread that reads a reply may start its read after the reply came (a busy machine): the
// reply is kept from its command's write on, and a command's second reply is kept between its two
// reads. After the last reply, values are dropped again.
TEST_F(R70TransportTest, RepliesThatComeBeforeTheirReadAreKept) {
  connect();
  Bytes a = readerFrame({0x00, 0x00, 0x42});
  Bytes b = readerFrame({0x00, 0x00, 0x43});
  reader->answers.push_back({{10, a}});
  ASSERT_EQ(sdk->writeData_force({0xA1}, false), 4);
  settle();
  BtRsp rsp = sdk->readDataWait_withTimeOut(200, 3);
  EXPECT_EQ(rsp.status, 1);
  EXPECT_EQ(hex(rsp.rawData), hex(a));

  reader->answers.push_back({{10, a}, {300, b}});
  ASSERT_EQ(sdk->writeData_force({0xA3, 0x01}, false), 4);
  EXPECT_EQ(hex(sdk->readFirstOfTwoReplies(200, 3).rawData), hex(a));
  settle();
  rsp = sdk->readDataWait_withTimeOut(200, 3);
  EXPECT_EQ(rsp.status, 1);
  EXPECT_EQ(hex(rsp.rawData), hex(b));

  reader->later(10, a);
  settle();
  EXPECT_FALSE(sdk->hasData());
}

TEST_F(R70TransportTest, OneReadAtATimeAndForcedWrites) {
  connect();
  Bytes forcedReply = readerFrame({0x00, 0x00});
  int nested = -1, unforced = -1, forced = -1;
  platform::RunLoop::main().postDelayed(millis(100), [&] {
    nested = sdk->readDataWait_withTimeOut(200, 1).status;
    unforced = sdk->writeData_force({0xA3, 0x00}, false);
    reader->answers.push_back({{10, forcedReply}});
    forced = sdk->writeData_force({0xA3, 0x00}, true);
  });
  reader->answers.push_back({});  // the first command gets no answer of its own
  ASSERT_EQ(sdk->writeData_force({0xA3, 0x01}, false), 4);
  BtRsp rsp = sdk->readDataWait_withTimeOut(200, 10);
  EXPECT_EQ(nested, 3);
  EXPECT_EQ(unforced, 6);
  EXPECT_EQ(forced, 4);
  EXPECT_EQ(rsp.status, 1);  // the waiting read takes the forced command's reply
  EXPECT_EQ(hex(rsp.rawData), hex(forcedReply));
}

TEST_F(R70TransportTest, LinkLossEndsTheReadAtOnce) {
  struct Case {
    const char* name;
    void (*lose)();
    lumo::testing::CallLog::Calls events;
    bool enabled;
  } cases[] = {
      {"the reader drops the link", [] { ble::Radio::shared()->dropLink("R70-T"); }, {"disconnected"}, true},
      // Power-off drops the link with no disconnection report: the state alone forgets the reader.
      {"Bluetooth powered off", [] { ble::Radio::shared()->setPower(false); }, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connect();
    platform::RunLoop::main().postDelayed(millis(500), c.lose);
    auto start = Clock::now();
    EXPECT_EQ(sdk->readDataWait_withTimeOut(200, 60).status, 0);
    EXPECT_LT(Clock::now() - start, platform::seconds(2));
    settle();
    EXPECT_EQ(events.take(), c.events);
    EXPECT_FALSE(sdk->isBlueToothConnected());
    EXPECT_EQ(sdk->isBlueToothEnable(), c.enabled);
    EXPECT_FALSE(sdk->peripheral());
    EXPECT_EQ(sdk->writeData_force({1}, false), 0);
  }
}

TEST_F(R70TransportTest, ScanAndConnectTimeOuts) {
  sdk->scanForPeripheralsWithTimeOut(2);  // finds the reader: no time-out
  settle(3);
  sdk->stopScanPeripherals();
  EXPECT_TRUE(events.take().empty());
  ble::Radio::shared()->setInRange("R70-T", false);
  sdk->scanForPeripheralsWithTimeOut(2);
  settle(3);
  sdk->stopScanPeripherals();
  EXPECT_EQ(events.take(), (lumo::testing::CallLog::Calls{"scan time-out"}));
  // Stopping a scan does not cancel its time-out, nor does a later scan: both still report.
  sdk->scanForPeripheralsWithTimeOut(2);
  settle();
  sdk->stopScanPeripherals();
  sdk->scanForPeripheralsWithTimeOut(2);
  settle(3);
  sdk->stopScanPeripherals();
  EXPECT_EQ(events.take(), (lumo::testing::CallLog::Calls{"scan time-out", "scan time-out"}));
  ASSERT_TRUE(sdk->connect_withTimeOut(events.found, 5));
  settle(6);
  EXPECT_EQ(events.take(), (lumo::testing::CallLog::Calls{"connect time-out"}));
  EXPECT_FALSE(sdk->connect_withTimeOut(nullptr, 5));
  // A connect that succeeds reports no time-out at its deadline.
  ble::Radio::shared()->setInRange("R70-T", true);
  ASSERT_TRUE(sdk->connect_withTimeOut(events.found, 5));
  settle(6);
  EXPECT_TRUE(sdk->isBlueToothConnected());
  EXPECT_TRUE(events.take().empty());
  // A refused connect forgets the reader at once and still reports its time-out at the deadline.
  sdk->disConnect(nullptr);
  settle();
  events.take();
  ble::SimFaults refuse;
  refuse.refuseConnections = true;
  ble::Radio::shared()->setFaults("R70-T", refuse);
  ASSERT_TRUE(sdk->connect_withTimeOut(events.found, 5));
  settle(1);
  EXPECT_FALSE(sdk->peripheral());
  EXPECT_TRUE(events.take().empty());
  settle(5);
  EXPECT_EQ(events.take(), (lumo::testing::CallLog::Calls{"connect time-out"}));
}

TEST_F(R70TransportTest, ANewConnectForgetsThePreviousReader) {
  auto second = std::make_shared<ScriptedReader>();
  ble::Radio::shared()->add("R70-U", second);
  connect();
  sdk->scanForPeripheralsWithTimeOut(60);
  settle();
  sdk->stopScanPeripherals();
  ASSERT_TRUE(events.byName.count("R70-U"));
  ASSERT_TRUE(sdk->connect_withTimeOut(events.byName["R70-U"], 5));
  EXPECT_FALSE(sdk->isReadWriteCharacteristicReady());  // the first reader's are forgotten
  settle();
  ASSERT_TRUE(sdk->isBlueToothConnected());
  size_t before = reader->writes.size();
  EXPECT_EQ(sdk->writeData_force({0xA1}, false), 4);
  settle();
  EXPECT_EQ(second->writes.size(), 1u);
  EXPECT_EQ(reader->writes.size(), before);
}

// The reply characteristic is the readable one of service "FF00" (a later readable one replaces it
// while the write one is missing), the command characteristic the writable one.
TEST_F(R70TransportTest, CharacteristicChoice) {
  const uint8_t r = ble::kPropertyRead, w = ble::kPropertyWrite,
                rn = ble::kPropertyRead | ble::kPropertyNotify;
  auto u = [](uint16_t v) { return ble::UUID::from16(v); };
  struct Case {
    const char* name;
    ble::SimService service;
    bool ready;
    uint16_t replyOn;
  } cases[] = {
      {"write listed first", {u(0xFF00), {{u(0xFF02), w}, {u(0xFF01), rn}}}, true, 0xFF01},
      {"a later readable one replaces the first",
       {u(0xFF00), {{u(0xFF01), r}, {u(0xFF03), rn}, {u(0xFF02), w}}},
       true,
       0xFF03},
      {"once both are chosen the rest is left alone",
       {u(0xFF00), {{u(0xFF01), rn}, {u(0xFF02), w}, {u(0xFF03), rn}}},
       true,
       0xFF01},
      {"no writable one", {u(0xFF00), {{u(0xFF01), rn}}}, false, 0},
      {"another service", {u(0xFFF0), {{u(0xFF01), rn}, {u(0xFF02), w}}}, false, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gatt = std::make_shared<ScriptedReader>();
    gatt->table = {c.service};
    const std::string name = "G" + std::to_string(n++);
    ble::Radio::shared()->add(name, gatt);
    sdk->scanForPeripheralsWithTimeOut(60);
    settle();
    sdk->stopScanPeripherals();
    ASSERT_TRUE(events.byName.count(name));
    ASSERT_TRUE(sdk->connect_withTimeOut(events.byName[name], 5));
    settle();
    EXPECT_EQ(sdk->isBlueToothConnected(), c.ready);
    if (c.ready) {
      Bytes reply = readerFrame({0x00, 0x00});
      gatt->replyOn = u(c.replyOn);
      gatt->answers.push_back({{10, reply}});
      ASSERT_EQ(sdk->writeData_force({0xA1}, false), 4);
      EXPECT_EQ(hex(sdk->readDataWithTimeOut(5).rawData), hex(reply));
    }
    sdk->disConnect(nullptr);
    ble::Radio::shared()->remove(name);
    settle(6);
    events.take();
  }
}

// ---- the command client ----

TEST_F(R70TransportTest, ClientDecodesReplies) {
  struct Case {
    const char* name;
    BtRsp in;
    int status;
    const char* header;
    const char* content;
  } cases[] = {
      {"done with content", {1, readerFrame(fromHex("00123456"))}, 0, "0012", "3456"},
      {"cancelled", {1, readerFrame(fromHex("FE00"))}, 7, "FE00", ""},
      {"failed, one byte", {1, readerFrame(fromHex("05"))}, 6, "05", ""},
      {"bad check", {1, readerFrame(fromHex("0012"), false, true)}, 5, "", ""},
      {"bad inner check", {1, readerFrame(fromHex("0012"), true)}, 5, "", ""},
      {"no frame", {1, {}}, 5, "", ""},
      {"not connected", {0, {}}, 8, "", ""},
      {"time-out", {2, {}}, 3, "", ""},
      {"read waiting", {3, {}}, 4, "", ""},
      {"nothing to write", {5, {}}, 1, "", ""},
      {"busy", {6, {}}, 2, "", ""},
  };
  for (const auto& c : cases) {
    Rsp rsp = TransClient::getRsp(c.in);
    EXPECT_EQ(rsp.status, c.status) << c.name;
    EXPECT_EQ(hex(rsp.header), c.header) << c.name;
    EXPECT_EQ(hex(rsp.content), c.content) << c.name;
  }
}

TEST_F(R70TransportTest, ClientCommandsOverTheLink) {
  TransClient client;
  client.setDelegate(sdk.get());
  EXPECT_EQ(client.SetWorkKey(Bytes(8, 1)), 1);  // not connected: nothing written
  EXPECT_TRUE(client.GetCpuID().empty());
  connect();
  EXPECT_TRUE(reader->writes.empty());
  reader->answers.push_back({{10, readerFrame(fromHex("0000"))}});
  EXPECT_TRUE(client.GetCpuID().empty());  // status 0 but no content
  reader->answers.push_back({{10, readerFrame(fromHex("06"))}});
  Rsp first = client.SetMagsReaderStateOn();  // a failed acknowledgement starts no second read
  EXPECT_EQ(first.status, 6);
  reader->answers.push_back({{10, readerFrame(fromHex("0000"))}});
  auto start = Clock::now();
  EXPECT_EQ(client.SetMagsReaderStateOn().status, 3);  // no card within 60 s
  EXPECT_GE(Clock::now() - start, platform::seconds(60));
  // While a read waits for a card, an unforced command is refused at once (2) and not written;
  // the capture cancel is forced through, and the waiting read takes its reply.
  int busy = -1, cancel = -1;
  size_t before = reader->writes.size();
  platform::RunLoop::main().postDelayed(millis(100), [&] {
    busy = client.GetSwipeCardState();
    reader->answers.push_back({{10, readerFrame(fromHex("0000"))}});
    cancel = client.SetCaptureOff();
  });
  reader->answers.push_back({});
  EXPECT_EQ(client.GetInputPwd(6).status, 0);
  EXPECT_EQ(busy, 2);
  EXPECT_EQ(cancel, 4);  // its own read found the other read waiting
  EXPECT_EQ(reader->writes.size(), before + 2);
  // A C3 text that does not fit is not sent.
  size_t writes = reader->writes.size();
  EXPECT_EQ(client.GetICCDE55Data(std::string(99, '1')).status, 1);
  EXPECT_EQ(reader->writes.size(), writes);
}

}  // namespace
}  // namespace lumo::r70
