// The ZF200 Bluetooth transport on the simulated radio: the name filter, connection, switching,
// 45-byte pieces written without response, received values, link drops and the scan time-out.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/UiState.h"
#include "readers/zf200/DataTransmitImp.h"
#include "readers/zf200/VKBTManager.h"
#include "support/CallLog.h"
#include "support/LumoTest.h"

namespace lumo::zf200 {
namespace {

using platform::Clock;
using platform::ble::Radio;
using platform::ble::UUID;
using Calls = std::vector<std::string>;

// A reader with the ZF200's service that logs the sizes of what is written to it.
class Pad : public platform::ble::SimPeripheral {
 public:
  std::vector<platform::ble::SimService> gattTable() const override {
    using namespace platform::ble;
    return {{UUID::from16(0xFFFF),
             {{UUID::from16(0xFF02), kPropertyWriteWithoutResponse | kPropertyNotify},
              {UUID::from16(0xFF01), kPropertyNotify}}}};
  }
  void onWrite(const UUID& c, const Bytes& data, bool withResponse) override {
    log.add(c.UUIDString() + (withResponse ? " with " : " ") + std::to_string(data.size()));
  }
  testing::CallLog log;
};

class Events : public VKBTManagerDelegate, public testing::CallLog {
 public:
  void vkBTManagerStartScan() override { add("start scan"); }
  void vkBTManagerStopScan() override { add("stop scan"); }
  void vkBTManagerFindPeripheral(const PeripheralRef& p) override {
    std::lock_guard g(m);
    found[p->name()] = p;
  }
  void vkBTManagerDidConnectPeripheral(const PeripheralRef& p) override { add("connected " + p->name()); }
  void vkBTManagerDidConnectFaieldPeripheral(const PeripheralRef& p) override { add("failed " + p->name()); }
  void vkBTManagerDidDisconnectPeripheral(const PeripheralRef& p) override {
    add("disconnected " + (p ? p->name() : std::string("(none)")));
  }
  void vkBTManagerBTIsBusy() override { add("busy"); }
  void vkBTManagerReceiveData(const std::vector<uint8_t>& d) override {
    add("data " + std::to_string(d.size()));
  }
  std::mutex m;
  std::map<std::string, PeripheralRef> found;
};

class Zf200Transport : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    for (const char* name : {"ZF200M-01", "ZF200M-02", "zf200m-03", "Other"}) {
      pads[name] = std::make_shared<Pad>();
      platform::ble::SimPeripheralOptions options;
      options.mtu = 48;
      Radio::shared()->add(name, pads[name], options);
    }
    bt().setBtDelegate(&events);
    bt().setFilterPrefixsNames(std::vector<std::string>{"ZF200M"});
    settle();
  }
  void TearDown() override {
    bt().setBtDelegate(nullptr);
    LumoTest::TearDown();
  }
  static VKBTManager& bt() { return VKBTManager::sharedBTManager(); }
  static void settle(double s = 1) { Clock::advance(platform::seconds(s)); }
  // Scans, then asks for the reader and steps the clock until its link is up but not yet ready.
  void connectUntilLinkUp(const std::string& name) {
    bt().startScan(0);
    settle();
    events.take();
    bt().startConnectPeripheral(found(name));
    for (int i = 0; i < 200 && bt().btConnectState() != 1; ++i) Clock::advance(platform::millis(1));
  }
  PeripheralRef found(const std::string& name) {
    std::lock_guard g(events.m);
    return events.found.count(name) ? events.found[name] : nullptr;
  }
  void connect(const std::string& name) {
    bt().startScan(0);
    settle();
    ASSERT_TRUE(found(name));
    bt().startConnectPeripheral(found(name));
    settle();
    ASSERT_EQ(bt().btConnectState(), 2u);
    events.take();
  }

  std::map<std::string, std::shared_ptr<Pad>> pads;
  Events events;
};

TEST_F(Zf200Transport, NameFilterIsCaseSensitiveAndNoFilterFindsAll) {
  bt().startScan(0);
  settle();
  EXPECT_TRUE(found("ZF200M-01"));
  EXPECT_TRUE(found("ZF200M-02"));
  EXPECT_FALSE(found("zf200m-03"));
  EXPECT_FALSE(found("Other"));
  bt().setFilterPrefixsNames(std::nullopt);
  settle();
  EXPECT_TRUE(found("zf200m-03"));
  EXPECT_TRUE(found("Other"));
  bt().setFilterPrefixsNames(std::vector<std::string>{});
  {
    std::lock_guard g(events.m);
    events.found.clear();
  }
  settle();
  EXPECT_FALSE(found("ZF200M-01"));  // an empty list reports nothing
}

TEST_F(Zf200Transport, ScanTimeOutOnlyAboveFiveSeconds) {
  for (double t : {6.0, 5.0, 0.0}) {
    SCOPED_TRACE(t);
    bt().startScan(t);
    bt().startScan(30);  // a second request changes nothing
    settle(5.5);
    EXPECT_EQ(events.take(), Calls{"start scan"});
    settle(1);
    EXPECT_EQ(events.take(), t > 5 ? Calls{"stop scan"} : Calls{});
    bt().stopScan();
    events.take();
  }
}

