// The Bluetooth LE stand-in: identifiers, a central's scan, connection and GATT exchange with a
// simulated peripheral on the virtual clock, the link's size limits, faults and adapter states.
#include <gtest/gtest.h>

#include "platform/ble/CentralManager.h"
#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/core/Dispatch.h"
#include "platform/crypto/Crypto.h"
#include "support/LumoTest.h"

namespace lumo::platform::ble {
namespace {

using Calls = std::vector<std::string>;

// Shared by the simulated GATT table and the tests. The scan filter and the characteristic lookups
// match on these values, so the table and the tests have to use the same constants.
const UUID kService = UUID::from16(0xFFA0);
const UUID kNotify = UUID::from16(0xFFA1);
const UUID kWrite = UUID::from16(0xFFA2);
const UUID kWriteNoResponse = UUID::from16(0xFFA3);

std::string hex(const Bytes& b) {
  return crypto::hexEncode(b);
}

// Answers every write with the same bytes as a notification, and says hello when notifications go on.
class EchoPeripheral : public SimPeripheral {
 public:
  // One service with three characteristics, and each characteristic carries a single property. The
  // tests lean on both facts: full discovery reports "characteristics 3", and a write without
  // response to kWrite is refused because that characteristic only has kPropertyWrite.
  std::vector<SimService> gattTable() const override {
    return {{kService,
             {{kNotify, kPropertyNotify},
              {kWrite, kPropertyWrite},
              {kWriteNoResponse, kPropertyWriteWithoutResponse}}}};
  }
  void onConnected() override { events.push_back("connected"); }
  void onDisconnected() override { events.push_back("disconnected"); }
  // The echo is sent from inside the write itself, so the central hears the value before the
  // write's own report: writing 0102 with response gives "value 0102", then "written 0".
  void onWrite(const UUID&, const Bytes& data, bool withResponse) override {
    events.push_back(std::string(withResponse ? "write " : "command ") + hex(data));
    notify(kNotify, data);
  }
  // The greeting goes out only on switching on, so "value 66" follows "notifying on" and switching
  // off sends nothing.
  void onNotifyChanged(const UUID&, bool on) override {
    if (on) notify(kNotify, {0x66});
  }
  // The same two bytes for whichever characteristic is read, so a read of kNotify shows up as
  // "value 0102".
  Bytes onRead(const UUID&) override { return {0x01, 0x02}; }
  Calls events;
};

// Records what a central and its peripherals report, with the virtual time in milliseconds.
class Recorder : public CentralManagerDelegate, public PeripheralDelegate {
 public:
  void centralManagerDidUpdateState(ManagerState s) override {
    // States are logged by their enum number. The tests see 5 for powered on, 4 for powered off, 1
    // while resetting, 2 for unsupported and 3 for unauthorized, so renumbering ManagerState would
    // break the expected strings.
    calls.push_back("state " + std::to_string(static_cast<int>(s)));
  }
  // Discoveries are counted rather than logged, because a scan with duplicates would otherwise
  // flood the call list. The latest one overwrites found, lastRssi and advertisement.
  void centralManager_didDiscoverPeripheral(const PeripheralRef& p, const Value& adv, int rssi) override {
    found = p;
    lastRssi = rssi;
    advertisement = adv;
    ++discoveries;
  }
  void centralManager_didConnectPeripheral(const PeripheralRef& p) override {
    // The peripheral's reports come through its own delegate, so it is set here, before a test can
    // start discovery. Without it the service, value and write reports would not reach this
    // recorder.
    p->setDelegate(this);
    calls.push_back("connected");
  }
  void centralManager_didFailToConnectPeripheral(const PeripheralRef&, const Error* e) override {
    calls.push_back("failed " + std::to_string(e ? e->code : 0));
  }
  void centralManager_didDisconnectPeripheral(const PeripheralRef&, const Error* e) override {
    // A null error is logged as 0. That is how the tests tell a requested cancel ("disconnected
    // 0") from a lost link ("disconnected 6").
    calls.push_back("disconnected " + std::to_string(e ? e->code : 0));
  }
  void peripheral_didDiscoverServices(Peripheral& p, const Error*) override {
    calls.push_back("services " + std::to_string(p.services().size()));
  }
  void peripheral_didDiscoverCharacteristicsForService(Peripheral&, Service& s, const Error*) override {
    calls.push_back("characteristics " + std::to_string(s.characteristics().size()));
  }
  void peripheral_didUpdateValueForCharacteristic(Peripheral&, Characteristic& c, const Error*) override {
    calls.push_back("value " + hex(c.value()));
  }
  void peripheral_didWriteValueForCharacteristic(Peripheral&, Characteristic&, const Error* e) override {
    calls.push_back("written " + std::to_string(e ? e->code : 0));
  }
  void peripheral_didUpdateNotificationStateForCharacteristic(Peripheral&, Characteristic& c,
                                                              const Error*) override {
    calls.push_back(std::string("notifying ") + (c.isNotifying() ? "on" : "off"));
  }
  void peripheralDidUpdateRSSI(Peripheral& p, const Error*) override {
    calls.push_back("rssi " + std::to_string(p.RSSI()));
  }
  // Hands over the log and leaves it empty, so each expectation covers just the reports since the
  // previous take.
  Calls take() {
    Calls out;
    out.swap(calls);
    return out;
  }
  Calls calls;
  PeripheralRef found;
  Value advertisement;
  int lastRssi = 0;
  int discoveries = 0;
};

class RadioTest : public testing::LumoTest {
 protected:
  // The base fixture goes first, then the radio gets its peripheral, then the central is made. The
  // closing settle lets the central's first state report arrive, so a test that has not called
  // take yet still finds "state 5" at the head of the log.
  void SetUp() override {
    LumoTest::SetUp();
    radio = Radio::shared();
    echo = std::make_shared<EchoPeripheral>();
    SimPeripheralOptions options;
    options.rssi = -60;
    // No jitter, so that tests can expect exactly -60.
    options.rssiJitter = 0;
    // The payload limit follows from this: 23 - 3 = 20 bytes for a notification or a write without
    // response.
    options.mtu = 23;
    radio->add("echo", echo, options);
    central = std::make_unique<CentralManager>(&rec, nullptr);
    settle();
  }
  void TearDown() override {
    // The central goes before the base fixture is torn down, while the radio and the recorder it
    // reports to are still there.
    central.reset();
    LumoTest::TearDown();
  }
  // Moves virtual time, not real time. The default half second is well beyond the 30 ms a
  // connection takes, so one settle is enough for a request and its reports.
  static void settle(double s = 0.5) { Clock::advance(seconds(s)); }
  // Needs rec.found to be set, and finds only what has already been discovered. Callers
  // dereference the result at once, so the characteristic has to be discovered before it is asked
  // for.
  std::shared_ptr<Characteristic> characteristic(const UUID& uuid) {
    for (const auto& s : rec.found->services())
      for (const auto& c : s->characteristics())
        if (c->uuid() == uuid) return c;
    return nullptr;
  }
  // Scan, connect, discover everything and switch notifications on.
  void connectAll() {
    central->scanForPeripheralsWithServices({kService}, false);
    settle();
    ASSERT_TRUE(rec.found);
    central->stopScan();
    central->connectPeripheral(rec.found);
    settle();
    // Each request is settled before the next one because the next uses its result:
    // services().at(0) exists only once the services are in, and characteristic(kNotify) only once
    // the characteristics are.
    rec.found->discoverServices({kService});
    settle();
    rec.found->discoverCharacteristics({}, *rec.found->services().at(0));
    settle();
    rec.found->setNotifyValue(true, *characteristic(kNotify));
    settle();
    // Throws away the reports of the setup, including the greeting "value 66", so a test starts
    // with an empty log.
    rec.take();
  }

