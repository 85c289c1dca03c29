// The Ovrin Bluetooth link and controller against a module on the radio stand-in: opening with
// its time-outs, reply frames, the reply timer (one outcome per command) and the link's ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

#include "OvrinBtTestSupport.h"
#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "readers/ovrin/OvrinCommunicationManagerBase.h"
#include "readers/ovrin/Transactioninfo.h"

namespace lumo::ovrin {
namespace {

using bttest::bytesOf;
namespace ble = platform::ble;

const ble::UUID kDeviceInfo = ble::UUID::from16(0x180A);
const ble::UUID kHardwareRevision = ble::UUID::from16(0x2A27);

// A reader module that answers nothing by itself: the test sends its notifications.
class QuietModule : public bttest::ModuleUnderTest {
 public:
  QuietModule() : ModuleUnderTest(ble::kPropertyWrite) {}
  std::vector<ble::SimService> gattTable() const override {
    auto table = ModuleUnderTest::gattTable();
    table.push_back({kDeviceInfo, {{kHardwareRevision, ble::kPropertyRead}}});
    return table;
  }
  std::vector<uint8_t> onRead(const ble::UUID& c) override {
    if (c == kHardwareRevision) return {'R', '1'};
    return ModuleUnderTest::onRead(c);
  }
  void onConnected() override { ++connections; }
  int connections = 0;
};

// Records every report as text.
class Recorder : public CommunicationCallBack, public DeviceSearchListener {
 public:
  void onWaitingForCardSwipe() override { add("waiting card"); }
  void EmvOperationWaitiing() override { add("waiting user"); }
  void onICResponse(int, const std::string&, const std::string&) override {}
  void onLoadParam(const std::string&) override {}
  void onDeviceKind(int kind) override { add("kind " + std::to_string(kind)); }
  void dataArrive(const ParsedReply* record, int status) override {
    add("data " + (record ? record->codeText() + " " + std::to_string(record->status) : "none") + " " +
        std::to_string(status));
  }
  void onTimeout() override { add("reader timeout"); }
  void onError(int code, const std::string& message) override {
    add("error " + std::to_string(code) + " " + message);
  }
  void closeOk() override { add("closeOk"); }
  void onGetKsnCompleted(const std::string& ksn) override {
    const auto* mgr = OvrinCommunicationManagerBase::existing();
    add("ksn " + ksn + (mgr && mgr->commandInFlight() ? " in flight" : ""));
  }
  void onGetKsnAndVersionCompleted(const std::vector<std::string>& v) override { add("version " + v.back()); }
  void onDecodeCompleted(const CardReadResult& r) override { add("card " + r.cardNumber); }
  void didfinishICUpdate() override { add("repair done"); }
  void discoverOneDevice(const ble::PeripheralRef& p) override {
    add("found " + p->name());
    found = p;
  }
  void discoverComplete() override { add("scan over"); }

  std::vector<std::string> take() {
    std::lock_guard lock(m);
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  ble::PeripheralRef found;

 private:
  void add(const std::string& e) {
    std::lock_guard lock(m);
    events.push_back(e);
  }
  std::mutex m;
  std::vector<std::string> events;
};

class OvrinBtControllerTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    module = std::make_shared<QuietModule>();
    ble::SimPeripheralOptions options;
    options.mtu = 23;
    ble::Radio::shared()->add("OV-1", module, options);
  }
  OvrinCommunicationManagerBase& mgr() { return OvrinCommunicationManagerBase::getInstance(); }

  // Runs a blocking open on a worker, as the adapter does; returns its result and how long it took.
  std::pair<int, double> openOnWorker(const ble::PeripheralRef& p, long timeoutMs) {
    return onWorker([&] { return mgr().openDevice_cb_timeout(p, &rec, timeoutMs); });
  }
  std::pair<int, double> onWorker(const std::function<int()>& open) {
    platform::SerialQueue worker("open");
    std::atomic<bool> done{false};
    int result = 99;
    const auto start = platform::Clock::now();
    platform::MonoTime end{};
    worker.async([&] {
      result = open();
      end = platform::Clock::now();
      done = true;
    });
    platform::RunLoop::main().runUntil([&] { return done.load(); }, platform::seconds(60));
    return {result, std::chrono::duration<double>(end - start).count()};
  }
  void scan() {
    mgr().searchDevices(&rec, 3000);
    platform::RunLoop::main().runFor(platform::seconds(3.5));
  }
  void connect() {
    scan();
    ASSERT_TRUE(rec.found);
    ASSERT_EQ(openOnWorker(rec.found, 15000).first, 0);
    untilUsable();
    rec.take();
    module->take();
  }
  void notify(const std::string& hex) {
    module->notify(bttest::kTransRead, bytesOf(hex));
    platform::RunLoop::main().runFor(platform::millis(50));
  }
  static void runFor(double s) { platform::RunLoop::main().runFor(platform::seconds(s)); }
  // The link is usable once the reply characteristic notifies, which the radio's own thread
  // reports: wait for that, not for a fixed time (a loaded machine takes longer).
  void untilUsable() {
    platform::RunLoop::main().runUntil([this] { return mgr().isConnected(); }, platform::seconds(10));
    runFor(0.5);
  }

