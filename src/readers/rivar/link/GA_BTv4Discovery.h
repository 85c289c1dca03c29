#pragma once
// The process-wide Bluetooth LE central of the reader link: scans for readers that advertise
// the reader service, keeps the readers found with their signal strengths (and drops those that
// went quiet), connects one with a time-out, creates its reader service when the link is up and
// reports scan, connection and adapter events to its discovery delegate and connection changes
// to its peripheral delegate (both the generic Bluetooth LE controller).
//
// Threads: radio callbacks and the delegate calls arrive on the queue
// "com.GA_BTv4Discovery.centralManager"; the list-refresh timer runs on the main loop, the
// connect time-out on the loop of the thread that connected. The found lists are guarded by a
// lock, so the controller may read them from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/link/GA_BTv4PeripheralService.h"

namespace lumo::platform {
class SerialQueue;
}

namespace lumo::rivar {

// Every operation is optional.
class GA_BTv4DiscoveryDelegate {
 public:
  virtual ~GA_BTv4DiscoveryDelegate() = default;
  virtual void onPeripheralDiscoveryDidRefresh() {}
  virtual void onPeripheralDiscoveryDidRefreshWithRssiUpdated() {}
  virtual void onPeripheralConnected() {}
  virtual void onPeripheralDisconnectedWithDict(const platform::Value&) {}
  virtual void onPeripheralDisconnected(const std::string& /*name*/, const std::string& /*uuid*/) {}
  virtual void onBTv4Error_Discovery(int) {}
  virtual void clearFoundPeripherals() {}
  virtual void onBTv4DidUpdateState(int) {}
  virtual void onBTv4WillRestoreState(const platform::Value&) {}
  virtual void onPeripheralRetrievedByUUID(const std::vector<platform::ble::PeripheralRef>&) {}
};

enum GA_BTv4DiscoveryError {
  GA_Discovery_ConnectFailed = 1,
  GA_Discovery_ConnectTimeout = 2,
  GA_Discovery_Busy = 3
};

class GA_BTv4Discovery : public platform::ble::CentralManagerDelegate {
 public:
  using PeripheralRef = platform::ble::PeripheralRef;

  static GA_BTv4Discovery& sharedInstance();
  ~GA_BTv4Discovery() override;

  GA_BTv4DiscoveryDelegate* discoveryDelegate() const { return discoveryDelegate_.load(); }
  void setDiscoveryDelegate(GA_BTv4DiscoveryDelegate* d) { discoveryDelegate_.store(d); }
  rivar::PeripheralDelegate* peripheralDelegate() const { return peripheralDelegate_.load(); }
  // Also the controller of every connected reader service.
  void setPeripheralDelegate(rivar::PeripheralDelegate* d);
  // The reader being connected (null when none).
  PeripheralRef peripheralTryingToConnect() const;
  // Waits until the radio callbacks already under way on the discovery's queue have returned.
  void flushCallbacks();
  int objClientCode() const { return clientCode_.load(); }
  void setObjClientCode(int code) { clientCode_.store(code); }
  void setTargetDeviceNameArray(std::vector<std::string> names);
  void setMinRSSI(int rssi) { minRSSI_.store(rssi); }
  void setRssiRefreshInterval(double seconds) { rssiRefreshInterval_.store(seconds); }
  std::vector<std::string> targetDeviceNameArray() const;
  int minRSSI() const { return minRSSI_.load(); }
  double rssiRefreshInterval() const { return rssiRefreshInterval_.load(); }
  int objConnectTimeout() const { return objConnectTimeout_.load(); }
  void setObjConnectTimeout(int seconds) { objConnectTimeout_.store(seconds); }
  // Until the adapter first reports powered on, and again after it reset.
  bool pendingInit() const { return pendingInit_.load(); }
  bool isSuccessConnected() const { return isSuccessConnected_.load(); }
  bool isAllowTriggerDeviceListRefreshWhenRssiUpdated() const {
    return isAllowTriggerDeviceListRefreshWhenRssiUpdated_.load();
  }
  // Also send both list-refresh events when a reader connects (off unless set).
  bool isRequireDeviceListRefreshCallbackAfterConnectedPeripheral() const {
    return isRequireDeviceListRefreshCallbackAfterConnectedPeripheral_.load();
  }
  void setIsRequireDeviceListRefreshCallbackAfterConnectedPeripheral(bool on) {
    isRequireDeviceListRefreshCallbackAfterConnectedPeripheral_.store(on);
  }
  // No state is restored on this system.
  static bool isRestoreBleState() { return false; }
  // The last answer of retrieveConnectedPeripheralsWithServices.
  std::vector<PeripheralRef> connectedPeripherals() const;

