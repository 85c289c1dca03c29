#pragma once
// The Bluetooth LE transport as the link engine sees it: scans with name filters, an RSSI floor,
// a refresh interval and a scan time-out; connects a reader with a connection time-out and a
// time-out for finding its characteristics; reports the reader connected once its send and
// receive characteristics both exist; writes command bytes; relays received bytes, write
// reports, RSSI readings, list refreshes, disconnections, adapter states and errors to its
// delegate (the engine).
//
// Threads: discovery and service events arrive on the discovery's queue and are relayed on it;
// the scan timer runs on the main loop; the characteristic timer on the main loop too, so that
// it fires while the discovery's queue is busy discovering.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/core/Value.h"
#include "readers/rivar/link/GA_BTv4Discovery.h"

namespace lumo::rivar {

// Every operation is optional.
class GA_GenericBTv4ControllerDelegate {
 public:
  using PeripheralRef = platform::ble::PeripheralRef;
  virtual ~GA_GenericBTv4ControllerDelegate() = default;
  virtual void onBTv4ScanTimeout_RSSI(const std::vector<PeripheralRef>&, const std::vector<int>&) {}
  virtual void onBTv4DeviceConnected() {}
  // Null when the adapter turned off or on while a reader was connected.
  virtual void onBTv4DeviceDisconnectedWithDict(const platform::Value*) {}
  virtual void onBTv4DeviceDisconnected(const std::string& /*uuid*/) {}
  virtual void onBTv4DataReceived(const std::vector<uint8_t>&) {}
  virtual void onBTv4Error(int) {}
  virtual void onBTv4DeviceListRefreshWithDict(const platform::Value&) {}
  virtual void onBTv4DeviceListRefresh_foundDevices_RSSI(const PeripheralRef&,
                                                         const std::vector<PeripheralRef>&,
                                                         const std::vector<int>&) {}
  virtual void onBTv4ReceivedRSSI(int) {}
  virtual void onBTv4DidWriteValue() {}
  virtual void onBTv4DidUpdateState(int) {}
  virtual void onBTv4WillRestoreState(const platform::Value&) {}
  virtual void onBTv4PeripheralRetrievedByUUID(const std::vector<PeripheralRef>&) {}
};

enum GA_BTv4Error {
  GA_BTv4Error_ConnectFailed = 1,
  GA_BTv4Error_ConnectTimeout = 2,
  GA_BTv4Error_DiscoveryBusy = 3,
  GA_BTv4Error_AlreadyConnected = 4,
  GA_BTv4Error_NotAPeripheral = 5,
  GA_BTv4Error_CharacteristicNotFound = 6,
  GA_BTv4Error_ForeignService = 7,
  GA_BTv4Error_BadPacket = 8,
  GA_BTv4Error_NoReaderForRssi = 10,
};

class GA_GenericBTv4Controller : public GA_BTv4DiscoveryDelegate, public rivar::PeripheralDelegate {
 public:
  using PeripheralRef = platform::ble::PeripheralRef;

  static GA_GenericBTv4Controller& sharedInstance();
  static GA_GenericBTv4Controller* existingInstance();
  static void releaseSharedController();
  ~GA_GenericBTv4Controller() override;

  void setDelegate(GA_GenericBTv4ControllerDelegate* d) { delegate_.store(d); }
  GA_GenericBTv4ControllerDelegate* delegate() const { return delegate_.load(); }
  int objClientCode() const { return clientCode_.load(); }
  void setObjClientCode(int code);

  void scanBTv4_scanTimeout_minRSSI_refreshInterval(const std::vector<std::string>& names, int scanTimeout,
                                                    int minRSSI, double refreshInterval);
  void stopScanBTv4();
  // A null peripheral is not one: error 5.
  void connectBTv4(const PeripheralRef& p) {
    connectBTv4_connectTimeout_characteristicNotFoundTimeout(p, 10, 5);
  }
  void connectBTv4_connectTimeout_characteristicNotFoundTimeout(const PeripheralRef& p, int connectTimeout,
                                                                int characteristicTimeout);
  void disconnectBTv4();
  void sendBTv4Data(const std::vector<uint8_t>& data);
  // {"data": bytes, "isWithResponse": bool (YES when absent)}
  void sendBTv4DataWithDict(const platform::Value& dict);
  void readRssiOfConnectedDevice();
  bool isConnectedBTv4Device() const { return isConnectedBTv4Device_.load(); }
  void setIsConnectedBTv4Device(bool connected) { isConnectedBTv4Device_.store(connected); }
  int scanDeviceTimeout() const { return scanDeviceTimeout_.load(); }
  void setScanDeviceTimeout(int seconds) { scanDeviceTimeout_.store(seconds); }
  int objCharacteristicNotFoundTimeout() const { return objCharacteristicNotFoundTimeout_.load(); }
  void setObjCharacteristicNotFoundTimeout(int seconds) { objCharacteristicNotFoundTimeout_.store(seconds); }
  int minRSSI() const { return minRSSI_.load(); }
  void setMinRSSI(int dBm) { minRSSI_.store(dBm); }
  std::vector<std::string> targetDeviceNameArray() const;
  void setTargetDeviceNameArray(const std::vector<std::string>& names);
  bool isFoundCharacteristic_SendData() const { return foundSend_.load(); }
  bool isFoundCharacteristic_SendDataWithoutResponse() const { return foundSendWithout_.load(); }
  bool isFoundCharacteristic_ReceiveData() const { return foundReceive_.load(); }
  void setIsFoundCharacteristic_SendData(bool found) { foundSend_.store(found); }
  void setIsFoundCharacteristic_SendDataWithoutResponse(bool found) { foundSendWithout_.store(found); }
  void setIsFoundCharacteristic_ReceiveData(bool found) { foundReceive_.store(found); }
  std::shared_ptr<GA_BTv4PeripheralService> objPeripheralService() const { return service(); }
  void setObjPeripheralService(std::shared_ptr<GA_BTv4PeripheralService> s);
  // The services whose reader is connected, as the connectivity reports marked them.
  std::vector<GA_BTv4PeripheralService*> connectedServices() const;
  void setConnectedServices(const std::vector<GA_BTv4PeripheralService*>& services);
  // The running timers, or none. Read only: the controller alone starts and stops them, and a
  // timer put in from outside would leave the one it replaced running and firing unseen.
  platform::TimerRef timer_CharacteristicNotFoundTimeout() const;
  platform::TimerRef timer_ScanBTv4Timeout() const;
  // NO unless set: nothing on this system restores a Bluetooth state.
  bool isRestoreBleState() const { return isRestoreBleState_.load(); }
  void setIsRestoreBleState(bool restore) { isRestoreBleState_.store(restore); }
  int _objClientCode() const { return plainClientCode_.load(); }
  void set_objClientCode(int code) { plainClientCode_.store(code); }
  // The connected service of `p`, or none.
  std::shared_ptr<GA_BTv4PeripheralService> serviceForPeripheral(const PeripheralRef& p) const;
  // Tell each connected service that the application went to the background or came back
  // (nothing calls these yet).
  void didEnterBackgroundNotification();
  void didEnterForegroundNotification();