  std::shared_ptr<QuietModule> module;
  Recorder rec;
};

// 6D, LEN, 00 02 80 STATUS 00 00, check byte.
std::string reply(uint8_t cls, uint8_t sub, uint8_t status) {
  Bytes payload{0x00, cls, sub, status, 0x00, 0x00};
  Bytes frame{0x6D, 0x00, static_cast<uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(xorOf(frame.data(), frame.size()));
  return BinToHex(frame);
}

TEST_F(OvrinBtControllerTest, ScanListsNamedReadersOnceAndEndsOnItsWholeSeconds) {
  ble::Radio::shared()->add("", std::make_shared<QuietModule>());  // no name: never listed
  mgr().searchDevices(&rec, 1500);
  runFor(0.9);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"found OV-1"}));
  runFor(0.2);  // 1500 ms scans for 1 s
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"scan over"}));
  EXPECT_EQ(mgr().central().deviceCount(), 1u);

  const auto scansOver = [&] {
    auto events = rec.take();
    return std::count(events.begin(), events.end(), std::string("scan over"));
  };
  // A second search during a scan restarts its timer.
  mgr().searchDevices(&rec, 2000);
  runFor(1.5);
  mgr().searchDevices(&rec, 2000);
  runFor(1.5);
  EXPECT_EQ(scansOver(), 0);
  runFor(0.6);
  EXPECT_EQ(scansOver(), 1);
  // Under a second, the search ends at once.
  mgr().searchDevices(&rec, 999);
  runFor(0.01);
  EXPECT_EQ(scansOver(), 1);
  runFor(1);  // and no scan starts after it: nothing more is found
  EXPECT_TRUE(rec.take().empty());
  // An open during a scan ends the scan first.
  mgr().searchDevices(&rec, 15000);
  runFor(1);
  ASSERT_TRUE(rec.found);
  EXPECT_EQ(openOnWorker(rec.found, 15000).first, 0);
  EXPECT_EQ(scansOver(), 1);
  EXPECT_FALSE(mgr().isSearching());
}

// Each new reader is reported with a dictionary: its identifier in upper case gives its name, and
// "mainKey" gives the identifier.
TEST_F(OvrinBtControllerTest, AScanReportNamesTheReaderByItsUpperCaseIdentifier) {
  ble::SimPeripheralOptions lowerCase;
  lowerCase.identifier = "ab12cd34-0000-4000-8000-00000000ef56";
  ble::Radio::shared()->add("OV-L", std::make_shared<QuietModule>(), lowerCase);
  struct Devices : DeviceSearchListener {
    void discoverOneDevice(const ble::PeripheralRef& p) override { order.push_back(p->name()); }
    void discoverComplete() override {}
    void discoverBLeDevice(const platform::Value& device) override {
      const std::string id = device.getString("mainKey");
      order.push_back(id + "=" + device.getString(id) + " (" + std::to_string(device.size()) + ")");
    }
    std::vector<std::string> order;
  } devices;
  mgr().searchDevices(&devices, 1500);
  runFor(1.2);
  ASSERT_EQ(devices.order.size(), 4u);
  const auto at = std::find(devices.order.begin(), devices.order.end(), "OV-L");
  ASSERT_NE(at, devices.order.end());
  ASSERT_NE(at + 1, devices.order.end());
  EXPECT_EQ(*(at + 1), "AB12CD34-0000-4000-8000-00000000EF56=OV-L (2)");
}

// A reader that refuses the connect ends the open at once (after its first second), not at its
// time-out: nothing else would come meanwhile.
TEST_F(OvrinBtControllerTest, AnOpenTheReaderRefusesFailsWithoutWaitingOutItsTimeOut) {
  scan();
  ASSERT_TRUE(rec.found);
  ble::Radio::shared()->setFaults("OV-1", {.refuseConnections = true});
  auto [result, took] = openOnWorker(rec.found, 15000);
  EXPECT_EQ(result, -1);
  EXPECT_LT(took, 2.0);
}

