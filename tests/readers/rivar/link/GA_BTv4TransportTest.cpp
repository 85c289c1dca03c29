// The Bluetooth transports' pacing and the engine's waits: client code 11 chunks, the classic
// transport's blocks, raw channel records, the start-up packet in the middle of a channel reply,
// and write waits that end when a write fails or the link drops.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "readers/rivar/link/GA_EADSessionController.h"
#include "readers/rivar/link/GA_GenericAudioController.h"
#include "readers/rivar/link/GA_GenericBTv2Controller.h"
#include "readers/rivar/link/GA_GenericBTv4Controller.h"
#include "readers/rivar/link/LinkTestSupport.h"
#include "support/CallLog.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Clock;
using platform::Value;
using platform::ble::UUID;
using testing::Bytes;
using testing::H;
using testing::X;
using Calls = std::vector<std::string>;

// A reader that keeps what is written to it, with the virtual time of arrival.
class WriteLog : public platform::ble::SimPeripheral {
 public:
  explicit WriteLog(bool settingBroadcast = false) : settingBroadcast_(settingBroadcast) {}
  std::vector<platform::ble::SimService> gattTable() const override {
    using namespace platform::ble;
    std::vector<SimService> t{{UUID::from16(0xFFA0),
                               {{UUID::from16(0xFFA1), kPropertyNotify},
                                {UUID::from16(0xFFA2), kPropertyWrite | kPropertyWriteWithoutResponse},
                                {UUID::from16(0xFFA3), kPropertyWriteWithoutResponse}}}};
    if (settingBroadcast_) t.push_back({UUID::from16(0xFFE0), {}});
    return t;
  }
  void onWrite(const UUID& c, const Bytes& data, bool withResponse) override {
    std::lock_guard g(m);
    writes.push_back(c.UUIDString() + (withResponse ? " " : " cmd ") + std::to_string(data.size()) + " @" +
                     std::to_string(std::lround(platform::toSeconds(Clock::now() - start) * 1e5)));
    last = data;
  }
  Calls take() {
    std::lock_guard g(m);
    Calls out;
    out.swap(writes);
    return out;
  }
  std::mutex m;
  Calls writes;
  Bytes last;
  platform::MonoTime start = Clock::now();

 private:
  bool settingBroadcast_;
};

class Records : public GA_GenericAudioControllerDelegate,
                public GA_BTv4ScanAndConnectionDelegate,
                public testing::CallLog {
 public:
  void onEvent(int code) override { add("event " + std::to_string(code)); }
  void onAudioStateChange(int) override {}
  void onBTv4DeviceDisconnected() override { add("disconnected"); }
  void onBTv4DidWriteData() override { add("wrote"); }
  void onDataReceived(const Value& dict) override {
    std::string keys;
    for (const auto& [k, v] : dict.asDict()) keys += (keys.empty() ? "" : ",") + k;
    add("record " + keys);
  }
  void onBTv4DeviceListRefresh_foundDevices_RSSI(const PeripheralRef&,
                                                 const std::vector<PeripheralRef>& found,
                                                 const std::vector<int>&) override {
    std::lock_guard g(m);
    if (!found.empty()) lastFound = found.front();
  }
  std::mutex m;
  PeripheralRef lastFound;
};

class TransportTest : public testing::LumoTest {
 protected:
  // Scans for the simulated reader and connects to it under the client code.
  void connectTo(std::shared_ptr<WriteLog> reader, int code) {
    log = std::move(reader);
    platform::ble::Radio::shared()->add("r", log);
    engine().setDelegate(&rec);
    engine().setBTv4ScanAndConnectionDelegate(&rec);
    engine().setClientCode(code);
    settle();
    engine().scanBTv4Devices_scanTimeout_minRSSI({}, 0, -127);
    settle();
    engine().stopScanBTv4();
    ASSERT_TRUE(rec.lastFound);
    engine().connectBTv4(rec.lastFound);
    settle();
  }
  void start(int code, bool settingBroadcast = false) {
    connectTo(std::make_shared<WriteLog>(settingBroadcast), code);
    ASSERT_TRUE(engine().isConnectedBTv4Device());
    rec.take();
    log->take();
    log->start = Clock::now();
  }
  void TearDown() override {
    engine().setDelegate(nullptr);
    engine().setBTv4ScanAndConnectionDelegate(nullptr);
    engine().selectWriteWithOrWithoutResponse(false);
    LumoTest::TearDown();
  }
  static GA_GenericAudioController& engine() { return GA_GenericAudioController::sharedController(); }
  static void settle(double s = 0.5) { Clock::advance(platform::seconds(s)); }