TEST_F(Zf200Transport, ConnectsAndWritesPiecesOf45WithoutResponse) {
  connect("ZF200M-01");
  const struct {
    size_t bytes;
    Calls writes;
  } cases[] = {
      {45, {"FF02 45"}},
      {46, {"FF02 45", "FF02 1"}},
      {90, {"FF02 45", "FF02 45"}},
      {0, {"FF02 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Bytes frame(c.bytes, 0x5A);
    bt().sendToDevice(&frame);
    settle();
    EXPECT_EQ(pads["ZF200M-01"]->log.take(), c.writes);
  }
  bt().sendToDevice(nullptr);
  // The bridge returns the length at once and writes on its strand.
  const Bytes frame(50, 1);
  EXPECT_EQ(DataTransmitImp::sharedInstance()->_arq_send_frame(frame.data(), 50), 50);
  DataTransmitImp::sharedInstance()->flush();
  settle();
  EXPECT_EQ(pads["ZF200M-01"]->log.take(), (Calls{"FF02 45", "FF02 5"}));
  // Values of either characteristic come up unchanged, one report each.
  pads["ZF200M-01"]->notify(UUID::from16(0xFF01), Bytes(20, 2));
  pads["ZF200M-01"]->notify(UUID::from16(0xFF02), Bytes(7, 2));
  settle();
  EXPECT_EQ(events.take(), (Calls{"data 20", "data 7"}));
}

TEST_F(Zf200Transport, ConnectRulesSwitchAndDrops) {
  connect("ZF200M-01");
  // The reader already ready: reported at once.
  bt().startConnectPeripheral(found("ZF200M-01"));
  settle();
  EXPECT_EQ(events.take(), Calls{"connected ZF200M-01"});
  // Another reader: the first is let go without a disconnection report.
  bt().startConnectPeripheral(found("ZF200M-02"));
  settle();
  EXPECT_EQ(events.take(), Calls{"connected ZF200M-02"});
  EXPECT_EQ(bt().connectedPeripheral()->name(), "ZF200M-02");
  // Nothing is written to a reader no longer held.
  const Bytes frame(3, 1);
  bt().sendToDevice(&frame);
  settle();
  EXPECT_TRUE(pads["ZF200M-01"]->log.take().empty());
  EXPECT_EQ(pads["ZF200M-02"]->log.take(), Calls{"FF02 3"});
  // A link drop of the ready reader is reported; after it nothing is written.
  Radio::shared()->dropLink("ZF200M-02");
  settle();
  EXPECT_EQ(events.take(), Calls{"disconnected ZF200M-02"});
  EXPECT_EQ(bt().btConnectState(), 0u);
  bt().sendToDevice(&frame);
  settle();
  EXPECT_TRUE(pads["ZF200M-02"]->log.take().empty());
  // Bluetooth switched off while a reader is ready: a disconnection of no particular reader.
  bt().startConnectPeripheral(found("ZF200M-01"));
  settle();
  EXPECT_EQ(events.take(), (Calls{"connected ZF200M-01"}));
  Radio::shared()->setPower(false);
  settle();
  EXPECT_EQ(events.take(), Calls{"disconnected (none)"});
  EXPECT_FALSE(VKBTManager::BTIsEnable());
  bt().startScan(0);
  settle();
  EXPECT_TRUE(events.take().empty());  // no scan without Bluetooth, only the alert
  const auto& alerts = platform::UiState::get().alerts;
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back()->title(), "请开启蓝牙功能后重试！");
  EXPECT_EQ(alerts.back()->message(), "");
  EXPECT_EQ(alerts.back()->buttonTitles(), std::vector<std::string>{"确定"});
}

TEST_F(Zf200Transport, ConnectRequestWhileDiscoveringIsBusy) {
  connectUntilLinkUp("ZF200M-01");
  ASSERT_EQ(bt().btConnectState(), 1u);
  bt().startConnectPeripheral(found("ZF200M-02"));
  settle();
  EXPECT_EQ(events.take(), (Calls{"busy", "stop scan", "connected ZF200M-01"}));
}

// A link that drops before the reader is ready is tried again at once, without any report.
TEST_F(Zf200Transport, DropBeforeReadyConnectsAgainSilently) {
  connectUntilLinkUp("ZF200M-01");
  ASSERT_EQ(bt().btConnectState(), 1u);
  Radio::shared()->dropLink("ZF200M-01");
  settle();
  EXPECT_EQ(events.take(), (Calls{"stop scan", "connected ZF200M-01"}));
  EXPECT_EQ(bt().btConnectState(), 2u);
}

// A refused connection is reported as failed and leaves no link; the next request connects anew.
TEST_F(Zf200Transport, AFailedConnectionIsReportedAndTheNextRequestConnects) {
  bt().startScan(0);
  settle();
  events.take();
  platform::ble::SimFaults refuse;
  refuse.refuseConnections = true;
  Radio::shared()->setFaults("ZF200M-01", refuse);
  bt().startConnectPeripheral(found("ZF200M-01"));
  settle();
  EXPECT_EQ(events.take(), Calls{"failed ZF200M-01"});
  EXPECT_EQ(bt().btConnectState(), 0u);
  Radio::shared()->setFaults("ZF200M-01", {});
  bt().startConnectPeripheral(found("ZF200M-01"));
  settle();
  EXPECT_EQ(events.take(), (Calls{"stop scan", "connected ZF200M-01"}));
  EXPECT_EQ(bt().btConnectState(), 2u);
}

}  // namespace
}  // namespace lumo::zf200