TEST_F(OvrinBtControllerTest, AnOpenThatNeverCompletesFailsAfterASecondPlusItsWholeSeconds) {
  scan();
  ble::Radio::shared()->setInRange("OV-1", false);
  struct Case {
    long timeoutMs;
    double seconds;
  };
  for (const Case& c : {Case{15000, 16.0}, Case{500, 1.0}}) {
    auto [result, took] = openOnWorker(rec.found, c.timeoutMs);
    EXPECT_EQ(result, -1) << c.timeoutMs;
    EXPECT_NEAR(took, c.seconds, 0.05) << c.timeoutMs;
  }
}

// An open by identifier finds the reader through the radio (none: it fails after its first
// second); an open while the link is usable answers at once and connects nothing.
TEST_F(OvrinBtControllerTest, OpensByIdentifierAndAnOpenOfAUsableLinkTouchesNothing) {
  scan();
  ASSERT_TRUE(rec.found);
  const std::string identifier = rec.found->identifier();
  auto byIdentifier = [&](const std::string& id) {
    return onWorker([&] { return mgr().openDevice_cbDelegate_timeout(id, &rec, 15000); });
  };
  auto [unknown, tookUnknown] = byIdentifier("00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(unknown, -1);
  EXPECT_NEAR(tookUnknown, 1.0, 0.05);
  EXPECT_EQ(module->connections, 0);

  EXPECT_EQ(byIdentifier(identifier).first, 0);
  untilUsable();
  EXPECT_EQ(module->connections, 1);
  for (int again = 0; again < 2; ++again) {
    auto [result, took] = again == 0 ? byIdentifier(identifier) : openOnWorker(rec.found, 15000);
    EXPECT_EQ(result, 0) << again;
    EXPECT_LT(took, 0.01) << again;
  }
  EXPECT_EQ(module->connections, 1);
  EXPECT_TRUE(mgr().isConnected());
}

TEST_F(OvrinBtControllerTest, ACommandFramesItsPacketAndAReplyInPiecesEndsItOnce) {
  connect();
  ASSERT_TRUE(mgr().isConnected());
  ASSERT_EQ(mgr().Request_GetExtKsn(), 0);
  runFor(0.2);
  auto writes = module->take();
  EXPECT_NE(std::find(writes.begin(), writes.end(), "ack 4D0006000280040000CD"), writes.end());
  const std::string frame = reply(0x02, 0x80, 0x0E);
  notify(frame.substr(0, 6));
  notify(frame.substr(6, 8));
  EXPECT_TRUE(rec.take().empty());
  notify(frame.substr(14));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"data 0280 14 0"}));
  EXPECT_FALSE(mgr().hasReplyTimer());
  // The same reply again belongs to no command; the old timer reports nothing either.
  notify(frame);
  runFor(20);
  EXPECT_TRUE(rec.take().empty());

  // A reply handed to ParseResult from another thread ends its command as one from the link does:
  // no time-out follows; another command's reply is parsed but ends nothing.
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "its reply" : "another command's reply");
    ASSERT_EQ(mgr().Request_GetExtKsn(), 0);
    const Bytes bytes = HexToBin(answers ? frame : reply(0x09, 0x08, 0x00)).value_or(Bytes{});
    ParsedReply parsed;
    const auto [result, took] =
        onWorker([&] { return mgr().ParseResult(bytes.data(), bytes.size(), parsed); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(parsed.codeText(), answers ? "0280" : "0908");
    EXPECT_EQ(mgr().commandInFlight(), !answers);
    EXPECT_EQ(mgr().hasReplyTimer(), !answers);
    runFor(10);
    EXPECT_EQ(rec.take(), answers ? std::vector<std::string>{} : std::vector<std::string>{"data none -3"});
  }
}

TEST_F(OvrinBtControllerTest, TheReplyTimerIsTheTimeoutBytePlusFiveAndANewCommandReplacesIt) {
  connect();
  mgr().mySendData("00090a1e0000");  // TIMEOUT 0x1E: 35 s
  runFor(34.9);
  EXPECT_TRUE(rec.take().empty());
  runFor(0.2);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"data none -3"}));

  // A stale timer never reports for the command that followed it.
  mgr().mySendData("00090a1e0000");
  runFor(10);
  mgr().Request_GetExtKsn();  // 4 + 5 s
  runFor(8.9);
  EXPECT_TRUE(rec.take().empty());
  runFor(30);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"data none -3"}));
}

std::string replyWith(uint8_t cls, uint8_t sub, uint8_t status, const Bytes& data);

