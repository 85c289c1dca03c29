#pragma once
// The simulated radio world the central managers talk to: the adapter's power and state, and the
// peripherals in range, each advertising on an interval (name, services, a signal strength with
// jitter). Connecting, discovery, writes and notifications take link time on the platform clock;
// each peripheral has its MTU (23-247). Faults can drop, duplicate, corrupt or delay
// notifications, stall write reports or discoveries, refuse connections, take a peripheral out of
// range or drop its link. A test environment reset gives a fresh radio, powered on and empty.
//
// Simulated devices implement SimPeripheral: their GATT table, what happens on a write, a read,
// a notification switch, a connection; they notify through notify().
//
// Threads: every operation may be called from any thread. SimPeripheral's handlers run on the
// queue of the central that caused them; they must not block.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/UUID.h"
#include "platform/core/Clock.h"

namespace lumo::platform::ble {

struct CentralCore;
class Radio;

struct SimCharacteristic {
  UUID uuid;
  uint8_t properties = 0;
};

struct SimService {
  UUID uuid;
  std::vector<SimCharacteristic> characteristics;
};

class SimPeripheral {
 public:
  virtual ~SimPeripheral() = default;
  virtual std::vector<SimService> gattTable() const = 0;
  // The services named in advertisements: by default every service of the table.
  virtual std::vector<UUID> advertisedServices() const;
  virtual void onConnected() {}
  virtual void onDisconnected() {}
  virtual void onWrite(const UUID& /*characteristic*/, const Bytes& /*data*/, bool /*withResponse*/) {}
  virtual void onNotifyChanged(const UUID& /*characteristic*/, bool /*enabled*/) {}
  virtual Bytes onRead(const UUID& /*characteristic*/) { return {}; }

  // Sends `data` as a notification of the characteristic to every central that switched it on.
  // False when it is longer than the link allows (MTU - 3), nobody listens, or the peripheral is
  // not on a radio.
  bool notify(const UUID& characteristic, const Bytes& data);
  // The MTU the radio gives this peripheral's links (0 when not on a radio).
  int mtu() const;

 private:
  friend class Radio;
  std::weak_ptr<Radio> radio_;
  mutable std::mutex radioMutex_;
};

// How a peripheral sits in the world.
struct SimPeripheralOptions {
  int rssi = -55;
  int rssiJitter = 3;  // advertised and read values move by up to this many dBm
  Duration advertisingInterval = millis(100);
  int mtu = 185;
  std::string identifier;  // empty: made from the name
};

// Faults for the next notifications and writes of one peripheral.
struct SimFaults {
  int dropNotifications = 0;       // the next N notifications are lost
  int duplicateNotifications = 0;  // the next N arrive twice
  int corruptNotifications = 0;    // the next N arrive with one byte changed
  int delayNotifications = 0;      // the next N arrive `delay` late (those after them too, in order)
  Duration delay = millis(500);
  bool stallWriteReports = false;  // writes with response get no report
  bool failWriteReports = false;   // writes with response are reported failed
  bool refuseConnections = false;  // connections fail
  bool stallDiscovery = false;     // service and characteristic discoveries are never answered
};

// Link times.
struct SimTiming {
  Duration connect = millis(30);
  Duration discovery = millis(20);
  Duration write = millis(8);
  Duration notify = millis(8);
  Duration reset = millis(200);  // resetting lasts this long, then the radio is on again
};

struct SimPeripheralInfo {
  std::string name;
  std::string identifier;
  int rssi = 0;
  int mtu = 0;
  bool inRange = true;
  bool advertising = true;
  int connections = 0;
};

class Radio : public std::enable_shared_from_this<Radio> {
 public:
  // The process's radio (a fresh one, on and empty, after a test environment reset).
  static std::shared_ptr<Radio> shared();

  ManagerState state() const;
  bool isPoweredOn() const { return state() == ManagerState::PoweredOn; }
  // Power on or off. Off drops every link (the centrals hear only the new state).
  void setPower(bool on);
  // Resetting for a moment (every link dropped), then powered on.
  void reset();
  // The adapter is missing, or this application may not use it.
  void setUnsupported();
  void setUnauthorized();

  // Adds a peripheral under `name` (replacing one of that name). False for an MTU outside 23-247.
  bool add(const std::string& name, std::shared_ptr<SimPeripheral> peripheral, SimPeripheralOptions options = {});
  // Takes the peripheral away (its links drop). False when there is none of that name.
  bool remove(const std::string& name);
  bool setRssi(const std::string& name, int rssi);
  // Drops the peripheral's links (as when it lost power); it keeps advertising.
  bool dropLink(const std::string& name);
  // Out of range: no advertisements, links dropped, connections wait; back in range: all resumes.
  bool setInRange(const std::string& name, bool inRange);
  // A peripheral that stops (or resumes) advertising keeps its links.
  bool setAdvertising(const std::string& name, bool advertising);
  bool setFaults(const std::string& name, const SimFaults& faults);
  std::shared_ptr<SimPeripheral> peripheral(const std::string& name) const;
  std::vector<SimPeripheralInfo> peripherals() const;
  void setTiming(const SimTiming& timing);
  SimTiming timing() const;

  ~Radio();

 private:
  friend struct CentralCore;
  friend class CentralManager;
  friend class SimPeripheral;
  friend class Peripheral;

  struct Entry {
    std::string name;
    std::shared_ptr<SimPeripheral> sim;
    SimPeripheralOptions options;
    bool inRange = true;
    bool advertising = true;
    SimFaults faults;
    uint64_t jitterState = 1;
  };

  Radio() = default;
  void setState(ManagerState state);
  void dropLinks(const std::string& identifier, bool report);
  std::vector<std::shared_ptr<CentralCore>> liveCentrals() const;
  void addCentral(const std::shared_ptr<CentralCore>& central);
  bool notifyFrom(const SimPeripheral* sim, const UUID& characteristic, const Bytes& data);
  int mtuOf(const SimPeripheral* sim) const;
  Entry* entryById(const std::string& identifier);
  Entry* entryByName(const std::string& name);
  int jitteredRssi(Entry& entry);

  mutable std::mutex mutex_;
  ManagerState state_ = ManagerState::PoweredOn;
  uint64_t stateGeneration_ = 0;
  std::map<std::string, Entry> entries_;  // by identifier
  std::vector<std::weak_ptr<CentralCore>> centrals_;
  SimTiming timing_;
};

}  // namespace lumo::platform::ble
