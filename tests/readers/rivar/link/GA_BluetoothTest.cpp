// The link engine over Bluetooth: the receive framings as tables, the accessory frame, and a
// reader on the simulated radio (scan, connection, a command's round trip and its faults).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/ble/AccessoryManager.h"
#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "readers/rivar/link/GA_BTReceiveParser.h"
#include "readers/rivar/link/GA_GenericAudioController.h"
#include "readers/rivar/link/GA_GenericBTv2Controller.h"
#include "readers/rivar/link/GA_GenericBTv4Controller.h"
#include "readers/rivar/link/LinkTestSupport.h"
#include "sim/readers/SimLinkReader.h"
#include "support/CallLog.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Clock;
using platform::Value;
using testing::Bytes;
using testing::H;
using testing::X;
using Calls = std::vector<std::string>;

TEST(GA_BTReceiveParserTest, StuffingAndReplySplitting) {
  EXPECT_EQ(GA_BTReceiveParser::addByteStuffing(H("AA 01 CC")), H("AA CCAA 01 CCCC BB"));
  EXPECT_EQ(GA_BTReceiveParser::addByteStuffing({}), H("AA BB"));
  const struct {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<Bytes> frames;
    int truncated;
    Bytes left;
  } cases[] = {
      {"stuffed reply", {H("AA CCAA 01 CCCC BB")}, {H("AA 01 CC")}, 0, {}},
      {"empty frame", {H("AA BB")}, {}, 0, {}},
      {"escaped end waits", {H("AA 01 CC BB")}, {}, 0, H("AA 01 CC BB")},
      {"escaped escape ends", {H("AA 01 CC CC BB")}, {H("01 CC")}, 0, {}},
      {"two replies in one chunk", {H("AA 01 BB AA 02 03 BB")}, {H("01"), H("0203")}, 0, {}},
      {"BB AA inside hex at an odd place", {H("AA 0B BA A0 BB")}, {H("0B BA A0")}, 0, {}},
      {"in pieces", {H("AA 01"), H("02 CC"), H("BB 03 BB")}, {H("01 02 BB 03")}, 0, {}},
      {"truncated then whole", {H("AA 01 02"), H("AA 05 BB")}, {H("05")}, 1, {}},
      {"first chunk without start dropped", {H("01 AA 02 BB")}, {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GA_BTReceiveParser parser;
    std::vector<Bytes> frames;
    int truncated = 0;
    for (const auto& chunk : c.chunks) {
      auto out = parser.handleAnalyseByteStuffingData_AABB(chunk);
      frames.insert(frames.end(), out.frames.begin(), out.frames.end());
      truncated += out.truncated;
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(truncated, c.truncated);
    EXPECT_EQ(parser.buffer(), c.left);
  }
  EXPECT_TRUE(GA_BTReceiveParser::isStartUpPacket(H("00 6607003F000003E801BD")));
  // Its digits across byte boundaries are not the packet.
  EXPECT_FALSE(GA_BTReceiveParser::isStartUpPacket(H("06 60 70 03 F0 00 00 3E 80 1B D0")));
}

// A reply start followed by bytes that never end: the open reply is dropped once it is longer
// than the longest reply, reported as cut, and the next AA starts a reply again (also within the
// chunk that follows the drop, and in a later chunk that does not begin with AA).
TEST(GA_BTReceiveParserTest, UnendedReplyIsDroppedAtTheLongestReply) {
  constexpr size_t kMax = GA_BTReceiveParser::kMaxStuffedReply;
  const struct {
    const char* name;
    uint8_t filler;
    size_t fillerBytes;
    Bytes after;  // the chunk after the filler
    std::vector<Bytes> frames;
    int truncated;
  } cases[] = {
      {"plain bytes, next reply in its own chunk", 0x01, 4 * kMax, H("AA 05 BB"), {H("05")}, 1},
      {"escaped bytes, next reply mid-chunk", 0xCC, 4 * kMax, H("01 02 AA 06 BB"), {H("06")}, 1},
      {"just under the limit, then its end",
       0x01,
       kMax - 1,
       H("BB AA 07 BB"),
       {Bytes(kMax - 1, 0x01), H("07")},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GA_BTReceiveParser parser;
    std::vector<Bytes> frames;
    int truncated = 0;
    size_t largest = 0;
    auto feed = [&](const Bytes& chunk) {
      auto out = parser.handleAnalyseByteStuffingData_AABB(chunk);
      frames.insert(frames.end(), out.frames.begin(), out.frames.end());
      truncated += out.truncated;
      largest = std::max(largest, parser.buffer().size());
    };
    feed(H("AA"));
    const Bytes filler(4096, c.filler);
    for (size_t sent = 0; sent < c.fillerBytes; sent += filler.size())
      feed(Bytes(filler.begin(), filler.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(filler.size(), c.fillerBytes - sent))));
    feed(c.after);
    EXPECT_LE(largest, kMax);
    EXPECT_EQ(truncated, c.truncated);
    ASSERT_EQ(frames.size(), c.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(frames[i] == c.frames[i]) << i;
    EXPECT_TRUE(parser.buffer().empty());
  }
}

// Every framing holds at most its longest frame, whatever follows a frame start (1 MB here): the
// length framings cut frames by their length, the AA/BB framing drops the reply it cannot end.
TEST(GA_BTReceiveParserTest, EveryFramingHoldsAtMostItsLongestFrame) {
  using Parse = std::function<GA_BTReceiveParser::Output(GA_BTReceiveParser&, const Bytes&)>;
  const struct {
    const char* name;
    Parse parse;
    Bytes start;
    uint8_t filler;
    size_t bound;
  } cases[] = {
      {"AA/BB", [](GA_BTReceiveParser& p, const Bytes& b) { return p.handleAnalyseByteStuffingData_AABB(b); },
       H("AA"), 0x01, GA_BTReceiveParser::kMaxStuffedReply},
      {"channel frames, length FFFF",
       [](GA_BTReceiveParser& p, const Bytes& b) { return p.handleAnalyseByteStuffingData_C11(b); },
       H("40 21 FF FF"), 0x00, 4 + 0xFFFF + 1},
      {"C10, length FFFF",
       [](GA_BTReceiveParser& p, const Bytes& b) { return p.handleAnalyseByteStuffingData_C10(b); },
       H("00 15 00 00 FF FF"), 0x01, 6 + 0xFFFF},
      {"C08 sub-protocol 1, length FFFF",
       [](GA_BTReceiveParser& p, const Bytes& b) { return p.handleAnalyseByteStuffingData_C08(b, 1); },
       H("F0 FF D0 00 FF FF"), 0xF0, 0xFF + 3 + 0xFFFF + 3 + 0xFF},
  };
  const Bytes chunk(4096, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GA_BTReceiveParser parser;
    size_t largest = 0;
    c.parse(parser, c.start);
    for (int i = 0; i < 256; ++i) {
      c.parse(parser, Bytes(chunk.size(), c.filler));
      largest = std::max(largest, parser.buffer().size() + parser.level2().size());
    }
    EXPECT_LE(largest, c.bound);
  }
}

TEST(GA_BTReceiveParserTest, C08AndC10Framing) {
  const auto packets =
      GA_BTReceiveParser::repackageForC08_BLE_Array(testing::cat(H("00"), Bytes(170, 0x11)), 80);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[2].size(), 10u + 3u);
  for (const auto& p : packets) {
    unsigned sum = 0;
    for (uint8_t b : p) sum += b;
    EXPECT_EQ(sum % 256, 0u);
  }
  // Received C08 packets, in chunks cut anywhere: a complete packet is handed on whole; a message
  // longer than its first packet is joined from the packets' payloads.
  const auto packet = [](const Bytes& b) {
    return testing::cat(b, Bytes{GA_BTReceiveParser::calculateC08_BleChecksum(b)});
  };
  const Bytes whole = packet(H("F0 04 10 01 AA BB"));
  const Bytes first = packet(H("F0 04 10 05 A1 A2")), second = packet(H("F0 04 A3 A4 A5 A6"));
  const Bytes ack = packet(H("F1 02 01 00"));
  const Bytes joined = testing::cat(testing::cat(H("77"), first), second);
  const struct {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<Bytes> frames;
    int subProtocol = 0;
  } c08[] = {
      {"whole packet", {whole}, {whole}},
      {"acknowledgement packet", {ack}, {ack}},
      {"message over two packets, cut anywhere",
       {Bytes(joined.begin(), joined.begin() + 3), Bytes(joined.begin() + 3, joined.begin() + 10),
        Bytes(joined.begin() + 10, joined.end())},
       {H("10 05 A1 A2 A3 A4 A5 A6")}},
      {"an empty packet in between ends nothing",
       {first, packet(H("F0 00")), second},
       {H("10 05 A1 A2 A3 A4 A5 A6")}},
      {"sub-protocol 1: an empty packet before the length is in ends nothing",
       {packet(H("F0 03 D0 00 00")), packet(H("F0 00")), packet(H("F0 01 00"))},
       {H("D0 00 00 00")},
       1},
  };
  for (const auto& c : c08) {
    SCOPED_TRACE(c.name);
    GA_BTReceiveParser parser;
    std::vector<Bytes> frames;
    for (const auto& chunk : c.chunks) {
      auto got = parser.handleAnalyseByteStuffingData_C08(chunk, c.subProtocol);
      frames.insert(frames.end(), got.frames.begin(), got.frames.end());
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_TRUE(parser.buffer().empty());
    EXPECT_TRUE(parser.level2().empty());
  }
  GA_BTReceiveParser c10;
  auto out = c10.handleAnalyseByteStuffingData_C10(H("77 00 11 01 02 00 15 00 00 00 02"));
  EXPECT_EQ(out.frames, std::vector<Bytes>{H("00 11 01 02")});
  out = c10.handleAnalyseByteStuffingData_C10(H("AB CD"));
  EXPECT_EQ(out.frames, std::vector<Bytes>{H("00 15 00 00 00 02 AB CD")});
}

TEST(GA_GenericBTv2ControllerTest, AccessoryFrame) {
  EXPECT_EQ(GA_GenericBTv2Controller::wrapFrame(H("01 02")), H("95 19 0A 1B 12 82 02 01 02 EE"));
  EXPECT_EQ(*GA_GenericBTv2Controller::unwrapFrame(H("95 19 0A 1B 12 82 02 00 01 02 EE")), H("01 02"));
  EXPECT_FALSE(GA_GenericBTv2Controller::unwrapFrame(H("95 19 0A 1B 12 82 02 00 01")));
}

// The classic scan lists the accessories found with the one whose session is open ("" before).
class ClassicScanTest : public testing::LumoTest {};

TEST_F(ClassicScanTest, ScanListNamesTheConnectedAccessory) {
  struct Accessory : platform::ble::SimAccessory {
    std::vector<std::string> protocolStrings() const override { return {"com.rivar.emv"}; }
  };
  struct Lists : GA_GenericBTv2ControllerDelegate, testing::CallLog {
    void onBTv2DeviceListRefresh_foundDevices(const std::string& connected,
                                              const std::vector<std::string>& found) override {
      std::string text = "[" + connected + "]";
      for (const auto& name : found) text += " " + name;
      add(text);
    }
  } lists;
  auto accessories = platform::ble::AccessoryManager::shared();
  accessories->add("M1", std::make_shared<Accessory>());
  accessories->add("M2", std::make_shared<Accessory>());
  auto& classic = GA_GenericBTv2Controller::sharedInstance();
  classic.setDelegate(&lists);
  classic.scanBTv2Device({""}, {}, 10);
  Clock::advance(platform::seconds(1.5));
  classic.connectBTv2Device("M2");
  Clock::advance(platform::seconds(1.0));
  EXPECT_EQ(lists.take(), (Calls{"[] M1 M2", "[M2] M1 M2"}));
  classic.setDelegate(nullptr);
  classic.closeBTv2SessionAndReset();
}

// An error reported while the session is still opening cancels its connected report; any code does,
// only 0 and 1 also mark no device connected.
TEST_F(ClassicScanTest, AnErrorWhileTheSessionOpensCancelsTheConnectedReport) {
  struct Accessory : platform::ble::SimAccessory {
    std::vector<std::string> protocolStrings() const override { return {"com.rivar.emv"}; }
  };
  struct Reports : GA_GenericBTv2ControllerDelegate, testing::CallLog {
    void onBTv2DeviceConnectedAndOpenedSession() override { add("connected"); }
    void onBTv2Error(int code) override { add("error " + std::to_string(code)); }
  } reports;
  platform::ble::AccessoryManager::shared()->add("M1", std::make_shared<Accessory>());
  auto& classic = GA_GenericBTv2Controller::sharedInstance();
  classic.setDelegate(&reports);
  const struct {
    const char* name;
    int error;  // -1: none
    Calls calls;
    bool connected;
  } cases[] = {
      {"no error: connected", -1, {"connected"}, true},
      {"error 2 while opening", 2, {"error 2"}, false},
      {"error 0 while opening", 0, {"error 0"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    classic.connectBTv2Device("M1");
    if (c.error >= 0) classic.onBTv2Error(c.error);
    Clock::advance(platform::seconds(1.0));
    EXPECT_EQ(reports.take(), c.calls);
    EXPECT_EQ(classic.isConnectedBTv2Device(), c.connected);
    classic.closeBTv2SessionAndReset();
    Clock::advance(platform::seconds(1.0));
  }
  // Once connected, error 2 leaves the connection marked; error 1 clears it.
  classic.connectBTv2Device("M1");
  Clock::advance(platform::seconds(1.0));
  classic.onBTv2Error(2);
  EXPECT_TRUE(classic.isConnectedBTv2Device());
  classic.onBTv2Error(1);
  EXPECT_FALSE(classic.isConnectedBTv2Device());
  EXPECT_EQ(reports.take(), (Calls{"connected", "error 2", "error 1"}));
  classic.setDelegate(nullptr);
  classic.closeBTv2SessionAndReset();
}

// Records engine and transport reports with the thread they came on.
class BtRecorder : public GA_GenericAudioControllerDelegate,
                   public GA_BTv4ScanAndConnectionDelegate,
                   public testing::CallLog {
 public:
  void onEvent(int code) override { add("event " + std::to_string(code)); }
  void onAudioStateChange(int) override {}
  void onDataReceived_data_cResendByte(uint8_t cmd, const Bytes& data, uint8_t) override {
    add("data " + std::to_string(cmd) + " " + X(data) +
        (GA_GenericAudioController::sharedController().isValidationThread() ? " (validation)" : ""));
  }
  void onBTv4DeviceConnected() override { add("connected"); }
  void onBTv4DeviceDisconnectedWithDict(const Value* dict) override {
    add(std::string("disconnected ") + (dict ? dict->getString("name") : "nil"));
  }
  void onBTv4DidUpdateState(int s) override { add("state " + std::to_string(s)); }
  void onBTv4Error(int code) override { add("error " + std::to_string(code)); }
  void onBTv4ScanTimeout_RSSI(const std::vector<PeripheralRef>& found,
                              const std::vector<int>& rssi) override {
    add("scan timeout " + std::to_string(found.size()) + " " + (rssi.empty() ? "" : std::to_string(rssi[0])));
  }
  void onBTv4DeviceListRefresh_foundDevices_RSSI(const PeripheralRef&,
                                                 const std::vector<PeripheralRef>& found,
                                                 const std::vector<int>& rssi) override {
    std::lock_guard g(m);
    lastFound = found;
    lastRssi = rssi;
  }
  void onBTv4DeviceListRefreshWithDict(const Value& dict) override {
    std::lock_guard g(m);
    lastList = dict;
  }
  std::mutex m;
  Value lastList;
  std::vector<PeripheralRef> lastFound;
  std::vector<int> lastRssi;
};

class RadioLinkTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    reader = std::make_shared<sim::SimLinkReader>();
    platform::ble::SimPeripheralOptions options;
    options.rssi = -100;
    options.rssiJitter = 0;
    options.mtu = 23;
    radio()->add("link", reader, options);
    engine().setDelegate(&rec);
    engine().setBTv4ScanAndConnectionDelegate(&rec);
    engine().setClientCode(7);
    settle();  // the radio's first state report
    rec.take();
  }
  void TearDown() override {
    engine().setDelegate(nullptr);
    engine().setBTv4ScanAndConnectionDelegate(nullptr);
    LumoTest::TearDown();
  }
  static GA_GenericAudioController& engine() { return GA_GenericAudioController::sharedController(); }
  static std::shared_ptr<platform::ble::Radio> radio() { return platform::ble::Radio::shared(); }
  static void settle(double s = 0.5) { Clock::advance(platform::seconds(s)); }
  platform::ble::PeripheralRef scan() {
    {
      std::lock_guard g(rec.m);
      rec.lastFound.clear();
    }
    engine().scanBTv4Devices_scanTimeout_minRSSI({""}, 0, -70);
    settle();
    std::lock_guard g(rec.m);
    return rec.lastFound.empty() ? nullptr : rec.lastFound.front();
  }
  void connect() {
    auto p = scan();
    ASSERT_TRUE(p);
    engine().stopScanBTv4();
    engine().connectBTv4(p);
    settle();
    ASSERT_EQ(rec.take(), (Calls{"connected", "data 102 6607003F000003E801BD (validation)"}));
  }
  std::string roundTrip() {
    engine().sendBTv4Data_isResend_dataOut(0x10, false, H("AABBCC 0102 030405060708090A0B0C0D0E0F"));
    settle();
    auto calls = rec.take();
    std::string out;
    for (auto& c : calls) out += (out.empty() ? "" : "; ") + c;
    return out;
  }

  std::shared_ptr<sim::SimLinkReader> reader;
  BtRecorder rec;
};

TEST_F(RadioLinkTest, ScanListsTheReaderWithItsSignalAndDropsASilentOne) {
  ASSERT_TRUE(scan());
  {
    std::lock_guard g(rec.m);
    EXPECT_EQ(rec.lastRssi, std::vector<int>{-100});  // under the floor, still listed for code 7
  }
  radio()->setAdvertising("link", false);
  settle(14);
  EXPECT_EQ(GA_BTv4Discovery::sharedInstance().foundPeripherals().size(), 1u);
  settle(8);
  EXPECT_TRUE(GA_BTv4Discovery::sharedInstance().foundPeripherals().empty());
  engine().stopScanBTv4();
  // Code 11 keeps readers under the floor out.
  radio()->setAdvertising("link", true);
  engine().setClientCode(11);
  settle();
  EXPECT_FALSE(scan());
  engine().stopScanBTv4();
}

// A name filter passes a reader whose name holds it, in any case; an empty filter passes all.
TEST_F(RadioLinkTest, NameFiltersOfTheScan) {
  const struct {
    std::vector<std::string> filters;
    size_t found;
  } cases[] = {{{}, 1}, {{""}, 1}, {{"LI"}, 1}, {{"xyz"}, 0}, {{"xyz", ""}, 1}, {{"xyz", "iNk"}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.filters));
    engine().scanBTv4Devices_scanTimeout_minRSSI(c.filters, 0, -70);
    settle();
    EXPECT_EQ(GA_BTv4Discovery::sharedInstance().foundPeripherals().size(), c.found);
    engine().stopScanBTv4();
    GA_BTv4Discovery::sharedInstance().clearFoundPeripherals();
    settle();
  }
}

TEST_F(RadioLinkTest, CommandRoundTripsAndSurvivesFaults) {
  connect();
  // A second connection attempt is refused and the reader stays connected.
  engine().connectBTv4(GA_BTv4Discovery::sharedInstance().getConnectedPeripheral());
  settle();
  EXPECT_EQ(rec.take(), Calls{"error 4"});
  EXPECT_TRUE(engine().isConnectedBTv4Device());
  const std::string reply = "data 17 AABBCC0102030405060708090A0B0C0D0E0F (validation)";
  const std::string ack = "data 241 1000 (validation)";
  EXPECT_EQ(roundTrip(), ack + "; " + reply);
  EXPECT_EQ(reader->receivedCommands().back().data, H("AABBCC 0102 030405060708090A0B0C0D0E0F"));

  // The acknowledgement and the reply's first piece arrive twice: the repeated start of the reply
  // ends the first copy (event 13) and the reply is still delivered once.
  radio()->setFaults("link", {.duplicateNotifications = 2});
  EXPECT_EQ(roundTrip(), ack + "; " + ack + "; event 13; " + reply);

  radio()->setFaults("link", {.corruptNotifications = 1});
  EXPECT_EQ(roundTrip(), "event 12; " + reply);

  radio()->setFaults("link", {.dropNotifications = 1});
  EXPECT_EQ(roundTrip(), reply);  // the lost acknowledgement leaves the reply whole

  // The link drops in the middle of a reply: the next reply after reconnecting is clean.
  radio()->setFaults("link", {.delayNotifications = 2, .delay = platform::seconds(1)});
  engine().sendBTv4Data_isResend_dataOut(0x10, false, H("01"));
  settle(0.05);
  radio()->dropLink("link");
  settle(2);
  EXPECT_EQ(rec.take(), Calls{"disconnected link"});
  connect();
  EXPECT_EQ(roundTrip(), ack + "; " + reply);
}

// The list is refreshed on connection only when the discovery is asked to.
TEST_F(RadioLinkTest, ListRefreshOnConnectionWhenAskedFor) {
  for (const bool ask : {false, true}) {
    SCOPED_TRACE(ask);
    GA_BTv4Discovery::sharedInstance().setIsRequireDeviceListRefreshCallbackAfterConnectedPeripheral(ask);
    auto p = scan();
    ASSERT_TRUE(p);
    engine().stopScanBTv4();
    {
      std::lock_guard g(rec.m);
      rec.lastFound.clear();
    }
    engine().connectBTv4(p);
    settle();
    {
      std::lock_guard g(rec.m);
      EXPECT_EQ(rec.lastFound.size(), ask ? 1u : 0u);
    }
    engine().disconnectBTv4();
    settle();
    rec.take();
  }
  GA_BTv4Discovery::sharedInstance().setIsRequireDeviceListRefreshCallbackAfterConnectedPeripheral(false);

  // The list names, besides the readers found, those the system said were connected when last asked.
  connect();
  ASSERT_EQ(engine().retrieveConnectedPeripheralsWithServices("").size(), 1u);
  const std::string id = engine().getConnectedPeripheral()->identifier();
  engine().disconnectBTv4();
  settle();
  std::lock_guard g(rec.m);
  EXPECT_EQ(rec.lastList["connectedPeripherals"].toJsonString(), "[\"" + id + "\"]");
  EXPECT_TRUE(rec.lastList["foundPeripherals"].empty());
}

// A scan with a time-out ends after it with the readers found and stops; a change of the adapter
// ends it at once, and its time-out is then never reported.
TEST_F(RadioLinkTest, ScanTimeOut) {
  engine().scanBTv4Devices_scanTimeout_minRSSI({""}, 2, -127);
  settle(1.8);
  EXPECT_EQ(rec.take(), Calls{});
  settle(0.4);
  EXPECT_EQ(rec.take(), Calls{"scan timeout 1 -100"});
  GA_BTv4Discovery::sharedInstance().clearFoundPeripherals();
  settle(2);
  EXPECT_TRUE(GA_BTv4Discovery::sharedInstance().foundPeripherals().empty());  // the scan stopped

  engine().scanBTv4Devices_scanTimeout_minRSSI({""}, 2, -127);
  settle(0.5);
  radio()->setPower(false);
  settle(3);
  EXPECT_EQ(rec.take(), Calls{"state 4"});
}

TEST_F(RadioLinkTest, PowerOffWithAReaderConnected) {
  connect();
  radio()->setPower(false);
  settle();
  EXPECT_EQ(rec.take(), (Calls{"disconnected nil", "state 4"}));
  EXPECT_FALSE(engine().isConnectedBTv4Device());
}

// The central reports the state it starts in a moment after it is made, and the first scan is
// what makes it: that report may come after the scan started. It changes nothing, and the scan
// goes on; a real change of the adapter (off, then on again) still ends it.
TEST_F(RadioLinkTest, TheAdaptersFirstReportLeavesARunningScanAlone) {
  auto found = [&] {
    std::lock_guard g(rec.m);
    return rec.lastFound.size();
  };
  engine().scanBTv4Devices_scanTimeout_minRSSI({""}, 0, -70);
  GA_GenericBTv4Controller::sharedInstance().onBTv4DidUpdateState(5);  // on, as it was
  settle();
  EXPECT_EQ(rec.take(), Calls{"state 5"});
  EXPECT_EQ(found(), 1u);
  EXPECT_EQ(GA_BTv4Discovery::sharedInstance().foundPeripherals().size(), 1u);

  radio()->setPower(false);
  settle();
  radio()->setPower(true);
  settle();
  EXPECT_EQ(rec.take(), (Calls{"state 4", "state 5"}));
  EXPECT_TRUE(GA_BTv4Discovery::sharedInstance().foundPeripherals().empty());
  settle(2);
  EXPECT_TRUE(GA_BTv4Discovery::sharedInstance().foundPeripherals().empty());  // no scan runs
}

TEST_F(RadioLinkTest, ConnectionErrors) {
  class NoReceive : public sim::SimLinkReader {
   public:
    std::vector<platform::ble::SimService> gattTable() const override {
      auto t = SimLinkReader::gattTable();
      t[0].characteristics.erase(t[0].characteristics.begin());  // no FFA1
      return t;
    }
  };
  radio()->remove("link");
  radio()->add("half", std::make_shared<NoReceive>());
  auto p = scan();
  ASSERT_TRUE(p);
  engine().stopScanBTv4();
  engine().connectBTv4_connectTimeout_characteristicNotFoundTimeout(p, 10, 10);
  settle(9);
  EXPECT_TRUE(rec.take().empty());
  engine().connectBTv4(p);  // already connected
  engine().connectBTv4(nullptr);
  settle(1.5);
  EXPECT_EQ(rec.take(), (Calls{"error 4", "error 5", "error 6"}));
  engine().disconnectBTv4();
  settle();
  rec.take();
  engine().readRssiOfConnectedDevice();
  settle();
  EXPECT_EQ(rec.take(), Calls{"error 10"});
  // A reader that does not answer: time-out (error 2); one that refuses: error 1.
  radio()->setInRange("half", false);
  engine().connectBTv4(p);
  settle(1);
  // The discovery asked again for the reader it is connecting: error 3, the attempt goes on.
  GA_BTv4Discovery::sharedInstance().connectPeripheral_connectTimeout(p, 10);
  settle(10);
  radio()->setInRange("half", true);
  radio()->setFaults("half", {.refuseConnections = true});
  engine().connectBTv4(p);
  settle();
  EXPECT_EQ(rec.take(), (Calls{"error 3", "error 2", "error 1"}));
  // Asking for a known reader by its identifier starts no connection, so no time-out follows.
  EXPECT_EQ(engine().retrievePeripheralsWithUUID(p->identifier()).size(), 1u);
  settle(11);
  EXPECT_EQ(rec.take(), Calls{});
}

// The integrated reader's channel replies over either radio: a reply cut off in the middle is
// dropped 8 s after its last piece, so the next reply is read from its own start; the reader's
// start-up packet is reported at once, and ends a reply begun on the classic radio only.
class ChannelReceiveTest : public testing::LumoTest {};

TEST_F(ChannelReceiveTest, AnUnfinishedReplyIsDroppedAfterEightSeconds) {
  class Records : public GA_GenericAudioControllerDelegate, public testing::CallLog {
   public:
    void onEvent(int code) override { add("event " + std::to_string(code)); }
    void onAudioStateChange(int) override {}
    void onDataReceived(const Value& record) override {
      const Value* data = record.find("channelData");
      add("record " + (data ? X(data->asBytes()) : std::string()));
    }
  } rec;
  auto& engine = GA_GenericAudioController::sharedController();
  engine.setDelegate(&rec);
  engine.setClientCode(13);
  const Bytes reply = testing::withCrc("40 21 00 02 AB CD");
  const struct {
    bool classic;
    Calls startUpMidReply;  // the reader's start-up packet arrives inside a reply
  } radios[] = {
      {true, {"record "}},                  // the classic radio drops the reply begun so far
      {false, {"record ", "record ABCD"}},  // the low-energy radio keeps it
  };
  for (const auto& radio : radios) {
    const bool classic = radio.classic;
    SCOPED_TRACE(classic ? "classic radio" : "low-energy radio");
    const auto receive = [&](const Bytes& chunk) {
      if (classic)
        engine.onBTv2DataReceived(chunk);
      else
        engine.onBTv4DataReceived(chunk);
    };
    receive(Bytes(reply.begin(), reply.begin() + 4));
    Clock::advance(platform::seconds(7.9));
    receive(Bytes(reply.begin() + 4, reply.end()));  // the rest still joins it
    Clock::advance(platform::seconds(0.1));
    EXPECT_EQ(rec.take(), Calls{"record ABCD"});
    receive(Bytes(reply.begin(), reply.begin() + 5));
    Clock::advance(platform::seconds(8.1));
    receive(reply);
    Clock::advance(platform::seconds(0.1));
    EXPECT_EQ(rec.take(), Calls{"record ABCD"});
    receive(Bytes(reply.begin(), reply.begin() + 3));
    receive(H("6607003F000003E801BD"));
    receive(Bytes(reply.begin() + 3, reply.end()));
    Clock::advance(platform::seconds(0.1));
    EXPECT_EQ(rec.take(), radio.startUpMidReply);
    Clock::advance(platform::seconds(8.1));  // what is left of the reply is dropped
  }
  engine.setDelegate(nullptr);
}

// A reply that arrives while the link is set up in another code's framing (a late answer to the
// last command of the old-firmware reader, while a new read passes through the integrated
// controller's set-up) is not left half-read for the next reply in the old framing to trip on.
TEST_F(ChannelReceiveTest, AReplyReadUnderAnotherCodeDoesNotCutTheNextOneShort) {
  class Records : public GA_GenericAudioControllerDelegate, public testing::CallLog {
   public:
    void onEvent(int code) override { add("event " + std::to_string(code)); }
    void onAudioStateChange(int) override {}
    void onDataReceived_data(uint8_t cmd, const Bytes&) override { add("data " + std::to_string(cmd)); }
    void onDataReceived(const Value&) override { add("record"); }
  } rec;
  auto& engine = GA_GenericAudioController::sharedController();
  engine.setDelegate(&rec);
  engine.setClientCode(7);
  engine.setClientCode(13);
  engine.onBTv4DataReceived(H("AAF104F18ABB"));  // the refusal of the old read's last command
  Clock::advance(platform::seconds(0.1));
  engine.setClientCode(7);
  engine.onBTv4DataReceived(H("AA0500000101FFBB"));  // the new read's first reply
  Clock::advance(platform::seconds(0.1));
  const Calls calls = rec.take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "event 13"), 0) << ::testing::PrintToString(calls);
  engine.setDelegate(nullptr);
}

}  // namespace
}  // namespace lumo::rivar