  // Forwards to the discovery.
  void clearFoundPeripherals() override;
  std::vector<PeripheralRef> retrievePeripheralsWithUUID(const std::string& identifier);
  std::vector<PeripheralRef> retrieveConnectedPeripheralsWithServices(const std::string& service);
  bool isConnectingPeripheral() const;
  static std::string convertPeripheralUUIDToNSString(const PeripheralRef& p);
  // The utilities of the service and of the discovery.
  static std::vector<uint8_t> hexStringToBytes(const std::string& hex) {
    return GA_BTv4PeripheralService::hexStringToBytes(hex);
  }
  static bool isContainString(const std::string& text, const std::string& part) {
    return GA_BTv4Discovery::isContainString(text, part);
  }
  PeripheralRef getConnectedPeripheral() const;
  bool isBluetoothEnabled() const;
  bool isBluetoothUnsupported() const;
  bool isCBCentralManagerStatePoweredOff() const;

  // GA_BTv4DiscoveryDelegate
  void onPeripheralDiscoveryDidRefresh() override;
  void onPeripheralDiscoveryDidRefreshWithRssiUpdated() override;
  void onPeripheralConnected() override;
  void onPeripheralDisconnectedWithDict(const platform::Value& dict) override;
  void onPeripheralDisconnected(const std::string& name, const std::string& uuid) override;
  void onBTv4Error_Discovery(int code) override;
  void onBTv4DidUpdateState(int state) override;
  void onPeripheralRetrievedByUUID(const std::vector<PeripheralRef>& list) override;
  void onBTv4WillRestoreState(const platform::Value& state) override;
  // PeripheralDelegate
  void onPeripheralConnectivityChanged(GA_BTv4PeripheralService* service) override;
  void onCentralManagerDidReset() override;
  void onReceivedBTv4Data(const std::vector<uint8_t>& data,
                                  GA_BTv4PeripheralService* service) override;
  void onReceivedRSSI(int rssi) override;
  void onBTv4Error_PeripheralService(int code) override;
  void onCharacteristicFound_SendData() override;
  void onCharacteristicFound_SendDataWithoutResponse() override;
  void onCharacteristicFound_ReceiveData() override;
  void onDidWriteValue() override;
  void onCharacteristicFound_SendData_RestoreState() override;
  void onCharacteristicFound_ReceiveData_RestoreState() override;

 private:
  GA_GenericBTv4Controller();
  void triggerCallback_onBTv4DeviceConnected();
  void markConnectedAfterRestore();
  void startTimer_CharacteristicNotFoundTimeout();
  void stopTimer_CharacteristicNotFoundTimeout();
  void startTimer_ScanBTv4Timeout();
  void stopTimer_ScanBTv4Timeout();
  void afterDisconnection();
  std::shared_ptr<GA_BTv4PeripheralService> service() const;
  GA_BTv4Discovery& discovery() const { return GA_BTv4Discovery::sharedInstance(); }
  bool isEmvCode() const {
    const int c = clientCode_.load();
    return c == 7 || c == 13;
  }

  std::atomic<GA_GenericBTv4ControllerDelegate*> delegate_{nullptr};
  std::atomic<bool> isConnectedBTv4Device_{false};
  std::atomic<int> clientCode_{7};
  std::atomic<int> plainClientCode_{0};
  std::atomic<int> scanDeviceTimeout_{1};
  std::atomic<int> objCharacteristicNotFoundTimeout_{10};
  std::atomic<int> minRSSI_{-127};
  std::atomic<bool> isRestoreBleState_{false};
  // The adapter state last known (read when the controller is made, then from the reports).
  std::atomic<int> adapterState_{0};
  std::atomic<bool> foundSend_{false}, foundSendWithout_{false}, foundReceive_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<GA_BTv4PeripheralService> objPeripheralService_;
  std::vector<GA_BTv4PeripheralService*> connectedServices_;
  std::vector<std::string> targetDeviceNameArray_;
  platform::TimerRef characteristicTimer_;
  platform::TimerRef scanTimer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumo::rivar