TEST_F(OvrinBtControllerTest, AWaitingReplyKeepsTheCommandAliveAndABadFrameEndsNothing) {
  connect();
  mgr().mySendData("0002a01e0000");
  runFor(30);
  notify(reply(0x02, 0xA0, 0x80));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"waiting card"}));
  EXPECT_TRUE(mgr().commandInFlight());
  std::string bad = reply(0x02, 0xA0, 0x00);
  bad.back() = bad.back() == '0' ? '1' : '0';  // wrong check byte: dropped
  notify(bad);
  notify("6d0008");                 // a frame announced shorter than what follows ...
  notify(reply(0x02, 0xA0, 0x01));  // ... runs past its end: dropped
  notify(replyWith(0x02, 0xA0, 0x00, {0x02, 0x18, 0x44, 0x00, 0x00}));  // less than its flags announce
  runFor(34.7);  // the five frames above took 0.25 s of the 35
  EXPECT_EQ(rec.take(), std::vector<std::string>{});
  runFor(0.5);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"data none -3"}));
}

// A 6D frame around a packet with data, as hexadecimal text.
std::string replyWith(uint8_t cls, uint8_t sub, uint8_t status, const Bytes& data) {
  Bytes payload{
      0x00, cls, sub, status, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
  payload.insert(payload.end(), data.begin(), data.end());
  Bytes frame{0x6D, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(xorOf(frame.data(), frame.size()));
  return BinToHex(frame);
}

// A device-kind reply ends its command with one outcome: the kind and the reply when the reply
// holds all it announces (the kind alone included), the reply time-out alone when it does not.
TEST_F(OvrinBtControllerTest, ADeviceKindReplyEndsItsCommandOnce) {
  connect();
  const struct {
    const char* name;
    Bytes data;
    std::vector<std::string> atOnce, atTheTimeOut;
  } cases[] = {
      {"the kind alone", {0x05}, {"kind 5", "data 091B 0 0"}, {}},
      {"the kind and its second byte", {0x12, 0x00}, {"kind 12", "data 091B 0 0"}, {}},
      {"no information groups", {0x05, 0x00, 0x00, 0x00, 0x0B}, {"kind 5", "data 091B 0 0"}, {}},
      {"a serial announced, not there", {0x05, 0x00, 0x01, 0x00, 0x06}, {}, {"data none -3"}},
      {"no key states after the flags", {0x05, 0x00, 0x00}, {}, {"data none -3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mgr().getTerminalType(), 0);  // TIMEOUT 3: 8 s
    runFor(0.5);
    notify(replyWith(0x09, 0x1B, 0x00, c.data));
    EXPECT_EQ(rec.take(), c.atOnce);
    EXPECT_EQ(mgr().commandInFlight(), c.atOnce.empty());
    runFor(8);
    EXPECT_EQ(rec.take(), c.atTheTimeOut);
    EXPECT_FALSE(mgr().commandInFlight());
  }
}

// A print acknowledgement asking for a package the job does not have ends the job at once with
// the print failure (-4), not with a reply time-out nor as printed.
TEST_F(OvrinBtControllerTest, APrintPackageTheJobDoesNotHaveEndsTheJobOnce) {
  connect();
  for (const uint8_t asked : {0x56, 0x33}) {  // more to come; the last one
    SCOPED_TRACE(int{asked});
    ASSERT_EQ(mgr().rmPrint2(std::vector<std::string>(3, "00" + std::string(78, '-')), 1), 0);
    runFor(0.5);
    module->take();
    notify(replyWith(0x0B, 0x01, 0x00, {asked}));
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"data none -4"}));
    EXPECT_FALSE(mgr().commandInFlight());
    runFor(31);
    EXPECT_TRUE(rec.take().empty());
    const auto writes = module->take();  // no package went out
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(), [](const std::string& w) {
      return w.find("000B0119") != std::string::npos || w.find("000b0119") != std::string::npos;
    }));
  }
}

