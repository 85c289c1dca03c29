// The one owner of a Bluetooth reader's connect, on the virtual clock: a reader picked on its scan
// screen while out of reach, then Bluetooth switched off, ends its connect at once with one failure
// whatever its family; a connect abandoned for another model's reader is withdrawn (no report, no
// link left) before the other's starts; a connect the reader manager leaves is withdrawn too; a
// pick names a reader (the same one joins its connect, another is a new connect, one the adapter
// cannot speak to is refused); a scan screen closed with nothing connecting is told.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "readers/adapter/BTConnectOwner.h"
#include "readers/adapter/ReaderAdapters.h"
#include "readers/ovrin/adapter/BTDFB.h"
#include "readers/r70/adapter/BTR70.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "readers/zf200/adapter/BTZF.h"
#include "sim/readers/SimRadioKinds.h"
#include "support/LumoTest.h"
#include "support/SwipeReaderFixture.h"
#include "tests/payment/BluetoothReaders.h"

namespace lumo {
namespace {

using platform::Clock;
namespace ble = platform::ble;

class Probe : public testing::RecordingListener {
 public:
  void vkPOS_newDevices(int, const std::vector<BTFoundDeviceRef>& devices) override {
    found.insert(found.end(), devices.begin(), devices.end());
  }
  std::vector<BTFoundDeviceRef> found;
};

struct Reader {
  int posType;
  const char* kind;
  const char* name;
};

const Reader kReaders[] = {
    {21, "m360", "M360-01"}, {22, "m188", "M188-01"}, {23, "zf200", "ZF200M-01"},
    {24, "ovrin", "OV-1"},   {25, "r70", "R70-1"},
};

int connectionsOf(const std::string& name) {
  for (const auto& p : ble::Radio::shared()->peripherals())
    if (p.name == name) return p.connections;
  return 0;
}

class BluetoothConnectOwnerTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::registerBluetoothReaders());
  }

  // Puts the reader on the radio, scans for it with its adapter and returns what was found.
  std::shared_ptr<BTBaseManager> scanned(const Reader& r, const std::shared_ptr<Probe>& probe) {
    auto device = sim::SimRadioKinds::make(r.kind);
    EXPECT_TRUE(device);
    if (!device) return nullptr;
    ble::Radio::shared()->add(r.name, device);
    auto adapter = std::dynamic_pointer_cast<BTBaseManager>(ReaderAdapters::adapterFor(r.posType));
    EXPECT_TRUE(adapter);
    if (!adapter) return nullptr;
    adapter->setListener(probe);
    adapter->scanNewDevices();
    for (int i = 0; i < 200 && probe->found.empty(); ++i) Clock::advance(platform::millis(50));
    EXPECT_FALSE(probe->found.empty());
    probe->take();
    return adapter;
  }

  static void run(double seconds) {
    for (int i = 0; i < seconds * 10; ++i) Clock::advance(platform::millis(100));
  }
};

// The reader out of reach, its row tapped, Bluetooth off a second later: one failure, at once
// (before, the integrated readers and the old-firmware one told nothing for 120 s, the ZF200 for
// 15 s), no connect left under way, and nothing more reported afterwards.
TEST_F(BluetoothConnectOwnerTest, BluetoothOffEndsAConnectWaitingForAReaderOutOfReachAtOnce) {
  for (const auto& r : kReaders) {
    SCOPED_TRACE(r.kind);
    auto probe = std::make_shared<Probe>();
    auto adapter = scanned(r, probe);
    ASSERT_TRUE(adapter && !probe->found.empty());
    ble::Radio::shared()->setInRange(r.name, false);
    adapter->pickOnScan(probe->found.front());
    run(1);
    ASSERT_TRUE(BTConnectOwner::shared().underway());
    EXPECT_EQ(BTConnectOwner::shared().underway()->posType, r.posType);
    EXPECT_EQ(BTConnectOwner::shared().underway()->phase, BTConnectOwner::Phase::Linking);
    EXPECT_TRUE(probe->take().empty());
    ble::Radio::shared()->setPower(false);
    run(1);
    std::vector<std::string> serial;
    for (const auto& report : probe->take())
      if (report.rfind("ksn ", 0) == 0) serial.push_back(report);
    ASSERT_EQ(serial.size(), 1u) << ::testing::PrintToString(serial);
    EXPECT_EQ(serial.front().rfind("ksn 0 ", 0), 0u) << serial.front();
    EXPECT_FALSE(BTConnectOwner::shared().underway());
    // Past every family's own time-out: nothing more of that connect.
    run(130);
    for (const auto& report : probe->take()) EXPECT_NE(report.rfind("ksn ", 0), 0u) << report;
    adapter->setListener(nullptr);
    ble::Radio::shared()->setPower(true);
    ble::Radio::shared()->remove(r.name);
    run(1);
  }
}

