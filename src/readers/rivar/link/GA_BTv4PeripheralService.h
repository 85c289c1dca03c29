#pragma once
// One connected Bluetooth LE reader: finds the reader service "FFA0" and its characteristics,
// switches notifications on for the receive characteristic, writes command bytes (whole, or in
// chunks paced as each client code needs), counts confirmed writes and passes received bytes,
// write reports and RSSI readings to its controller through PeripheralDelegate.
//
// Threads: radio callbacks arrive on the discovery's queue; writes run on the caller's thread
// under the object's lock (client code 11 waits in the caller's run loop between chunks).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"

namespace lumo::rivar {

class GA_BTv4PeripheralService;

inline constexpr const char* kGA_ServiceUUID_DiviRod = "FFA0";
inline constexpr const char* kGA_CharacteristicUUID_SendData = "FFA2";
inline constexpr const char* kGA_CharacteristicUUID_SendDataWithoutResponse = "FFA3";
inline constexpr const char* kGA_CharacteristicUUID_ReceiveData = "FFA1";
inline constexpr const char* kGA_ServiceUUID_ZaradSettingBroadcast = "FFE0";

// The controller of a reader service. Every operation is optional.
class PeripheralDelegate {
 public:
  virtual ~PeripheralDelegate() = default;
  virtual void onPeripheralConnectivityChanged(GA_BTv4PeripheralService*) {}
  virtual void onCentralManagerDidReset() {}
  virtual void onReceivedBTv4Data(const std::vector<uint8_t>&, GA_BTv4PeripheralService*) {}
  virtual void onReceivedRSSI(int) {}
  virtual void onBTv4Error_PeripheralService(int) {}
  virtual void onCharacteristicFound_SendData() {}
  virtual void onCharacteristicFound_SendDataWithoutResponse() {}
  virtual void onCharacteristicFound_ReceiveData() {}
  // A write report of the send characteristic arrived.
  virtual void onDidWriteValue() {}
  // A restored link's characteristics (no state is restored on this system: nothing sends them).
  virtual void onCharacteristicFound_SendData_RestoreState() {}
  virtual void onCharacteristicFound_ReceiveData_RestoreState() {}
};

class GA_BTv4PeripheralService : public platform::ble::PeripheralDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  using PeripheralRef = platform::ble::PeripheralRef;

  GA_BTv4PeripheralService(PeripheralRef peripheral, rivar::PeripheralDelegate* controller);
  ~GA_BTv4PeripheralService() override;
  GA_BTv4PeripheralService(const GA_BTv4PeripheralService&) = delete;
  GA_BTv4PeripheralService& operator=(const GA_BTv4PeripheralService&) = delete;

  // A 32-character identifier becomes the 8-4-4-4-12 form; any other text is kept.
  static std::string Convert128bitUUID2PunctuatedByHyphens(const std::string& text);
  // Two hexadecimal digits per byte, from the start while at least two digits remain ("ABC"
  // gives AB); a pair that is not hexadecimal ends the bytes.
  static Bytes hexStringToBytes(const std::string& hex);
  // The system version against `version`, as the discovery compares them.
  static bool isIosVersionLargerOrEqual(const std::string& version);
  // Process-wide settings of client code 11.
  static void setWriteResponseMode(bool on);
  static bool writeResponseMode();
  static void setWriteWithoutResponseDelayInterval(double interval);
  static double writeWithoutResponseDelayInterval();

  void startDiscoverServices();
  void sendData(const Bytes& data) { sendData_isWithResponse(data, true); }
  void sendData_isWithResponse(const Bytes& data, bool isWithResponse);
  void setupReadCharacteristicNotify();
  // Notifications of the receive characteristic on or off; the application's background and
  // foreground turn them off and on (nothing calls these two yet).
  void setCharacteristicNotifications(bool on);
  void enteredBackground() { setCharacteristicNotifications(false); }
  void enteredForeground() { setCharacteristicNotifications(true); }
  void sendNextByte() {}
  void reset();

  PeripheralRef peripheral() const;
  // A plain store: the reader's delegate stays as it is.
  void setPeripheral(PeripheralRef peripheral);
  int objClientCode() const { return objClientCode_.load(); }
  void setObjClientCode(int code) { objClientCode_.store(code); }
  int didWriteValueCompletedCount() const { return didWriteValueCompletedCount_.load(); }
  void setDidWriteValueCompletedCount(int count) { didWriteValueCompletedCount_.store(count); }
  // Kept for callers; writes do not use them.
  Bytes tempSendData() const;
  void setTempSendData(Bytes data);
  int currSendDataIndex() const { return currSendDataIndex_.load(); }
  void setCurrSendDataIndex(int index) { currSendDataIndex_.store(index); }
  const std::string& characteristicUUID_ReceiveData() const { return characteristicUUID_ReceiveData_; }
  void setPeripheralDelegate(rivar::PeripheralDelegate* d) { controller_.store(d); }

  // Radio callbacks.
  void peripheral_didDiscoverServices(platform::ble::Peripheral&, const platform::ble::Error*) override;
  void peripheral_didDiscoverCharacteristicsForService(platform::ble::Peripheral&, platform::ble::Service&,
                                                       const platform::ble::Error*) override;
  void peripheral_didUpdateValueForCharacteristic(platform::ble::Peripheral&, platform::ble::Characteristic&,
                                                  const platform::ble::Error*) override;
  void peripheral_didWriteValueForCharacteristic(platform::ble::Peripheral&, platform::ble::Characteristic&,
                                                 const platform::ble::Error*) override;
  void peripheralDidUpdateRSSI(platform::ble::Peripheral&, const platform::ble::Error*) override;

 private:
  bool connected() const;
  void write(const Bytes& chunk, const std::shared_ptr<platform::ble::Characteristic>& c,
             platform::ble::WriteType type);
  // Runs the caller's run loop in slices until `done` or the link is gone.
  void waitFor(const std::function<bool()>& done, double slice);

  mutable std::mutex mutex_;  // the peripheral and the characteristics
  std::recursive_mutex writeMutex_;
  PeripheralRef servicePeripheral_;
  std::atomic<rivar::PeripheralDelegate*> controller_{nullptr};
  std::shared_ptr<platform::ble::Service> objCBService_DiviRod_;
  std::shared_ptr<platform::ble::Characteristic> tempCharacteristic_, alarmCharacteristic_;  // not used
  std::shared_ptr<platform::ble::Characteristic> objCBCharacteristic_SendData_,
      objCBCharacteristic_ReceiveData_, objCBCharacteristic_SendDataWithoutResponse_;
  // The identifiers looked for, built once.
  const platform::ble::UUID objCBUUID_SendData_, objCBUUID_SendDataWithoutResponse_, objCBUUID_ReceiveData_;
  std::atomic<int> objClientCode_{7};
  std::atomic<int> didWriteValueCompletedCount_{-1};
  std::atomic<int> currSendDataIndex_{-1};
  Bytes tempSendData_;
  std::atomic<int> writeReports_{0};
  std::string characteristicUUID_ReceiveData_ = kGA_CharacteristicUUID_ReceiveData;
};

}  // namespace lumo::rivar