// A reader of kind 5 answers the card transaction with its encrypted block: "working on it" keeps
// the command, the block ends it through the card-read callback, a failed chip ends it with its
// status, and an unanswered command is the reader's time-out.
TEST_F(OvrinBtControllerTest, KindFiveReaderAnswersWithTheEncryptedBlock) {
  connect();
  mgr().setDeviceKind(5);
  ASSERT_EQ(mgr().stat_ZedAverir(1, 1, 1, 1, {0x42, 0x3A, 0x77, 0x00}, {0x00, 0x01, 0x23}, {'1'}, {'o'}, 30,
                                 Transactioninfo()),
            0);
  runFor(0.5);
  notify(reply(0x02, 0xA0, 0x84));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"waiting user"}));
  EXPECT_TRUE(mgr().commandInFlight());
  Bytes block = {0x21, 0, 0, 0, 0x00, 24 + 4};  // 4-byte random, no PAN block, no MAC
  block.insert(block.end(), 28, 0xE1);
  block.insert(block.end(), {'3', '0', '1', '2', 4, '6', '2', '2', '2', 10});
  block.insert(block.end(), 10, 0x77);
  const std::string frame = replyWith(0x02, 0xA0, 0x00, block);
  for (size_t at = 0; at < frame.size(); at += 40) notify(frame.substr(at, 40));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"card 6222"}));
  EXPECT_FALSE(mgr().commandInFlight());

  const struct {
    const char* name;
    uint8_t status;
    std::vector<std::string> reports;
  } failures[] = {{"chip operation failed", 0x86, {"data 02A0 134 0"}},
                  {"card unreadable", 0x81, {"data 02A0 129 0"}},
                  {"command unknown", 0xF2, {"data 02A0 242 0"}}};
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    mgr().stat_ZedAverir(1, 1, 1, 1, {0, 0, 0, 0}, {1, 2, 3}, {'1'}, {'o'}, 30, Transactioninfo());
    runFor(0.5);
    notify(reply(0x02, 0xA0, c.status));
    EXPECT_EQ(rec.take(), c.reports);
    EXPECT_FALSE(mgr().commandInFlight());
  }
  // The short serial reply's reports come after the reply has ended its command.
  ASSERT_EQ(mgr().Request_GetKsn(), 0);
  runFor(0.5);
  const std::string serial = replyWith(
      0x02, 0x00, 0x00, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 'V', '1', '.', '0', '2', '0', '1'});
  for (size_t at = 0; at < serial.size(); at += 40) notify(serial.substr(at, 40));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"ksn a1a2a3a4a5a6a7a8", "version V1.0201"}));
  mgr().Request_GetExtKsn();
  runFor(9.5);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"reader timeout"}));
  mgr().setDeviceKind(-1);
}

// Every command of the controller is one call: its packet goes out framed, under its reply timer.
TEST_F(OvrinBtControllerTest, EveryCommandIsOneCall) {
  connect();
  const Bytes k(8, 0x11);
  const struct {
    const char* name;
    std::function<int()> call;
    std::string head;  // 00 CLASS SUB TIMEOUT
  } cases[] = {
      {"master keys", [&] { return mgr().Request_ReNewTMK2({1}, {"00112233445566778899aabbccddeeff"}, 9); },
       "00092609"},
      {"random", [&] { return mgr().Request_GetRandom(8); }, "00020204"},
      {"vendor and terminal", [&] { return mgr().Request_VT(); }, "00021204"},
      {"renew vendor", [&] { return mgr().Request_ReNewVT({1}, {2}); }, "00021104"},
      {"battery", [&] { return mgr().Request_BatLevel(); }, "00090804"},
      {"repeat", [&] { return mgr().Request_ReTrans(); }, "00090904"},
      {"printer state", [&] { return mgr().Request_PrtState(); }, "000B0004"},
      {"plain track", [&] { return mgr().Request_GetTrackPlaintext(20); }, "00030114"},
      {"DES", [&] { return mgr().Request_GetDes(1, 2, {3}, 9); }, "00020709"},
      {"PIN", [&] { return mgr().Request_GetPin(1, 2, {'1'}, {3}, k, 9); }, "00020509"},
      {"MAC", [&] { return mgr().Request_GetMac(1, 2, {3}, k); }, "00020604"},
      {"check MAC", [&] { return mgr().Request_CheckMac(1, 2, {3}, k); }, "00020604"},
      {"check MAC 2", [&] { return mgr().Request_CheckMac2(1, 2, {3}, k, k); }, "00020604"},
      {"check MAC ex", [&] { return mgr().Request_CheckMacEx(1, 2, {3}, k, k); }, "00020604"},
      {"user input", [&] { return mgr().Get_Userinput(1, 9, 4, 6, 1, {3}, {'t'}); }, "00028709"},
      {"card read with amount",
       [&] { return mgr().Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {3}, {'1'}, {4}, 9); }, "00029309"},
      {"card read", [&] { return mgr().Request_ConOper(1, {3}, {'1'}, {4}, 9); }, "00020809"},
      {"extended card read", [&] { return mgr().Request_ExtConOper(1, {3}, {'1'}, {4}, 9); }, "00028809"},
      {"encrypt", [&] { return mgr().Request_DataEnc(1, 9, 2, {3}, {4}); }, "00020409"},
      {"print package", [&] { return mgr().Request_PrtData(1, 1, 1, {0x41}); }, "000B0119"},
      {"display", [&] { return mgr().display("请刷卡", 9); }, "000D0009"},
      {"pass-through", [&] { return mgr().Request_ThroughOrders(1, 2, {3}, 9); }, "0002FF09"},
      {"terminal parameters", [&] { return mgr().UpdateTerminalParameters(0, 1, {0x31}, 9); }, "00092209"},
      {"second issuance",
       [&] {
         return mgr().secondIssuance({1, 2}, {3}, 9);
       },
       "00092309"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.call(), 0);
    EXPECT_TRUE(mgr().commandInFlight());
    runFor(0.3);
    const auto writes = module->take();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].substr(0, 6), "ack 4D");
    EXPECT_EQ(writes[0].substr(10, 8), c.head);
    runFor(40);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"data none -3"}));
  }
  // Text too long for its packet is refused before anything goes out.
  EXPECT_EQ(mgr().Request_ConOper(1, Bytes(200), Bytes(200), Bytes(200), 9), -1);
  EXPECT_TRUE(module->take().empty());
  // Conversions.
  const Bytes b = {0x00, 0xAB, 0x12};
  EXPECT_EQ(OvrinCommunicationManagerBase::BinToHex2(b.data(), 1, 2), "ab12");
  EXPECT_EQ(OvrinCommunicationManagerBase::HexValue(b.data(), 3), "00ab12");
  OvrinCommunicationManagerBase::HexPrint(b.data(), 3);
  Bytes psam, serial;
  EXPECT_FALSE(mgr().GetExtKsnRetData(psam, serial));  // this controller keeps no frame
  EXPECT_EQ(mgr().GetKsnRetData(), "");
  EXPECT_TRUE(mgr().SetNullToRetData().empty());
}