  std::shared_ptr<Radio> radio;
  std::shared_ptr<EchoPeripheral> echo;
  // Declared before central, so it is destroyed after it: the central was given a pointer to this
  // recorder.
  Recorder rec;
  std::unique_ptr<CentralManager> central;
};

TEST(UUIDTest, FormsAndEquality) {
  // A 128-bit text on the Bluetooth base UUID shrinks to its 16-bit form, with or without dashes
  // and in either case. The last entry has 36 characters like a proper dashed text, but lacks the
  // first dash and has 33 digits, so a check of the length alone would let it through.
  const struct {
    const char* text;
    bool valid;
    const char* shown;
  } cases[] = {
      {"FFA0", true, "FFA0"},
      {"ffa0", true, "FFA0"},
      {"0000FFA0-0000-1000-8000-00805F9B34FB", true, "FFA0"},
      {"0000ffa000001000800000805f9b34fb", true, "FFA0"},
      {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", true, "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"},
      {"FFA", false, ""},
      {"FFAG", false, ""},
      {"6E400001B5A3-F393-E0A9-E50E24DCCA9E0", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto u = UUID::fromString(c.text);
    // Fatal on a mismatch, so u is not dereferenced below when parsing gave nothing.
    ASSERT_EQ(u.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(u->UUIDString(), c.shown);
    }
  }
  EXPECT_EQ(*UUID::fromString("0000FFA0-0000-1000-8000-00805F9B34FB"), kService);
  EXPECT_NE(kService, kNotify);
  // The bytes are kept most significant first: 0xFFA0 is FF, A0.
  EXPECT_EQ(kService.data(), (Bytes{0xFF, 0xA0}));
}

TEST_F(RadioTest, ScanConnectAndExchangeTakeLinkTime) {
  EXPECT_EQ(rec.take(), Calls{"state 5"});
  central->scanForPeripheralsWithServices({UUID::from16(0x180D)}, false);
  settle();
  EXPECT_FALSE(rec.found);  // another service
  // Scanning again without stopScan puts the new filter in force. Two seconds cover several
  // advertisements, yet one discovery is expected because duplicates are off.
  central->scanForPeripheralsWithServices({kService}, false);
  settle(2);
  ASSERT_TRUE(rec.found);
  EXPECT_EQ(rec.discoveries, 1);  // no duplicates
  EXPECT_EQ(rec.lastRssi, -60);
  EXPECT_EQ(rec.advertisement.getString("kCBAdvDataLocalName"), "echo");
  EXPECT_EQ(rec.found->name(), "echo");

  central->connectPeripheral(rec.found);
  EXPECT_EQ(rec.found->state(), PeripheralState::Connecting);
  // Pins the link time to 30 ms: nothing is reported after 29 ms, and the connection is there one
  // millisecond later.
  Clock::advance(millis(29));
  EXPECT_TRUE(rec.take().empty());
  Clock::advance(millis(1));
  EXPECT_EQ(rec.take(), Calls{"connected"});
  EXPECT_EQ(central->retrieveConnectedPeripheralsWithServices({kService}).size(), 1u);
  EXPECT_EQ(central->retrievePeripheralsWithIdentifiers({rec.found->identifier()}).at(0), rec.found);

  rec.found->discoverServices({});
  settle();
  // Naming two identifiers finds two of the three characteristics. The empty list further down
  // asks for all of them, hence "characteristics 3".
  rec.found->discoverCharacteristics({kNotify, kWrite}, *rec.found->services().at(0));
  settle();
  EXPECT_EQ(rec.take(), (Calls{"services 1", "characteristics 2"}));
  rec.found->discoverCharacteristics({}, *rec.found->services().at(0));
  settle();
  rec.found->setNotifyValue(true, *characteristic(kNotify));
  settle();
  EXPECT_EQ(rec.take(), (Calls{"characteristics 3", "notifying on", "value 66"}));

  ASSERT_TRUE(rec.found->writeValue({0x01, 0x02}, *characteristic(kWrite), WriteType::WithResponse));
  ASSERT_TRUE(rec.found->writeValue({0x03}, *characteristic(kWriteNoResponse), WriteType::WithoutResponse));
  // Refused on the spot with a false return, since kWrite does not offer writes without response.
  // Nothing is sent, so this call leaves no trace in the reports below.
  EXPECT_FALSE(rec.found->writeValue({0x03}, *characteristic(kWrite), WriteType::WithoutResponse));
  settle();
  EXPECT_EQ(rec.take(), (Calls{"value 0102", "written 0", "value 03"}));
  // A read answers through the same value callback as a notification. These bytes come from
  // onRead, not from the earlier write of 0102.
  rec.found->readValue(*characteristic(kNotify));
  rec.found->readRSSI();
  settle();
  EXPECT_EQ(rec.take(), (Calls{"value 0102", "rssi -60"}));

  central->cancelPeripheralConnection(rec.found);
  settle();
  EXPECT_EQ(rec.take(), Calls{"disconnected 0"});
  EXPECT_EQ(echo->events.back(), "disconnected");
}

TEST_F(RadioTest, LinkSizeLimits) {
  connectAll();
  // Without response the limit follows the MTU, 23 - 3 = 20. With response it is 512 even on this
  // small link.
  EXPECT_EQ(rec.found->maximumWriteValueLengthForType(WriteType::WithoutResponse), 20);
  EXPECT_EQ(rec.found->maximumWriteValueLengthForType(WriteType::WithResponse), 512);
  EXPECT_FALSE(rec.found->writeValue(Bytes(21, 1), *characteristic(kWriteNoResponse), WriteType::WithoutResponse));
  EXPECT_TRUE(rec.found->writeValue(Bytes(20, 1), *characteristic(kWriteNoResponse), WriteType::WithoutResponse));
  // The two write types refuse excess length differently: 21 bytes without response return false
  // at once, while 513 bytes with response are accepted by the call and fail later as "written 4".
  EXPECT_TRUE(rec.found->writeValue(Bytes(513, 1), *characteristic(kWrite), WriteType::WithResponse));
  settle();
  EXPECT_EQ(rec.take(), (Calls{"written 4", "value " + hex(Bytes(20, 1))}));
  EXPECT_FALSE(echo->notify(kNotify, Bytes(21, 2)));  // over MTU - 3
  SimPeripheralOptions tooBig;
  tooBig.mtu = 248;
  EXPECT_FALSE(radio->add("big", std::make_shared<EchoPeripheral>(), tooBig));
}

TEST_F(RadioTest, NotificationFaults) {
  connectAll();
  // Each fault has a count of 1 and two notifications are sent, so the first is hit and the
  // second, 0303, must pass unharmed. The corrupted case changes only the last byte: 0102 arrives
  // as 0158.
  const struct {
    const char* name;
    SimFaults faults;
    Calls calls;
  } cases[] = {
      {"dropped", {.dropNotifications = 1}, {"value 0303"}},
      {"duplicated", {.duplicateNotifications = 1}, {"value 0102", "value 0102", "value 0303"}},
      {"corrupted", {.corruptNotifications = 1}, {"value 0158", "value 0303"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    radio->setFaults("echo", c.faults);
    echo->notify(kNotify, {0x01, 0x02});
    echo->notify(kNotify, {0x03, 0x03});
    settle();
    EXPECT_EQ(rec.take(), c.calls);
  }
  // A late notification holds back the ones after it: the order stays.
  radio->setFaults("echo", {.delayNotifications = 1, .delay = millis(300)});
  // Only the first is delayed, by 300 ms. After 200 ms neither may have arrived, not even the
  // undelayed second; after 400 ms both are there in sending order.
  echo->notify(kNotify, {0x01});
  echo->notify(kNotify, {0x02});
  Clock::advance(millis(200));
  EXPECT_TRUE(rec.take().empty());
  Clock::advance(millis(200));
  EXPECT_EQ(rec.take(), (Calls{"value 01", "value 02"}));
  // A stalled write gets no report.
  radio->setFaults("echo", {.stallWriteReports = true});
  // Only the report is withheld. The write itself still reaches the peripheral, which is why its
  // echo "value 07" is expected.
  rec.found->writeValue({0x07}, *characteristic(kWrite), WriteType::WithResponse);
  settle();
  EXPECT_EQ(rec.take(), Calls{"value 07"});
  // A refused write reaches nobody and is reported failed.
  radio->setFaults("echo", {.failWriteReports = true});
  rec.found->writeValue({0x08}, *characteristic(kWrite), WriteType::WithResponse);
  settle();
  EXPECT_EQ(rec.take(), Calls{"written 3"});
}

TEST_F(RadioTest, ConnectionFaults) {
  central->scanForPeripheralsWithServices({}, true);
  settle(1);
  EXPECT_GE(rec.discoveries, 5);  // with duplicates: every advertisement
  central->stopScan();
  radio->setFaults("echo", {.refuseConnections = true});
  central->connectPeripheral(rec.found);
  settle();
  // "state 5" is the report left from SetUp, as this test has not emptied the log before. The
  // refused connection follows with code 5.
  EXPECT_EQ(rec.take(), (Calls{"state 5", "failed 5"}));

  // An empty set of faults lifts the refusal, so what keeps the next connect waiting is the range
  // alone.
  radio->setFaults("echo", {});
  radio->setInRange("echo", false);
  central->connectPeripheral(rec.found);
  settle(5);
  EXPECT_EQ(rec.found->state(), PeripheralState::Connecting);  // waits for the peripheral
  radio->setInRange("echo", true);
  settle();
  EXPECT_EQ(rec.take(), Calls{"connected"});

  radio->dropLink("echo");
  settle();
  EXPECT_EQ(rec.take(), Calls{"disconnected 6"});
  EXPECT_EQ(rec.found->state(), PeripheralState::Disconnected);

  // Duplicates are allowed in the scan below, so even a single advertisement would raise the
  // count. It must stay where it was once advertising is off.
  const int before = rec.discoveries;
  radio->setAdvertising("echo", false);
  central->scanForPeripheralsWithServices({}, true);
  settle(2);
  EXPECT_EQ(rec.discoveries, before);
}

// A connect not linked yet has no link to lose: the peripheral dropping its links or going out of
// range meanwhile leaves the attempt going, and it links once the peripheral answers.
TEST_F(RadioTest, AConnectUnderWayOutlivesADroppedLinkAndAWalkOutOfRange) {
  central->scanForPeripheralsWithServices({}, true);
  settle(1);
  central->stopScan();
  rec.take();
  central->connectPeripheral(rec.found);
  // No virtual time has passed since the connect, so the link is not up yet when the drop comes.
  radio->dropLink("echo");
  settle();
  EXPECT_EQ(rec.take(), Calls{"connected"});

  central->cancelPeripheralConnection(rec.found);
  settle();
  // Drops the report of the cancel, so that the last check sees only the second connect.
  rec.take();
  central->connectPeripheral(rec.found);
  radio->setInRange("echo", false);
  settle(5);
  EXPECT_EQ(rec.found->state(), PeripheralState::Connecting);
  radio->setInRange("echo", true);
  settle();
  EXPECT_EQ(rec.take(), Calls{"connected"});
}

TEST_F(RadioTest, AdapterStatesReachEveryCentral) {
  Recorder other;
  platform::SerialQueue queue("ble.test");
  // This central reports through a serial queue and the fixture's has none, so both ways of
  // delivery are covered. It was given pointers to other and queue, and is therefore released at
  // the end of the test while both still exist.
  auto second = std::make_unique<CentralManager>(&other, &queue);
  connectAll();
  settle();
  EXPECT_EQ(other.take(), Calls{"state 5"});

  radio->setPower(false);
  settle();
  EXPECT_EQ(rec.take(), Calls{"state 4"});  // no disconnection report: the state says it all
  EXPECT_EQ(other.take(), Calls{"state 4"});
  EXPECT_EQ(rec.found->state(), PeripheralState::Disconnected);
  EXPECT_EQ(echo->events.back(), "disconnected");
  // With the radio off a connect does not stay pending as it does for a peripheral out of range:
  // the state remains Disconnected.
  central->connectPeripheral(rec.found);
  settle();
  EXPECT_EQ(rec.found->state(), PeripheralState::Disconnected);  // the radio is off

  radio->setPower(true);
  // A reset passes through state 1 and returns to 5 by itself. The 0.1 s settle stops in between,
  // and another 0.2 s is enough to see it come back.
  radio->reset();
  settle(0.1);
  EXPECT_EQ(rec.take(), (Calls{"state 5", "state 1"}));
  settle(0.2);
  EXPECT_EQ(rec.take(), Calls{"state 5"});
  // Both changes are made before time moves, and each must still be reported, in order, rather
  // than only the last one.
  radio->setUnsupported();
  radio->setUnauthorized();
  settle();
  EXPECT_EQ(rec.take(), (Calls{"state 2", "state 3"}));
  second.reset();
}

TEST_F(RadioTest, EnvironmentResetGivesAFreshRadio) {
  radio->setPower(false);
  central.reset();
  // This lets go of the fixture's pointer; it is not the adapter reset of radio->reset(). The
  // central and this reference go first, so that the fixture does not hold on to the old radio
  // while the environment is reset.
  radio.reset();
  Environment::resetForTest();
  auto fresh = Radio::shared();
  // The old radio was switched off and had "echo" added, so being powered on and empty shows that
  // neither setting carried over.
  EXPECT_TRUE(fresh->isPoweredOn());
  EXPECT_TRUE(fresh->peripherals().empty());
}

}  // namespace
}  // namespace lumo::platform::ble
