/*
 * Plays the far end of a Bluetooth link in memory, so a test can drive real central-side calls and
 * then compare what reached the module as plain strings. The fixture registers a module with the
 * shared radio, scans, connects and walks discovery, advancing the clock after each request so
 * that its outcome is there before the next step reads it. Writes and notification switches land
 * in one list in arrival order, which lets a test check their sequence across characteristics.
 */
#pragma once
// A transparent-UART radio module on the radio stand-in, connected and discovered, for the tests
// of the Ovrin Bluetooth transport. The module records each write as "ack 0102" / "cmd 0102" (the
// transparent write characteristic, with or without acknowledgement), "air 03" (air patch),
// "param FF…" (connection parameters), and notifications switched on as "notify <char>".
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "support/LumoTest.h"

namespace lumo::ovrin::bttest {

namespace ble = platform::ble;

inline const ble::UUID kTransService = *ble::UUID::fromString("49535343-FE7D-4AE5-8FA9-9FAFD205E455");
inline const ble::UUID kTransWrite = *ble::UUID::fromString("49535343-8841-43F4-A8D4-ECBE34729BB3");
inline const ble::UUID kTransRead = *ble::UUID::fromString("49535343-1E4D-4BD9-BA61-23C647249616");
inline const ble::UUID kConnParam = *ble::UUID::fromString("49535343-6DAA-4D02-ABF6-19569ACA69FE");
inline const ble::UUID kAirPatch = *ble::UUID::fromString("49535343-ACA3-481C-91EC-D85E28A60318");

// Only spaces are dropped, so "01 02" becomes "0102" and then the bytes 1 and 2. The decoded
// result is dereferenced unchecked: pass whole pairs of hex digits.
inline std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits.push_back(c);
  return *platform::crypto::hexDecode(digits);
}

class ModuleUnderTest : public ble::SimPeripheral {
 public:
  explicit ModuleUnderTest(uint8_t writeProperties) : writeProperties_(writeProperties) {}
  std::vector<ble::SimService> gattTable() const override {
    // The write characteristic's properties come from the test, so one module class serves links
    // with and without acknowledged writes.
    return {{kTransService,
             {{kTransWrite, writeProperties_},
              {kTransRead, ble::kPropertyNotify},
              {kConnParam, static_cast<uint8_t>(ble::kPropertyRead | ble::kPropertyWrite)},
              {kAirPatch, static_cast<uint8_t>(ble::kPropertyWrite | ble::kPropertyNotify)}}}};
  }
  void onWrite(const ble::UUID& c, const std::vector<uint8_t>& data, bool withResponse) override {
    // The acknowledgement flag shows only for the data characteristic; "air" and "param" entries
    // read the same either way.
    std::string kind = c == kAirPatch ? "air " : c == kConnParam ? "param " : (withResponse ? "ack " : "cmd ");
    writes.push_back(kind + platform::crypto::hexEncode(data));
  }
  void onNotifyChanged(const ble::UUID& c, bool on) override {
    // Switching notifications off leaves no entry.
    if (on) writes.push_back(c == kAirPatch ? "notify air" : "notify data");
  }
  std::vector<uint8_t> onRead(const ble::UUID& c) override { return c == kConnParam ? parameters : std::vector<uint8_t>{}; }
  // Swapping empties the log, so each call returns only what arrived since the previous one.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(writes);
    return out;
  }
  std::vector<std::string> writes;
  std::vector<uint8_t> parameters = std::vector<uint8_t>(9, 0);

 private:
  uint8_t writeProperties_;
};

class FindOne : public ble::CentralManagerDelegate {
 public:
  void centralManagerDidUpdateState(ble::ManagerState) override {}
  // With several peripherals in range the last one reported wins.
  void centralManager_didDiscoverPeripheral(const ble::PeripheralRef& p, const platform::Value&, int) override {
    found = p;
  }
  ble::PeripheralRef found;
};

// Connects to a fresh module and finds its characteristics.
class OvrinModuleTest : public lumo::testing::LumoTest {
 protected:
  // Call once per test, before ch(). A failed ASSERT leaves this function only, not the calling
  // test.
  void connectModule(uint8_t writeProperties) {
    module = std::make_shared<ModuleUnderTest>(writeProperties);
    ble::SimPeripheralOptions options;
    options.mtu = 247;
    ble::Radio::shared()->add("OV-B", module, options);
    central = std::make_unique<ble::CentralManager>(&manager, nullptr);
    settle();
    central->scanForPeripheralsWithServices({}, false);
    settle();
    central->stopScan();
    ASSERT_TRUE(manager.found);
    central->connectPeripheral(manager.found);
    settle();
    manager.found->discoverServices({});
    settle();
    manager.found->discoverCharacteristics({}, *manager.found->services().at(0));
    settle();
    for (const auto& c : manager.found->services().at(0)->characteristics()) chars[c->uuid().UUIDString()] = c;
  }
  // Throws for a characteristic that discovery did not yield.
  std::shared_ptr<ble::Characteristic> ch(const ble::UUID& u) { return chars.at(u.UUIDString()); }
  void TearDown() override {
    // The central holds a pointer to the manager member, so it goes first, while the fixture is
    // still whole.
    central.reset();
    LumoTest::TearDown();
  }
  static void settle() { platform::Clock::advance(platform::seconds(0.5)); }

  std::shared_ptr<ModuleUnderTest> module;
  FindOne manager;
  std::unique_ptr<ble::CentralManager> central;
  std::map<std::string, std::shared_ptr<ble::Characteristic>> chars;
};

}  // namespace lumo::ovrin::bttest