// A connect abandoned for another model's reader (the first one linked and identifying, or still
// out of reach) is withdrawn before the other starts: the first reports nothing, no link of it is
// left up, and the second reader gives its serial.
TEST_F(BluetoothConnectOwnerTest, AConnectAbandonedForAnotherModelIsWithdrawnFirst) {
  struct Case {
    Reader first;
    Reader second;
    bool firstInReach;
  };
  const Case cases[] = {
      {kReaders[0], kReaders[1], true},  {kReaders[1], kReaders[0], true}, {kReaders[0], kReaders[2], true},
      {kReaders[0], kReaders[1], false}, {kReaders[2], kReaders[4], true}, {kReaders[4], kReaders[0], true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first.kind) + " then " + c.second.kind +
                 (c.firstInReach ? "" : " (out of reach)"));
    auto firstProbe = std::make_shared<Probe>();
    auto first = scanned(c.first, firstProbe);
    ASSERT_TRUE(first && !firstProbe->found.empty());
    if (!c.firstInReach) ble::Radio::shared()->setInRange(c.first.name, false);
    first->pickOnScan(firstProbe->found.front());
    run(0.5);
    // The reader manager leaves the first type and hands the reports to the second's adapter, as
    // the chooser does for another model's row; the abandoned link closes (the integrated
    // readers' controller takes a moment) before the second reader is scanned for.
    auto secondProbe = std::make_shared<Probe>();
    BTConnectOwner::shared().leave(c.first.posType);
    first->setListener(nullptr);
    ReaderAdapters::adapterFor(c.second.posType)->setListener(secondProbe);
    for (int i = 0; i < 50 && connectionsOf(c.first.name) > 0; ++i) run(0.1);
    EXPECT_EQ(connectionsOf(c.first.name), 0) << "the abandoned reader stayed linked";
    EXPECT_TRUE(secondProbe->take().empty());
    auto second = scanned(c.second, secondProbe);
    ASSERT_TRUE(second && !secondProbe->found.empty());
    second->pickOnScan(secondProbe->found.front());
    std::vector<std::string> serial;
    for (int i = 0; i < 300 && serial.empty(); ++i) {
      Clock::advance(platform::millis(100));
      for (const auto& report : secondProbe->take())
        if (report.rfind("ksn ", 0) == 0) serial.push_back(report);
    }
    ASSERT_EQ(serial.size(), 1u);
    EXPECT_EQ(serial.front().rfind("ksn " + std::to_string(c.second.posType) + " ", 0), 0u) << serial.front();
    EXPECT_TRUE(firstProbe->take().empty());
    EXPECT_EQ(connectionsOf(c.first.name), 0) << "the abandoned reader stayed linked";
    EXPECT_EQ(connectionsOf(c.second.name), 1);
    second->setListener(nullptr);
    for (const auto& r : {c.first, c.second}) ble::Radio::shared()->remove(r.name);
    run(1);
  }
}

