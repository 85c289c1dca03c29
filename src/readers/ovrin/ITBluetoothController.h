#pragma once
// The Ovrin Bluetooth reader's link, central role: scans for readers, opens one with a time-out,
// finds the transparent-UART module's characteristics, brings certain module revisions to a fixed
// setting, switches notifications on, frames and writes command packets (4D LEN payload XOR) and
// gathers reply frames (6D LEN payload XOR) from notifications, handing each whole frame, in
// arrival order, to the frame handler the command layer installs. The link is usable (an open
// ends well) once the reply characteristic notifies, so the first reply is never lost.
//
// Threads: every radio event, the reassembly, the frame handler and the scan reports run on the
// main loop. open, send and close may be called from any thread: their work on the records is
// done on the main loop; open and close wait on the platform clock (on the main thread they keep
// the main loop serving). The link flags are atomic and the waits are woken when they change.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/ble/ConnectWithdrawal.h"
#include "platform/core/Condition.h"
#include "readers/ovrin/BtFrameAssembler.h"
#include "readers/ovrin/CommunicationCallBack.h"
#include "readers/ovrin/OvrinMyPeripheral.h"

namespace lumo::ovrin {

class ITBluetoothController : public platform::ble::CentralManagerDelegate,
                              public platform::ble::PeripheralDelegate,
                              public MyPeripheralDelegate,
                              public ReliableBurstDataDelegate {
 public:
  using FrameHandler = std::function<void(const Bytes& frame)>;
  using LinkLostHandler = std::function<void()>;
  // The scan list keeps at most this many readers (later ones are not listed).
  static constexpr size_t kMaxDevices = 255;
  // A close waits at most this long for the platform's disconnect.
  static constexpr int kCloseWaitSeconds = 5;
  static constexpr const char* kPoweredOff = "从控制中心关掉了蓝牙";

  ITBluetoothController();
  // Cancels the connection of the connected reader when the link is usable.
  ~ITBluetoothController() override;
  // A shared controller of its own, created on first use (nothing in the system uses it: the
  // command layer makes its own).
  static ITBluetoothController& getInstance();
  ITBluetoothController(const ITBluetoothController&) = delete;
  ITBluetoothController& operator=(const ITBluetoothController&) = delete;

  void open();
  // The debug switch: while it is 0 (as the adapter sets it) the link writes no diagnostic lines.
  void setDebug(int on) { ovrinLog1_ = on; }
  void setCommunication(CommunicationCallBack* callback) { itcommunicatCallBack_.store(callback); }
  CommunicationCallBack* communication() const { return itcommunicatCallBack_.load(); }
  // Where whole reply frames go (the command layer's parser), on the main loop.
  void setFrameHandler(FrameHandler handler);
  // Told when the link goes (a disconnect or the radio off), on the main loop, before the
  // callback's report: the command layer ends the command it waits for.
  void setLinkLostHandler(LinkLostHandler handler);

  // A new empty scan list; scanning starts 0.5 s later (main loop). The listener is stored only.
  void startScan(DeviceSearchListener* listener = nullptr);
  DeviceSearchListener* itdslistener() const { return itdslistener_.load(); }
  void stopScan();
  void setItdeviceListener(DeviceSearchListener* listener) { itdeviceListener_.store(listener); }
  DeviceSearchListener* itdeviceListener() const { return itdeviceListener_.load(); }

  // 0 when the link is usable, -1 when not; blocks at least one second and until the link is
  // usable or (timeout / 1000) whole seconds more have passed. An open that ends without a usable
  // link leaves nothing: the radio's connect is cancelled or the link that came up closed, without
  // a report, so the next open of the reader connects afresh.
  int openDevice_cb_timeout(const platform::ble::PeripheralRef& peripheral, CommunicationCallBack* callback,
                            long timeoutMs);
  int openDevice_cbDelegate_timeout(const std::string& identifier, CommunicationCallBack* callback,
                                    long timeoutMs);
  bool getCommState() const { return comm_state_.load(); }
  // The record's send result (1 through the flow control, else 0); 0 for a payload over 2045
  // bytes or with no write characteristic.
  int sendTransparentData(const Bytes& payload, long timeoutMs);
  // Ends the link and waits (bounded) until it is down; then closeOk. Nothing more when the link
  // is already down.
  void closeDevice();
  // Ends an open still waiting for its link now, as its time-out would (it returns -1 and its
  // connect is withdrawn): the open given up for another reader does not hold the next one back.
  void giveUpOpen();
  bool isLECapableHardware();
  // Connects the record's reader unless its connectStaus is non-zero / cancels its connection.
  void connectDevice(OvrinMyPeripheral& record);
  void disconnectDevice(OvrinMyPeripheral& record);
  // An optional custom transparent service with its notify (TX) and write (RX) characteristics
  // (an empty service clears all three), and two optional extra Device Information
  // characteristics (each empty one clears its own). open clears them all.
  void configureTransparentServiceUUID(const std::string& service, const std::string& tx,
                                       const std::string& rx);
  void configureDeviceInformationServiceUUID(const std::string& uuid1, const std::string& uuid2);
  bool isISSCPeripheral() const;
  // Whether a reply frame was ever delivered to the command layer.
  bool isRecieveData() const { return isRecieveData_.load(); }
  // Polls isRecieveData once a second for up to timeoutMs / 1000 seconds (blocking the caller);
  // while it stays clear, ends with onTimeout on the callback from a background thread (at once
  // below 1000 ms).
  void isOverTime(long timeoutMs);
  // Kept for the callers of the library's older interface; they do nothing.
  void closeResource() {}
  void calldelegateReceive(const Bytes&) {}
  void calldelegateonBluetoothSendOK() {}
  // ReliableBurstDataDelegate: nothing to do, the record's own flow control sends on.
  void reliableBurstData(ReliableBurstData&, const std::shared_ptr<platform::ble::Characteristic>&) override {
  }
  // The system restoring the central's state: logged only.
  void centralManager_willRestoreState(const platform::Value& state);

  // "4142" gives "AB"; odd length gives nullopt.
  static std::optional<std::string> stringFromHexString(const std::string& hex);

  // Runs `work` on the main loop and waits for it (inline on the main thread).
  static void onMain(const std::function<void()>& work);

  // The record whose characteristics were found (the link's reader), or none.
  std::shared_ptr<OvrinMyPeripheral> connectedPeripheral() const;
  // The records of readers that reported a connection (main loop); kept, read by nobody here.
  const std::vector<std::shared_ptr<OvrinMyPeripheral>>& connectedPeripheralList() const {
    return connectedPeripheralList_;
  }
  void setConnectedPeripheral(std::shared_ptr<OvrinMyPeripheral> record);
  // The connected record's two data characteristics as last copied by a send; open clears them.
  std::shared_ptr<platform::ble::Characteristic> transparentDataWriteChar() const;
  std::shared_ptr<platform::ble::Characteristic> transparentDataReadChar() const;
  void setTransparentDataWriteChar(std::shared_ptr<platform::ble::Characteristic> c);
  void setTransparentDataReadChar(std::shared_ptr<platform::ble::Characteristic> c);
  // A connection parameter characteristic and update step of the controller's own: held for
  // whoever sets them, used by nothing here (the record keeps the ones it works with).
  std::shared_ptr<platform::ble::Characteristic> connectionParameterChar() const;
  void setConnectionParameterChar(std::shared_ptr<platform::ble::Characteristic> c);
  uint8_t updateConnectionParameterStep() const;
  void setUpdateConnectionParameterStep(uint8_t step);

  // For tests and the command layer.
  size_t deviceCount() const;
  bool inFrame() const { return assembler_.inside(); }

  // CentralManagerDelegate
  void centralManagerDidUpdateState(platform::ble::ManagerState state) override;
  void centralManager_didDiscoverPeripheral(const platform::ble::PeripheralRef& p, const platform::Value& adv,
                                            int rssi) override;
  void centralManager_didConnectPeripheral(const platform::ble::PeripheralRef& p) override;
  void centralManager_didFailToConnectPeripheral(const platform::ble::PeripheralRef& p,
                                                 const platform::ble::Error* e) override;
  void centralManager_didDisconnectPeripheral(const platform::ble::PeripheralRef& p,
                                              const platform::ble::Error* e) override;
  // PeripheralDelegate
  void peripheral_didDiscoverServices(platform::ble::Peripheral& p, const platform::ble::Error* e) override;
  void peripheral_didDiscoverCharacteristicsForService(platform::ble::Peripheral& p,
                                                       platform::ble::Service& s,
                                                       const platform::ble::Error* e) override;
  void peripheral_didUpdateValueForCharacteristic(platform::ble::Peripheral& p,
                                                  platform::ble::Characteristic& c,
                                                  const platform::ble::Error* e) override;
  void peripheral_didWriteValueForCharacteristic(platform::ble::Peripheral& p,
                                                 platform::ble::Characteristic& c,
                                                 const platform::ble::Error* e) override;
  void peripheral_didUpdateNotificationStateForCharacteristic(platform::ble::Peripheral& p,
                                                              platform::ble::Characteristic& c,
                                                              const platform::ble::Error* e) override;
  // MyPeripheralDelegate
  void MyPeripheral_didReceiveTransparentData(OvrinMyPeripheral& record, const Bytes& value) override;
  void MyPeripheral_didUpdateHardwareRevision_error(OvrinMyPeripheral& record, const std::string& text,
                                                    const platform::ble::Error* e) override;
  void MyPeripheral_didUpdateFirmwareRevision_error(OvrinMyPeripheral& record, const std::string& text,
                                                    const platform::ble::Error* e) override;
  void MyPeripheral_didReceiveMemoryAddress_length_data(OvrinMyPeripheral& record, const Bytes& address,
                                                        int16_t length, const Bytes& data) override;
  void MyPeripheral_didWriteMemoryAddress(OvrinMyPeripheral& record, const OvrinISError* error) override;
  void MyPeripheral_didSendTransparentDataStatus(OvrinMyPeripheral& record,
                                                 const platform::ble::Error* e) override;
  // The reply characteristic's notifications went on or off: the link is usable while they are on.
  void MyPeripheral_didUpdateTransDataNotifyStatus(OvrinMyPeripheral& record, bool notifying) override;

 private:
  using RecordRef = std::shared_ptr<OvrinMyPeripheral>;
  // Waits until `done` or `deadline` (platform clock).
  bool waitUntil(const std::function<bool()>& done, platform::MonoTime deadline);
  void setFlags(std::optional<bool> commState, std::optional<bool> startOpen);
  // The start of an open: false when the link is already usable. Waits a second and stops a scan.
  bool beginOpen(CommunicationCallBack* callback);
  int waitForOpen(long timeoutMs);
  // Gives up the reader an open asked for (main loop).
  void withdrawOpen();
  RecordRef addDiscoverPeripheral(const platform::ble::PeripheralRef& p, const std::string& name);
  int indexOf(const platform::ble::Peripheral* p) const;
  RecordRef recordAt(int index) const;
  void notificationsOn();
  bool handleState(platform::ble::ManagerState state);
  // Hands a new reader of the scan to the scan listener (main loop).
  void updateUI(const RecordRef& record);

  std::unique_ptr<platform::ble::CentralManager> manager_;
  std::atomic<DeviceSearchListener*> itdeviceListener_{nullptr};
  std::atomic<DeviceSearchListener*> itdslistener_{nullptr};
  std::atomic<CommunicationCallBack*> itcommunicatCallBack_{nullptr};
  std::atomic<int> ovrinLog1_{0};
  FrameHandler frameHandler_;        // main loop
  LinkLostHandler linkLostHandler_;  // main loop

  // Main loop only.
  std::vector<RecordRef> devicesList_;
  int devicesListIndex_ = 0;
  RecordRef myCurrentPeripheral_;
  RecordRef connectedPeripheral_;
  std::vector<RecordRef> connectedPeripheralList_;
  std::shared_ptr<platform::ble::Characteristic> transparentDataWriteChar_, transparentDataReadChar_;
  std::shared_ptr<platform::ble::Characteristic> connectionParameterChar_;
  uint8_t updateConnectionParameterStep_ = 0;
  // Opens given up: their links' closing is not reported.
  platform::ble::ConnectWithdrawal withdrawal_;
  bool isISSCPeripheral_ = false;
  // The optional UUIDs (main loop); empty when not configured.
  std::optional<platform::ble::UUID> transServiceUUID_, transTxUUID_, transRxUUID_, disUUID1_, disUUID2_;
  std::atomic<bool> isRecieveData_{false};
  std::string hardwareRevision_, firmwareRevision_;

  std::mutex flagMutex_;
  platform::Condition flagsChanged_;
  std::atomic<bool> comm_state_{false};
  std::atomic<bool> startopen_{false};
  BtFrameAssembler assembler_;
};

}  // namespace lumo::ovrin
