#pragma once
// The classic Bluetooth accessory transport, on the platform's paired accessories
// (platform/ble/AccessoryManager.h). A scan polls the connected accessories once a second and lists
// those whose name contains one of the names asked for (and that speak one of the protocols
// asked for, when any) until its time-out; connecting opens a session on the accessory, and the
// connected-and-opened report follows. Sends go out as accessory frames through the session;
// every piece the accessory sends is one accessory frame whose payload goes to the engine.
// Tests may also mark an accessory connected through the connected-and-opened report without
// a session: sends then stay in the session controller's write buffer.
// The reader library carried this transport as an interface that does nothing; here it works,
// because the old-firmware keypad reader is reached over the classic radio (the integrated
// controller hands it over on Bluetooth 2) and could not be used at all otherwise.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumo::rivar {

// Every operation is optional.
class GA_GenericBTv2ControllerDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  virtual ~GA_GenericBTv2ControllerDelegate() = default;
  virtual void onBTv2ScanTimeout() {}
  // The accessory of the open session ("" when none) and the accessories found.
  virtual void onBTv2DeviceListRefresh_foundDevices(const std::string& /*connected*/,
                                                    const std::vector<std::string>& /*found*/) {}
  virtual void onBTv2DeviceConnectedAndOpenedSession() {}
  virtual void onBTv2DeviceDisconnected() {}
  virtual void onBTv2RawDataSent(const Bytes&) {}
  virtual void onBTv2RawDataReceived(const Bytes&) {}
  virtual void onBTv2DataReceived(const Bytes&) {}
  virtual void onBTv2Error(int) {}
};

class GA_GenericBTv2Controller {
 public:
  using Bytes = std::vector<uint8_t>;

  static GA_GenericBTv2Controller& sharedInstance();
  static void releaseSharedController();
  ~GA_GenericBTv2Controller();

  void setDelegate(GA_GenericBTv2ControllerDelegate* d) { delegate_.store(d); }
  GA_GenericBTv2ControllerDelegate* delegate() const { return delegate_.load(); }
  int objClientCode() const { return clientCode_.load(); }
  void setObjClientCode(int code) { clientCode_.store(code); }
  std::vector<std::string> targetDeviceNameArray() const;
  void setTargetDeviceNameArray(const std::vector<std::string>& names);
  std::vector<std::string> targetProtocolStringArray() const;
  void setTargetProtocolStringArray(const std::vector<std::string>& protocols);
  int pollingScanTimeout() const;
  void setPollingScanTimeout(int seconds);

  // Polls every second until `timeout` seconds have passed.
  void scanBTv2Device(const std::vector<std::string>& names,
                                                         const std::vector<std::string>& protocols,
                                                         int timeout);
  // Opens a session on the named accessory (the first of its protocols asked for by the scan,
  // else its first); error 0 when it cannot be opened.
  void connectBTv2Device(const std::string& accessory);
  void stopScanBTv2();
  // Stops polling, closes the session, forgets the targets; no device connected.
  void closeBTv2SessionAndReset();
  bool isConnectedBTv2Device() const { return connected_.load(); }
  // A session is open with a reader that speaks the reader protocol.
  bool isConnectedBTv2DeviceWithProtocolOfRIVAR() const;
  // The accessory of the open session ("" when none).
  std::string getConnectedEAAccessory() const;
  // The protocol string of the RIVAR readers.
  static constexpr const char* kProtocolOfRIVAR = "com.rivar.emv";
  void performSelector_onBTv2DeviceConnectedAndOpenedSession();
  // Cancels the connected-and-opened report of a session still opening; codes 0 and 1 also mark
  // no device connected; then relayed to the delegate.
  void onBTv2Error(int code);
  static bool isAccessoryNameValid(const std::string& name, const std::vector<std::string>& filters);

  // Wraps the bytes as an accessory frame and hands them to the session's write buffer.
  void sendBTv2Data(const Bytes& data);
  // Unwraps a received accessory frame and relays its payload (client codes 5, 7 and 13).
  void onBTv2RawDataReceived(const Bytes& frame);
  // The session's report of a written frame: nothing to do (sendBTv2Data reports its own writes).
  void onBTv2RawDataSent(const Bytes&) {}

  // 95 19, length + 8, 1B 12 82, length, data, check byte (245 - sum - 2 x length).
  static Bytes wrapFrame(const Bytes& data);
  // The payload of an accessory frame (bytes 8 to the last but one); nullopt under 10 bytes.
  static std::optional<Bytes> unwrapFrame(const Bytes& frame);

 private:
  GA_GenericBTv2Controller();
  // Schedules the time-out of the scan after its polling time-out and the first poll after 1 s.
  void startpollingScan_BTv2();
  void pollingScan_BTv2();
  void handlePollingScanTimeout_BTv2();
  void stopPollingScan_BTv2();
  // The accessory world's reports: the listener registered once at creation carries them (so
  // the observer operations have nothing to add or remove), and a connection is reported by its
  // session's opening, not by the accessory's arrival.
  void addObserver_BTv2() {}
  void removeObserver_BTv2() {}
  void accessoryDidConnect(const std::string&) {}
  void accessoryDidDisconnect(const std::string& name);

  std::atomic<GA_GenericBTv2ControllerDelegate*> delegate_{nullptr};
  std::atomic<bool> connected_{false};
  std::atomic<int> clientCode_{5};
  mutable std::mutex mutex_;
  std::vector<std::string> targetDeviceNameArray_;
  std::vector<std::string> targetProtocolStringArray_;
  int pollingScanTimeout_ = 1;
  std::string sessionAccessory_;  // the accessory being connected or connected
  std::string sessionProtocol_;
  // connectBTv2Device's session is opening and its connected-and-opened report is still to come.
  bool connectReportPending_ = false;
  // Work posted to the main loop checks this first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::shared_ptr<void> listener_;  // what the accessory world calls
};

}  // namespace lumo::rivar