  void startScanningForUUIDString(const std::string& ignored = {});
  void stopScanning();
  void connectPeripheral_connectTimeout(const PeripheralRef& peripheral, int seconds);
  void disconnectPeripheral(const PeripheralRef& peripheral);
  void disconnectTryingPeripheral();
  void clearFoundPeripherals();
  void clearDevices();
  std::vector<PeripheralRef> retrievePeripheralsWithUUID(const std::string& identifier);
  std::vector<PeripheralRef> retrieveConnectedPeripheralsWithServices(const std::string& service);
  PeripheralRef getConnectedPeripheral() const;
  std::shared_ptr<GA_BTv4PeripheralService> firstConnectedService() const;
  std::vector<std::shared_ptr<GA_BTv4PeripheralService>> connectedServices() const;
  static bool isPeripheralConnected(const PeripheralRef& p);
  static bool isPeripheralConnectedOrConnecting(const PeripheralRef& p);
  bool isConnectingPeripheral() const;
  bool isBluetoothEnabled() const { return state() == 5; }
  bool isBluetoothUnsupported() const { return state() == 2; }
  bool isCBCentralManagerStatePoweredOff() const { return state() == 4; }
  int state() const;
  static std::string convertPeripheralUUIDToNSString(const PeripheralRef& p);
  static bool isContainString(const std::string& text, const std::string& part);
  // The system version compared number by number with `version` ("7.0" and "7" alike).
  static bool isIosVersionLargerOrEqual(const std::string& version);
  static bool isOsxVersionLargerOrEqualTo10_9() { return false; }
  // Known readers are not kept between sessions: these do nothing.
  void loadSavedDevices() {}
  void addSavedDevice(const PeripheralRef&) {}
  void removeSavedDevice(const PeripheralRef&) {}

  // Copies of the found lists (same positions).
  std::vector<PeripheralRef> foundPeripherals() const;
  std::vector<int> foundRSSIs() const;

  // Radio callbacks.
  void centralManagerDidUpdateState(platform::ble::ManagerState state) override;
  void centralManager_didDiscoverPeripheral(const PeripheralRef&, const platform::Value&, int rssi) override;
  void centralManager_didConnectPeripheral(const PeripheralRef&) override;
  void centralManager_didFailToConnectPeripheral(const PeripheralRef&, const platform::ble::Error*) override;
  void centralManager_didDisconnectPeripheral(const PeripheralRef&, const platform::ble::Error*) override;

  // The inactive-reader check (run by the list-refresh timer and RSSI updates).
  void handleInactiveDeviceByCheckingLateReceivedRssiTime();

 private:
  GA_BTv4Discovery();
  void startTimer_TriggerDeviceListRefreshWhenRssiUpdated();
  void stopTimer_TriggerDeviceListRefreshWhenRssiUpdated();
  // A tick of the list-refresh timer.
  void handleTimeout_TriggerDeviceListRefreshWhenRssiUpdated();
  void startTimer_ConnectPeripheralTimeout();
  void stopTimer_ConnectPeripheralTimeout();
  void handleTimeout_ConnectPeripheralTimeout();
  void bothRefreshEvents();
  bool isEmvCode() const {
    const int c = clientCode_.load();
    return c == 7 || c == 13;
  }

  std::unique_ptr<platform::SerialQueue> queue_;
  std::unique_ptr<platform::ble::CentralManager> centralManager_;
  std::atomic<GA_BTv4DiscoveryDelegate*> discoveryDelegate_{nullptr};
  std::atomic<rivar::PeripheralDelegate*> peripheralDelegate_{nullptr};
  std::atomic<int> clientCode_{7};
  std::atomic<double> rssiRefreshInterval_{5.0};
  std::atomic<int> minRSSI_{-127};
  std::atomic<int> objConnectTimeout_{10};
  std::atomic<bool> pendingInit_{true};
  std::atomic<bool> isSuccessConnected_{false};
  std::atomic<bool> isAllowTriggerDeviceListRefreshWhenRssiUpdated_{true};
  std::atomic<bool> isRequireDeviceListRefreshCallbackAfterConnectedPeripheral_{false};

  mutable std::mutex mutex_;  // everything below
  std::vector<std::string> targetDeviceNameArray_;
  PeripheralRef peripheralTryingToConnect_;
  std::map<std::string, platform::MonoTime> scannedDeviceRssiLastUpdatedTime_;
  std::vector<PeripheralRef> foundPeripherals_;
  std::vector<int> foundRSSIs_;
  std::vector<std::shared_ptr<GA_BTv4PeripheralService>> connectedServices_;
  std::vector<PeripheralRef> connectedPeripherals_;
  platform::TimerRef timer_TriggerDeviceListRefreshWhenRssiUpdated_;
  platform::TimerRef timer_ConnectPeripheralTimeout_;
  // Work posted to the main loop checks this before touching the discovery.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumo::rivar