  std::shared_ptr<WriteLog> log;
  Records rec;
};

// The text helpers of the radio service: hexadecimal pairs read from the start, and the system
// version compared number by number.
TEST(BTv4ServiceTexts, HexPairsAndSystemVersion) {
  const struct {
    const char* hex;
    const char* bytes;
  } pairs[] = {{"ABC", "AB"}, {"", ""}, {"0a1B", "0A1B"}, {"12G4", "12"}, {"7", ""}};
  for (const auto& c : pairs)
    EXPECT_EQ(GA_GenericBTv4Controller::hexStringToBytes(c.hex), H(c.bytes)) << c.hex;

  platform::DeviceValues device;
  device.systemVersion = "7.1";
  platform::Device::override(device);
  const struct {
    const char* version;
    bool atLeast;
  } versions[] = {{"7", true},     {"7.0", true}, {"7.1", true}, {"7.1.1", false},
                  {"7.10", false}, {"6.9", true}, {"8", false}};
  for (const auto& c : versions)
    EXPECT_EQ(GA_BTv4PeripheralService::isIosVersionLargerOrEqual(c.version), c.atLeast) << c.version;
  platform::Device::reset();
}

TEST_F(TransportTest, CodeElevenChunksAndPauses) {
  start(11);
  engine().selectWriteWithOrWithoutResponse(true);  // paced writes without response
  // The pause (45 × 0.00125 s) follows every fourth chunk, the last one included.
  const struct {
    size_t bytes;
    Calls writes;
    platform::Duration blocked;
  } cases[] = {
      {40, {"FFA2 cmd 18 @800", "FFA2 cmd 18 @800", "FFA2 cmd 4 @800"}, {}},
      {72,
       {"FFA2 cmd 18 @800", "FFA2 cmd 18 @800", "FFA2 cmd 18 @800", "FFA2 cmd 18 @800"},
       platform::millis(56) + std::chrono::microseconds(250)},
      {80,
       {"FFA2 cmd 18 @800", "FFA2 cmd 18 @800", "FFA2 cmd 18 @800", "FFA2 cmd 18 @800", "FFA2 cmd 8 @6425"},
       platform::millis(56) + std::chrono::microseconds(250)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    log->start = Clock::now();
    GA_GenericBTv4Controller::sharedInstance().sendBTv4Data(Bytes(c.bytes, 0x11));
    EXPECT_EQ(Clock::now() - log->start, c.blocked);
    settle();
    EXPECT_EQ(log->take(), c.writes);
  }
  // Response mode off: each chunk waits for its report; a failed report releases the sender but
  // is not counted as confirmed.
  engine().selectWriteWithOrWithoutResponse(false);
  GA_GenericBTv4Controller::sharedInstance().sendBTv4Data(Bytes(40, 0x22));
  EXPECT_EQ(log->take().size(), 3u);
  auto service = GA_BTv4Discovery::sharedInstance().firstConnectedService();
  const int confirmed = service->didWriteValueCompletedCount();
  EXPECT_EQ(confirmed, 2);  // counted from -1
  platform::ble::Radio::shared()->setFaults("r", {.failWriteReports = true});
  GA_GenericBTv4Controller::sharedInstance().sendBTv4Data(Bytes(40, 0x22));
  EXPECT_TRUE(log->take().empty());
  EXPECT_EQ(service->didWriteValueCompletedCount(), confirmed);
}

// A one-byte command of code 11 goes out as C08 packets; only an acknowledgement that carries
// 01 or nine bytes from 07 on tells the scan delegate it was written.
TEST_F(TransportTest, CodeElevenAcknowledgementWriteReport) {
  start(11);
  const struct {
    uint8_t cmd;
    const char* payload;
    bool reported;
  } cases[] = {
      {0xF1, "01", true},  {0xF1, "07 0102030405060708", true}, {0xF1, "02", false}, {0xF1, "07 01", false},
      {0x11, "01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    engine().sendBTv4Data_isResend_dataOut(c.cmd, false, H(c.payload));
    settle();
    EXPECT_FALSE(log->take().empty());
    EXPECT_EQ(rec.take(), c.reported ? Calls{"wrote"} : Calls{});
  }
}

struct ReceiveCase {
  int code;
  uint8_t sendProperties;
  const char* receive;
};

class ReceiveCharacteristicTest : public TransportTest, public ::testing::WithParamInterface<ReceiveCase> {};

// A code-11 reader whose send characteristic also notifies (write, write without response and
// notify) answers on it; every other reader answers on the receive characteristic.
TEST_P(ReceiveCharacteristicTest, FollowsTheSendCharacteristicsProperties) {
  class Props : public WriteLog {
   public:
    explicit Props(uint8_t p) : p_(p) {}
    std::vector<platform::ble::SimService> gattTable() const override {
      auto t = WriteLog::gattTable();
      t[0].characteristics[1].properties = p_;
      return t;
    }

   private:
    uint8_t p_;
  };
  connectTo(std::make_shared<Props>(GetParam().sendProperties), GetParam().code);
  ASSERT_TRUE(engine().isConnectedBTv4Device());
  EXPECT_EQ(GA_BTv4Discovery::sharedInstance().firstConnectedService()->characteristicUUID_ReceiveData(),
            GetParam().receive);
}

constexpr uint8_t kWriteBoth = platform::ble::kPropertyWrite | platform::ble::kPropertyWriteWithoutResponse;
INSTANTIATE_TEST_SUITE_P(
    Readers, ReceiveCharacteristicTest,
    ::testing::Values(ReceiveCase{11, kWriteBoth | platform::ble::kPropertyNotify, "FFA2"},
                      ReceiveCase{11, kWriteBoth, "FFA1"},
                      ReceiveCase{13, kWriteBoth | platform::ble::kPropertyNotify, "FFA1"}));

// Client code 13 writes without response in chunks the system takes at once: 100 bytes from
// system 7.0 on, 18 before.
TEST_F(TransportTest, CodeThirteenChunksBySystemVersion) {
  start(13);
  const struct {
    const char* systemVersion;
    Calls writes;
  } cases[] = {
      {"7.1", {"FFA3 cmd 100 @800", "FFA3 cmd 20 @800"}},
      {"6.1",
       {"FFA3 cmd 18 @800", "FFA3 cmd 18 @800", "FFA3 cmd 18 @800", "FFA3 cmd 18 @800", "FFA3 cmd 18 @800",
        "FFA3 cmd 18 @800", "FFA3 cmd 12 @800"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.systemVersion);
    platform::DeviceValues device;
    device.systemVersion = c.systemVersion;
    platform::Device::override(device);
    log->start = Clock::now();
    GA_GenericBTv4Controller::sharedInstance().sendBTv4DataWithDict(
        Value::dict({{"data", Value(Bytes(120, 0x33))}, {"isWithResponse", Value(false)}}));
    settle();
    EXPECT_EQ(log->take(), c.writes);
  }
  platform::Device::reset();
}

// Until the reader's send characteristic is known nothing is written, not even to the
// send-without-response characteristic that code 13 writes to.
TEST_F(TransportTest, WritesBeforeTheSendCharacteristicAreDropped) {
  class NoSend : public WriteLog {
   public:
    std::vector<platform::ble::SimService> gattTable() const override {
      auto t = WriteLog::gattTable();
      t[0].characteristics.erase(t[0].characteristics.begin() + 1);  // no FFA2
      return t;
    }
  };
  connectTo(std::make_shared<NoSend>(), 13);
  ASSERT_TRUE(GA_BTv4Discovery::sharedInstance().firstConnectedService());
  EXPECT_FALSE(engine().isConnectedBTv4Device());
  GA_GenericBTv4Controller::sharedInstance().sendBTv4DataWithDict(
      Value::dict({{"data", Value(Bytes(20, 0x44))}, {"isWithResponse", Value(false)}}));
  settle();
  EXPECT_TRUE(log->take().empty());
}

class WriteWaitTest : public TransportTest, public ::testing::WithParamInterface<int> {};

// Code 12 waits for the frame's write report, code 11 (response mode off) for each chunk's: a
// link that drops during the wait ends it.
TEST_P(WriteWaitTest, EndsWhenTheLinkDrops) {
  start(GetParam(), GetParam() == 12);
  platform::ble::Radio::shared()->setFaults("r", {.stallWriteReports = true});
  platform::RunLoop::main().postDelayed(platform::seconds(1),
                                        [] { platform::ble::Radio::shared()->dropLink("r"); });
  engine().sendBTv4Data_isResend_dataOut(0x11, false, Bytes(40, 0x01));
  EXPECT_FALSE(engine().isConnectedBTv4Device());
  EXPECT_EQ(log->take().size(), 1u);
  settle();
  EXPECT_EQ(rec.take(), std::vector<std::string>{"disconnected"});  // the argument-less form answers
}

INSTANTIATE_TEST_SUITE_P(Codes, WriteWaitTest, ::testing::Values(12, 11));

TEST_F(TransportTest, RawChannelRecordAndStartUpPacketInAChannelReply) {
  start(13);
  engine().sendBTv4Data(Value::dict({{"apiCommandID", "55"}, {"apiCommandData", Value(H("01 AA BB CC"))}}));
  settle();
  EXPECT_EQ(log->take(), Calls{"FFA2 4 @800"});
  EXPECT_EQ(log->last, H("01 AA BB CC"));  // unframed, unstuffed
  EXPECT_EQ(engine().getDebugHexString_SendByte(), "01AABBCC");

  const Bytes reply = testing::withCrc(H("00 00 0003 010203"));
  const Bytes head(reply.begin(), reply.begin() + 5), tail(reply.begin() + 5, reply.end());
  const Bytes startUp = H("6607003F000003E801BD");
  // Over Bluetooth LE the start-up packet leaves the reply's buffer alone.
  for (const Bytes& chunk : {head, startUp, tail}) log->notify(UUID::from16(0xFFA1), chunk);
  settle();
  const Calls le = rec.take();
  ASSERT_EQ(le.size(), 2u);
  EXPECT_EQ(le[0], "record SwitchAPI_isBT0x66StartUpResponse");
  // Over classic Bluetooth it empties it: the rest of the reply is not enough for a frame.
  GA_GenericBTv2Controller::sharedInstance().performSelector_onBTv2DeviceConnectedAndOpenedSession();
  for (const Bytes& chunk : {head, startUp, tail}) engine().onBTv2DataReceived(chunk);
  settle();
  EXPECT_EQ(rec.take(), Calls{"record SwitchAPI_isBT0x66StartUpResponse"});
  EXPECT_EQ(le[1].rfind("record ", 0), 0u) << le[1];  // the reply, whole
}

// A classic-radio connection starts with empty receive buffers: the start of a reply left by the
// link before it does not spoil the first reply of the new one.
TEST_F(TransportTest, AClassicConnectionStartsWithEmptyReceiveBuffers) {
  start(13);
  auto& classic = GA_GenericBTv2Controller::sharedInstance();
  const Bytes reply = testing::withCrc(H("00 00 0003 010203"));
  classic.performSelector_onBTv2DeviceConnectedAndOpenedSession();
  engine().onBTv2DataReceived(reply);
  settle();
  const Calls whole = rec.take();
  ASSERT_EQ(whole.size(), 1u);
  engine().onBTv2DataReceived(Bytes(reply.begin(), reply.begin() + 5));
  settle();
  classic.performSelector_onBTv2DeviceConnectedAndOpenedSession();
  engine().onBTv2DataReceived(reply);
  settle();
  EXPECT_EQ(rec.take(), whole);
}

TEST_F(TransportTest, ClassicBluetoothBlocks) {
  engine().setDelegate(&rec);
  engine().setClientCode(7);
  GA_GenericBTv2Controller::sharedInstance().performSelector_onBTv2DeviceConnectedAndOpenedSession();
  auto& session = GA_EADSessionController::sharedController();
  // Command 55 goes out as its data, unframed and unstuffed: a 250-byte frame.
  engine().sendBTv2Data_isResend_dataOut(0x55, false, Bytes(250, 0x11));
  const struct {
    double at;
    size_t written;
  } steps[] = {{0.149, 0}, {0.151, 108}, {0.301, 216}, {0.451, 274}};
  double now = 0;
  for (const auto& s : steps) {
    Clock::advance(platform::seconds(s.at - now));
    now = s.at;
    EXPECT_EQ(session.writtenData().size(), s.written) << s.at;
  }
  // Each block is one accessory frame: 100 bytes of the command frame in 108.
  const Bytes written = session.writtenData();
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 7), H("95 19 6C 1B 12 82 64"));
  // The history marks an acknowledgement sent.
  engine().setIsEnableCommandHistory(true);
  for (const uint8_t cmd : {0xF1, 0x11}) {
    engine().sendBTv2Data_isResend_dataOut(cmd, true, H("01"));
    const Value history = engine().commandHistory();
    ASSERT_FALSE(history.asArray().empty());
    EXPECT_EQ(history.asArray().back(),
              Value::dict(
                  {{"cCmdID", cmd}, {"isReceived", false}, {"isResend", true}, {"isSentAck", cmd == 0xF1}}));
  }
}

}  // namespace
}  // namespace lumo::rivar