// Print jobs and the CA key repair on the Bluetooth controller, as on the audio one.
TEST_F(OvrinBtControllerTest, PrintJobAndKeyRepair) {
  connect();
  ASSERT_EQ(mgr().rmPrint3({"00第一行", "00第二行"}, 2, 400), 0);
  runFor(0.3);
  auto writes = module->take();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].substr(10, 8), "000B0119");
  notify(replyWith(0x0B, 0x01, 0x00, {0x00}));  // the reader asks for nothing more
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"data 0B01 0 0"}));
  std::vector<std::string> many(9, "00" + std::string(178, 'x'));
  EXPECT_EQ(mgr().rmPrint2(many, 2), -1);
  runFor(0.1);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"data none -4"}));
  EXPECT_EQ(mgr().rmPrint2({"0"}, 2), -1);
  mgr().rmPrint(reinterpret_cast<const uint8_t*>("x"), 1, 2);  // does nothing
  runFor(0.3);
  EXPECT_TRUE(module->take().empty());

  mgr().setCaKeyPages({});
  EXPECT_EQ(mgr().publickeyRepair(), -1);  // no pages: nothing sent
  mgr().setCaKeyPages({{0x31, 0x9F, 0x06}, {0x31, 0x9F, 0x22}});
  ASSERT_EQ(mgr().publickeyRepair(), 0);
  runFor(0.3);
  writes = module->take();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].substr(10, 16), "0009220A00050000");  // first byte 0, page 0
  notify(replyWith(0x09, 0x22, 0x00, {0x01}));
  runFor(0.3);
  writes = module->take();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].substr(10, 16), "0009220A00050001");  // page 1 in answer
  notify(replyWith(0x09, 0x22, 0x00, {0x02}));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"repair done"}));
  EXPECT_FALSE(mgr().commandInFlight());
  mgr().publickeyRepairFinished();
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"repair done"}));
}

TEST_F(OvrinBtControllerTest, ALinkDropMidFrameNeverSwallowsTheNextReply) {
  connect();
  mgr().Request_GetExtKsn();
  notify(reply(0x02, 0x80, 0x0E).substr(0, 10));
  ble::Radio::shared()->dropLink("OV-1");
  runFor(0.2);
  auto events = rec.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("error 6", 0), 0u) << events[0];
  EXPECT_FALSE(mgr().isConnected());
  // The drop was the command's one outcome: no time-out reports it again later.
  EXPECT_FALSE(mgr().commandInFlight());
  EXPECT_FALSE(mgr().hasReplyTimer());

  ASSERT_EQ(openOnWorker(rec.found, 15000).first, 0);
  untilUsable();
  mgr().Request_GetExtKsn();
  runFor(0.1);
  notify(reply(0x02, 0x80, 0x0E));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"data 0280 14 0"}));
  // The reader that connected twice is listed once among the connected ones.
  EXPECT_EQ(mgr().central().connectedPeripheralList().size(), 1u);
}

