#pragma once
// The Bluetooth LE central of the ZF200 reader: scans for readers whose advertised name begins
// with one of a list of prefixes, holds one reader at a time, finds its service "FFFF" with the
// write characteristic "FF02" (notifications on for every characteristic found), writes frames in
// pieces of 45 bytes without response and hands every received value, unchanged, to its delegate.
// It knows nothing of the frames it carries.
//
// Link state (btConnectState): 0 no usable link, 1 link up and discovery under way, 2 ready.
//
// Threads: the central reports on the main loop; every delegate report is made on the thread that
// produced it (the central's reports on the main loop, a request's on the caller's thread).
// sendToDevice may be called from any thread (the frame bridge calls it on its send strand) and
// writes outside the lock. The state, the held reader and the write characteristic are guarded by
// one lock: the sending thread reads them while the main loop changes them, and an unguarded read
// of the held reader can meet it half replaced and crash.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/ble/ConnectWithdrawal.h"

namespace lumo::zf200 {

using PeripheralRef = platform::ble::PeripheralRef;

// Every operation is optional.
class VKBTManagerDelegate {
 public:
  virtual ~VKBTManagerDelegate() = default;
  virtual void vkBTManagerStartScan() {}
  virtual void vkBTManagerStopScan() {}
  virtual void vkBTManagerFindPeripheral(const PeripheralRef&) {}
  virtual void vkBTManagerDidConnectPeripheral(const PeripheralRef&) {}
  virtual void vkBTManagerDidConnectFaieldPeripheral(const PeripheralRef&) {}
  // Null when Bluetooth was switched off.
  virtual void vkBTManagerDidDisconnectPeripheral(const PeripheralRef&) {}
  virtual void vkBTManagerBTIsBusy() {}
  virtual void vkBTManagerReceiveData(const std::vector<uint8_t>&) {}
};

class VKBTManager : public platform::ble::CentralManagerDelegate, public platform::ble::PeripheralDelegate {
 public:
  static constexpr size_t kPieceSize = 45;
  static constexpr const char* kServiceUUID = "FFFF";
  static constexpr const char* kWriteUUID = "FF02";
  static constexpr const char* kNotifyUUID = "FF01";

  // The one instance, made on first use.
  static VKBTManager& sharedBTManager();
  // True exactly when the shared central reports the radio powered on.
  static bool BTIsEnable();

  ~VKBTManager() override;
  VKBTManager(const VKBTManager&) = delete;
  VKBTManager& operator=(const VKBTManager&) = delete;

  // Not owned.
  void setBtDelegate(VKBTManagerDelegate* delegate);
  VKBTManagerDelegate* btDelegate() const;
  // Clears the delegate when it is still `delegate` (a delegate going away).
  void clearBtDelegate(VKBTManagerDelegate* delegate);
  // Name prefixes a found reader must begin with (case-sensitive); nullopt reports every reader.
  void setFilterPrefixsNames(std::optional<std::vector<std::string>> prefixes);
  std::optional<std::vector<std::string>> filterPrefixsNames() const;
  uint32_t btConnectState() const;
  platform::ble::CentralManager& centralManager() const { return *centralManager_; }
  // Replaces the central (its reports go to the delegate the caller gave it).
  void setCentralManager(std::unique_ptr<platform::ble::CentralManager> central);
  PeripheralRef connectedPeripheral() const;
  void setConnectedPeripheral(PeripheralRef peripheral);
  std::shared_ptr<platform::ble::Characteristic> characteristic_Write() const;
  void setCharacteristic_Write(std::shared_ptr<platform::ble::Characteristic> characteristic);

  // A time-out above 5 seconds stops the scan after it; otherwise it runs until stopped or until a
  // reader becomes ready. With Bluetooth off: the alert "请开启蓝牙功能后重试！" and nothing else.
  void startScan(double timeOutSeconds);
  void stopScan();
  void startConnectPeripheral(const PeripheralRef& peripheral);
  // Gives up the reader asked for (its connect timed out, or its initialisation failed): the
  // radio's connect is cancelled, the link, if up, is closed, and neither is tried again nor
  // reported. Without it a connect the adapter gave up at its time-out would still complete later
  // and hold the reader behind the user's back.
  void cancelConnectPeripheral();
  void disconnectPeripheral();
  // Writes the data in 45-byte pieces without response (an empty value: one empty write); dropped
  // silently without a connected reader or its write characteristic, or when `data` is null.
  void sendToDevice(const std::vector<uint8_t>* data);
  bool isCurrentPeripheralConnected() const;
  // A reader the filter let through: reported to the delegate (the advertisement is not passed on).
  void findPeripheral(const PeripheralRef& p, const platform::Value& advertisementData);
  void cleanup();

  // ---- CentralManagerDelegate / PeripheralDelegate ----
  void centralManagerDidUpdateState(platform::ble::ManagerState state) override;
  void centralManager_didDiscoverPeripheral(const PeripheralRef& p, const platform::Value& adv,
                                            int rssi) override;
  void centralManager_didConnectPeripheral(const PeripheralRef& p) override;
  void centralManager_didFailToConnectPeripheral(const PeripheralRef& p,
                                                 const platform::ble::Error* e) override;
  void centralManager_didDisconnectPeripheral(const PeripheralRef& p, const platform::ble::Error* e) override;
  void peripheral_didDiscoverServices(platform::ble::Peripheral& p, const platform::ble::Error* e) override;
  void peripheral_didDiscoverCharacteristicsForService(platform::ble::Peripheral& p,
                                                       platform::ble::Service& s,
                                                       const platform::ble::Error* e) override;
  void peripheral_didUpdateValueForCharacteristic(platform::ble::Peripheral& p,
                                                  platform::ble::Characteristic& c,
                                                  const platform::ble::Error* e) override;

 private:
  VKBTManager();
  void disconnected(const PeripheralRef& p);
  bool isHeld(const platform::ble::Peripheral& p) const;
  static bool connected(const PeripheralRef& p);

  std::unique_ptr<platform::ble::CentralManager> centralManager_;
  // Guards the fields below: the sending thread reads the state, the held reader and the write
  // characteristic while the main loop changes them (an unguarded shared reference can crash).
  mutable std::mutex mutex_;
  VKBTManagerDelegate* btDelegate_ = nullptr;
  std::optional<std::vector<std::string>> filter_;
  uint32_t state_ = 0;
  PeripheralRef held_;
  std::shared_ptr<platform::ble::Characteristic> write_;
  bool isScaning_ = false;
  bool isSwitchPeripheral_ = false;
  // The pending switch action: connects the reader to switch to (held strongly).
  std::function<void()> disconnect_;
  // The reader asked of the radio whose connection is not yet reported: kept so that a connect given
  // up at its time-out can be withdrawn (else it completes later and holds the reader).
  PeripheralRef connecting_;
  // Connects given up: their links' disconnection reports are not acted on.
  platform::ble::ConnectWithdrawal withdrawal_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumo::zf200
