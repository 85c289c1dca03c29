#pragma once
// The Bluetooth LE central role: a central manager scans for advertising peripherals, connects
// to them and reports on a queue its owner names; a peripheral (as a central sees it) discovers
// services and characteristics, writes with or without response, switches notifications, reads
// values and its signal strength. Several central managers share the one radio (Radio.h).
//
// Threads: the operations may be called from any thread; every delegate call arrives on the
// central's queue (the main loop when none is named), in order, after the link time the radio
// gives the operation on the platform clock.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ble/UUID.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Value.h"

namespace lumo::platform {
class SerialQueue;
}

namespace lumo::platform::ble {

class Peripheral;
class Service;
struct CentralCore;
class Radio;

class Characteristic {
 public:
  const UUID& uuid() const { return uuid_; }
  uint8_t properties() const { return properties_; }
  // The last value read or notified.
  Bytes value() const;
  bool isNotifying() const { return notifying_.load(); }
  std::shared_ptr<Service> service() const { return service_.lock(); }

 private:
  friend struct CentralCore;
  friend class Peripheral;
  UUID uuid_;
  uint8_t properties_ = 0;
  mutable std::mutex mutex_;
  Bytes value_;
  std::atomic<bool> notifying_{false};
  std::weak_ptr<Service> service_;
};

class Service {
 public:
  const UUID& uuid() const { return uuid_; }
  std::vector<std::shared_ptr<Characteristic>> characteristics() const;
  std::shared_ptr<Peripheral> peripheral() const { return peripheral_.lock(); }

 private:
  friend struct CentralCore;
  friend class Peripheral;
  UUID uuid_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Characteristic>> characteristics_;
  std::weak_ptr<Peripheral> peripheral_;
};

// Optional operations; `error` is null on success.
class PeripheralDelegate {
 public:
  virtual ~PeripheralDelegate() = default;
  virtual void peripheral_didDiscoverServices(Peripheral&, const Error*) {}
  virtual void peripheral_didDiscoverCharacteristicsForService(Peripheral&, Service&, const Error*) {}
  virtual void peripheral_didUpdateValueForCharacteristic(Peripheral&, Characteristic&, const Error*) {}
  virtual void peripheral_didWriteValueForCharacteristic(Peripheral&, Characteristic&, const Error*) {}
  virtual void peripheral_didUpdateNotificationStateForCharacteristic(Peripheral&, Characteristic&,
                                                                      const Error*) {}
  virtual void peripheralDidUpdateRSSI(Peripheral&, const Error*) {}
};

class Peripheral : public std::enable_shared_from_this<Peripheral> {
 public:
  // A stable identifier text in the 8-4-4-4-12 form.
  const std::string& identifier() const { return identifier_; }
  const std::string& name() const { return name_; }
  PeripheralState state() const { return static_cast<PeripheralState>(state_.load()); }
  int RSSI() const { return rssi_.load(); }
  std::vector<std::shared_ptr<Service>> services() const;

  // Not owned; read when each report is delivered.
  void setDelegate(PeripheralDelegate* delegate) { delegate_.store(delegate); }
  PeripheralDelegate* delegate() const { return delegate_.load(); }

  // An empty filter finds every service.
  void discoverServices(const std::vector<UUID>& filter);
  void discoverCharacteristics(const std::vector<UUID>& filter, Service& service);
  // False when the write cannot go out at all (not connected, the characteristic does not allow
  // the type, a write without response longer than the link's limit). A write with response is
  // answered by peripheral_didWriteValueForCharacteristic (with an error when it was refused).
  bool writeValue(const Bytes& data, Characteristic& characteristic, WriteType type);
  void setNotifyValue(bool enabled, Characteristic& characteristic);
  void readValue(Characteristic& characteristic);
  void readRSSI();
  // The longest value one write of the type may carry (the link's MTU less 3 without response).
  int maximumWriteValueLengthForType(WriteType type) const;

 private:
  friend struct CentralCore;
  friend class CentralManager;
  friend class Radio;
  std::string identifier_;
  std::string name_;
  std::atomic<int> state_{0};
  std::atomic<int> rssi_{0};
  std::atomic<int> mtu_{23};
  // Moves on at every disconnection: reports of an older link are dropped.
  std::atomic<uint64_t> link_{0};
  std::atomic<PeripheralDelegate*> delegate_{nullptr};
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Service>> services_;
  std::weak_ptr<CentralCore> central_;
};

using PeripheralRef = std::shared_ptr<Peripheral>;

// didUpdateState is required; the others are optional.
class CentralManagerDelegate {
 public:
  virtual ~CentralManagerDelegate() = default;
  virtual void centralManagerDidUpdateState(ManagerState state) = 0;
  // Advertisement: "kCBAdvDataLocalName" (text), "kCBAdvDataServiceUUIDs" (list of identifier texts).
  virtual void centralManager_didDiscoverPeripheral(const PeripheralRef&, const Value& /*advertisement*/,
                                                    int /*rssi*/) {}
  virtual void centralManager_didConnectPeripheral(const PeripheralRef&) {}
  virtual void centralManager_didFailToConnectPeripheral(const PeripheralRef&, const Error*) {}
  virtual void centralManager_didDisconnectPeripheral(const PeripheralRef&, const Error*) {}
};

class CentralManager {
 public:
  // Reports go to `delegate` (not owned) on `queue` (not owned; null: the main loop). The first
  // report is the radio's state.
  CentralManager(CentralManagerDelegate* delegate, SerialQueue* queue);
  ~CentralManager();
  CentralManager(const CentralManager&) = delete;
  CentralManager& operator=(const CentralManager&) = delete;

  ManagerState state() const;
  // Scans for peripherals advertising one of `services` (all when empty); with duplicates every
  // advertisement is reported, without only the first of each peripheral in this scan.
  void scanForPeripheralsWithServices(const std::vector<UUID>& services, bool allowDuplicates);
  void stopScan();
  bool isScanning() const;
  void connectPeripheral(const PeripheralRef& peripheral);
  void cancelPeripheralConnection(const PeripheralRef& peripheral);
  // Known peripherals with these identifiers (in range or seen before).
  std::vector<PeripheralRef> retrievePeripheralsWithIdentifiers(const std::vector<std::string>& identifiers);
  // Peripherals connected to this central that offer one of the services.
  std::vector<PeripheralRef> retrieveConnectedPeripheralsWithServices(const std::vector<UUID>& services);

 private:
  std::shared_ptr<CentralCore> core_;
};

}  // namespace lumo::platform::ble