TEST_F(OvrinBtControllerTest, AnOrderlyCloseAndTheRadioSwitchedOffAreReported) {
  connect();
  mgr().closeDevice();
  runFor(0.5);
  auto events = rec.take();
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"closeOk", "error 0 "}));
  mgr().closeDevice();  // already down: nothing more
  runFor(6);
  EXPECT_TRUE(rec.take().empty());

  ASSERT_EQ(openOnWorker(rec.found, 15000).first, 0);
  rec.take();
  ble::Radio::shared()->setPower(false);
  runFor(0.5);
  EXPECT_EQ(rec.take(),
            (std::vector<std::string>{std::string("error 14 ") + ITBluetoothController::kPoweredOff}));
  EXPECT_FALSE(mgr().isConnected());
  // The reader picked again from the same list once Bluetooth is back opens at once.
  ble::Radio::shared()->setPower(true);
  runFor(0.5);
  auto [reopened, took] = openOnWorker(rec.found, 15000);
  EXPECT_EQ(reopened, 0);
  EXPECT_LT(took, 2.0);
}

// A reader whose transparent data runs over a service of its own, configured on the central.
const ble::UUID kCustomService = *ble::UUID::fromString("0000FFF0-0000-1000-8000-00805F9B34FB");
const ble::UUID kCustomTx = *ble::UUID::fromString("0000FFF1-0000-1000-8000-00805F9B34FB");
const ble::UUID kCustomRx = *ble::UUID::fromString("0000FFF2-0000-1000-8000-00805F9B34FB");

class CustomServiceModule : public QuietModule {
 public:
  std::vector<ble::SimService> gattTable() const override {
    return {{kCustomService, {{kCustomTx, ble::kPropertyNotify}, {kCustomRx, ble::kPropertyWrite}}},
            {kDeviceInfo, {{kHardwareRevision, ble::kPropertyRead}}}};
  }
  void onWrite(const ble::UUID& c, const std::vector<uint8_t>& data, bool) override {
    if (c == kCustomRx) writes.push_back("rx " + platform::crypto::hexEncode(data));
  }
};

TEST_F(OvrinBtControllerTest, AConfiguredTransparentServiceCarriesTheFrames) {
  auto custom = std::make_shared<CustomServiceModule>();
  ble::Radio::shared()->add("OV-C", custom, ble::SimPeripheralOptions{});
  auto& central = mgr().central();
  central.configureTransparentServiceUUID(kCustomService.UUIDString(), kCustomTx.UUIDString(),
                                          kCustomRx.UUIDString());
  struct ByName : DeviceSearchListener {
    void discoverOneDevice(const ble::PeripheralRef& p) override { found[p->name()] = p; }
    void discoverComplete() override {}
    std::map<std::string, ble::PeripheralRef> found;
  } byName;
  mgr().searchDevices(&byName, 3000);
  runFor(3.5);
  ble::PeripheralRef reader = byName.found["OV-C"];
  ASSERT_TRUE(reader);
  ASSERT_EQ(openOnWorker(reader, 15000).first, 0);
  untilUsable();
  EXPECT_TRUE(central.isISSCPeripheral());
  custom->take();
  EXPECT_EQ(central.sendTransparentData({0x00, 0x02, 0x80}, 0), 0);  // acknowledged write
  runFor(0.2);
  const auto writes = custom->take();  // and notifications on again, after the revision read
  EXPECT_NE(std::find(writes.begin(), writes.end(), "rx 4D0003000280CC"), writes.end());
}

// A module that tells the revisions it is given and answers memory commands from its own memory.
class RevisionModule : public QuietModule {
 public:
  RevisionModule(std::string hardware, std::string firmware, ble::UUID hardwareChar, uint16_t setting)
      : hardware_(std::move(hardware)), firmware_(std::move(firmware)), hardwareChar_(hardwareChar) {
    memory_[0xD97E] = memory_[0x4833] = setting;
  }
  std::vector<ble::SimService> gattTable() const override {
    auto table = ModuleUnderTest::gattTable();
    table.push_back({kDeviceInfo,
                     {{hardwareChar_, ble::kPropertyRead}, {ble::UUID::from16(0x2A26), ble::kPropertyRead}}});
    return table;
  }
  std::vector<uint8_t> onRead(const ble::UUID& c) override {
    const std::string& text = c == hardwareChar_ ? hardware_ : firmware_;
    return {text.begin(), text.end()};
  }
  void onWrite(const ble::UUID& c, const std::vector<uint8_t>& data, bool withResponse) override {
    QuietModule::onWrite(c, data, withResponse);
    if (c != bttest::kAirPatch || data.size() < 4) return;
    const uint16_t at = static_cast<uint16_t>(data[1] << 8 | data[2]);
    if (data[0] == 0x08) {
      notify(bttest::kAirPatch, {0x00, 0x08, data[1], data[2], 0x02, static_cast<uint8_t>(memory_[at] >> 8),
                                 static_cast<uint8_t>(memory_[at] & 0xFF)});
    } else if (data[0] == 0x09 && data.size() >= 6) {
      memory_[at] = static_cast<uint16_t>(data[4] << 8 | data[5]);
      notify(bttest::kAirPatch, {0x00, 0x09});
    }
  }