// Two readers of one model on its scan screen: the first picked, then again (the pick joins its
// connect), then the second while the first connects: the second is the one connected, its serial
// the one reported (once), and the first is left with no link. Before, the second pick joined the
// first reader's connect, and the first reader connected in place of the one picked.
TEST_F(BluetoothConnectOwnerTest, APickNamesAReaderAndAnotherReaderIsANewConnect) {
  const char* const second[] = {"M360-02", "M188-02", "ZF200M-02", "OV-2", "R70-2"};
  for (size_t i = 0; i < std::size(kReaders); ++i) {
    const Reader& r = kReaders[i];
    SCOPED_TRACE(r.kind);
    auto radio = ble::Radio::shared();
    radio->add(second[i], sim::SimRadioKinds::make(r.kind));
    auto probe = std::make_shared<Probe>();
    auto adapter = scanned(r, probe);
    ASSERT_TRUE(adapter);
    auto named = [&](const std::string& name) {
      for (const auto& d : probe->found)
        if (d->name() == name) return d;
      return BTFoundDeviceRef{};
    };
    for (int t = 0; t < 100 && !(named(r.name) && named(second[i])); ++t) run(0.1);
    probe->take();
    ASSERT_TRUE(named(r.name) && named(second[i]));
    adapter->pickOnScan(named(r.name));
    run(0.2);
    EXPECT_EQ(BTConnectOwner::shared().pick(*adapter, named(r.name)), BTConnectOwner::Pick::Joins);
    adapter->pickOnScan(named(second[i]));
    ASSERT_TRUE(BTConnectOwner::shared().underway());
    EXPECT_EQ(BTConnectOwner::shared().underway()->reader, second[i]);
    std::vector<std::string> serial;
    for (int t = 0; t < 300 && serial.empty(); ++t) {
      run(0.1);
      for (const auto& report : probe->take())
        if (report.rfind("ksn ", 0) == 0) serial.push_back(report);
    }
    run(3);
    for (const auto& report : probe->take())
      if (report.rfind("ksn ", 0) == 0) serial.push_back(report);
    ASSERT_EQ(serial.size(), 1u) << ::testing::PrintToString(serial);
    EXPECT_EQ(serial.front().rfind("ksn " + std::to_string(r.posType) + " ", 0), 0u) << serial.front();
    EXPECT_EQ(connectionsOf(second[i]), 1);
    EXPECT_EQ(connectionsOf(r.name), 0) << "the reader given up stayed linked";
    adapter->setListener(nullptr);
    radio->remove(r.name);
    radio->remove(second[i]);
    run(1);
  }
}

// A device another family's scan found, picked on an adapter's screen, is refused at once: nothing
// starts, and the connect under way (another reader's) goes on untouched.
TEST_F(BluetoothConnectOwnerTest, APickOfADeviceTheAdapterCannotSpeakToIsRefused) {
  auto r70Probe = std::make_shared<Probe>();
  auto r70 = scanned(kReaders[4], r70Probe);
  ASSERT_TRUE(r70 && !r70Probe->found.empty());
  const BTFoundDeviceRef r70Device = r70Probe->found.front();
  r70->setListener(nullptr);
  auto zfProbe = std::make_shared<Probe>();
  auto zf = scanned(kReaders[2], zfProbe);
  ASSERT_TRUE(zf && !zfProbe->found.empty());
  zf->pickOnScan(zfProbe->found.front());
  ASSERT_TRUE(BTConnectOwner::shared().underway());
  std::string why;
  EXPECT_EQ(BTConnectOwner::shared().pick(*zf, r70Device, &why), BTConnectOwner::Pick::Refused);
  EXPECT_FALSE(why.empty());
  zf->pickOnScan(r70Device);
  ASSERT_TRUE(BTConnectOwner::shared().underway());
  EXPECT_EQ(BTConnectOwner::shared().underway()->reader, kReaders[2].name);
  std::vector<std::string> serial;
  for (int t = 0; t < 300 && serial.empty(); ++t) {
    run(0.1);
    for (const auto& report : zfProbe->take())
      if (report.rfind("ksn ", 0) == 0) serial.push_back(report);
  }
  ASSERT_EQ(serial.size(), 1u);
  EXPECT_EQ(serial.front().rfind("ksn 23 ", 0), 0u) << serial.front();
  zf->setListener(nullptr);
}

// A scan screen that closes while its adapter's connect goes on tells nothing; one that closes
// with nothing connecting (back, the scan time-out, Bluetooth off) tells the reader manager, once.
TEST_F(BluetoothConnectOwnerTest, AScanScreenClosedWithNothingConnectingIsTold) {
  std::vector<int> told;
  auto probe = std::make_shared<Probe>();
  auto adapter = scanned(kReaders[0], probe);
  ASSERT_TRUE(adapter && !probe->found.empty());
  BTConnectOwner::shared().scanOpened(*adapter);
  EXPECT_EQ(BTConnectOwner::shared().scanOpen(), 21);
  adapter->pickOnScan(probe->found.front());
  // After the pick, which made the Bluetooth reader manager (its own hook is set then).
  BTConnectOwner::shared().setScanClosedIdleHook([&](int posType) { told.push_back(posType); });
  BTConnectOwner::shared().scanClosed(*adapter);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(BTConnectOwner::shared().scanOpen(), 0);
  BTConnectOwner::shared().leave(21);
  BTConnectOwner::shared().scanOpened(*adapter);
  BTConnectOwner::shared().scanClosed(*adapter);
  EXPECT_EQ(told, std::vector<int>{21});
  BTConnectOwner::shared().setScanClosedIdleHook(nullptr);
  adapter->setListener(nullptr);
}

}  // namespace
}  // namespace lumo
