#pragma once
// Inside of a central manager, shared with the radio (not for other code).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/ble/Radio.h"
#include "platform/core/RunLoop.h"

namespace lumo::platform::ble {

struct CentralCore : std::enable_shared_from_this<CentralCore> {
  struct Notification {
    UUID characteristic;
    Bytes data;
    int copies = 1;
    Duration latency{};
  };

  // What the radio holds about a peripheral at one moment.
  struct Link {
    std::shared_ptr<SimPeripheral> sim;
    int mtu = 23;
    int rssi = 0;
    bool inRange = false;
    bool refuse = false;
    bool stallWrites = false;
    bool failWrites = false;
    bool stallDiscovery = false;
    SimTiming timing;
    bool on = false;
  };

  std::shared_ptr<Radio> radio;
  CentralManagerDelegate* delegate = nullptr;
  RunLoop* loop = nullptr;
  std::atomic<bool> alive{true};

  std::mutex mutex;
  std::map<std::string, PeripheralRef> known;  // by identifier
  bool scanning = false;
  uint64_t scanGeneration = 0;
  std::vector<UUID> scanFilter;
  bool allowDuplicates = false;
  std::set<std::string> seen;
  std::map<std::string, MonoTime> nextAdvertisement;
  std::map<std::string, MonoTime> notifyNotBefore;
  TimerRef scanTimer;

  // Runs `fn` on the central's queue after `delay`, unless the central is gone by then.
  void post(Duration delay, std::function<void(CentralCore&)> fn);
  // The same for a link: dropped when the peripheral's link changed or it is not connected.
  void postLink(Duration delay, const PeripheralRef& p, std::function<void(CentralCore&, Peripheral&)> fn);
  PeripheralRef peripheralFor(const std::string& identifier, const std::string& name);
  Link link(const std::string& identifier);

  void radioStateChanged(ManagerState state);
  void linkDropped(const std::string& identifier, bool report);
  bool deliverNotification(const std::string& identifier, const Notification& n);
  bool isConnectedTo(const std::string& identifier);
  void scanTick();
  void connectAttempt(const PeripheralRef& p, uint64_t link);
  static void disconnectLocal(Peripheral& p);
};

}  // namespace lumo::platform::ble