 private:
  std::string hardware_, firmware_;
  ble::UUID hardwareChar_;
  std::map<uint16_t, uint16_t> memory_;
};

// The module revisions that need the fixed memory setting get it before notifications go on;
// other revisions go straight to notifications; a revision pair that matches no setting stops the
// open there.
TEST_F(OvrinBtControllerTest, TheModuleRevisionDecidesTheMemorySettingBeforeNotifications) {
  const ble::UUID shortForm = ble::UUID::from16(0x2A27);
  const ble::UUID longForm = *ble::UUID::fromString("00002A27-0000-1000-8000-00805F9B34FB");
  const struct {
    const char* name;
    const char* hardware;
    const char* firmware;
    ble::UUID hardwareChar;
    uint16_t setting;
    std::vector<std::string> writes;
  } cases[] = {
      {"first module, wrong setting",
       "5050_SPP_V1",
       "2023020_V2",
       shortForm,
       0x0010,
       {"air 08D97E02", "air 09D97E020017", "notify data"}},
      {"first module, setting right",
       "5050_SPP_V1",
       "2023020_V2",
       shortForm,
       0x0017,
       {"air 08D97E02", "notify data"}},
      {"second module, wrong setting",
       "5050_BLETR_2",
       "2002010_V1",
       shortForm,
       0x0000,
       {"air 08483302", "air 094833020017", "notify data"}},
      {"first hardware with the second firmware: no setting matches",
       "5050_SPP_V1",
       "2002010_V1",
       shortForm,
       0x0010,
       {"air 08483302"}},
      {"first hardware, another firmware", "5050_SPP_V1", "1999", shortForm, 0x0010, {"notify data"}},
      {"another hardware", "R1", "2023020_V2", shortForm, 0x0010, {"notify data"}},
      {"hardware revision named in the 128-bit form",
       "5050_SPP_V1",
       "2023020_V2",
       longForm,
       0x0017,
       {"air 08D97E02", "notify data"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<RevisionModule>(c.hardware, c.firmware, c.hardwareChar, c.setting);
    const std::string name = std::string("OV-R") + std::to_string(&c - cases);
    ble::Radio::shared()->add(name, reader, ble::SimPeripheralOptions{});
    struct ByName : DeviceSearchListener {
      void discoverOneDevice(const ble::PeripheralRef& p) override { found[p->name()] = p; }
      void discoverComplete() override {}
      std::map<std::string, ble::PeripheralRef> found;
    } byName;
    mgr().searchDevices(&byName, 1000);
    runFor(1.5);
    ASSERT_TRUE(byName.found[name]);
    const int opened = openOnWorker(byName.found[name], 2000).first;
    EXPECT_EQ(opened, c.writes.back() == "notify data" ? 0 : -1);
    runFor(0.5);
    // The memory commands and the reply notifications (the flow control's own air-patch traffic aside).
    std::vector<std::string> writes;
    for (const auto& w : reader->take())
      if (w.rfind("air 08", 0) == 0 || w.rfind("air 09", 0) == 0 || w == "notify data") writes.push_back(w);
    EXPECT_EQ(writes, c.writes);
    mgr().closeDevice();
    runFor(0.5);
    ble::Radio::shared()->remove(name);
  }
}

// With no reply frame ever delivered, isOverTime ends with the reader's time-out.
TEST_F(OvrinBtControllerTest, IsOverTimeReportsATimeOutWhileNoFrameCame) {
  auto& central = mgr().central();
  central.setCommunication(&rec);
  central.isOverTime(500);  // below a second: at once
  platform::RunLoop::main().runUntil([&] { return false; }, platform::millis(200));
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"reader timeout"}));
  EXPECT_FALSE(central.isRecieveData());
}

TEST(OvrinBtTexts, HexTextToCharactersAndFrameSizes) {
  EXPECT_EQ(ITBluetoothController::stringFromHexString("4142"), "AB");
  EXPECT_EQ(ITBluetoothController::stringFromHexString(""), "");
  EXPECT_FALSE(ITBluetoothController::stringFromHexString("414"));
  EXPECT_EQ(ITBluetoothController::stringFromHexString("353035305f535050"), "5050_SPP");
  EXPECT_EQ(makeBtFrame({}), (Bytes{0x4D, 0x00, 0x00, 0x4D}));
  EXPECT_TRUE(makeBtFrame(Bytes(2045, 0)));
  EXPECT_FALSE(makeBtFrame(Bytes(2046, 0)));
}

}  // namespace
}  // namespace lumo::ovrin
