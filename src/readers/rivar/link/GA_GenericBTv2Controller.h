#pragma once
// The classic Bluetooth accessory transport. This platform has no accessory framework: scanning
// and connecting do nothing and no accessory becomes connected by itself, so the engine never
// sends over it. The accessory frame wrap and unwrap are real, and tests may mark an accessory
// connected through the connected-and-opened report to drive the engine's sends and parser.
#include <atomic>
#include <cstdint>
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
  int objClientCode() const { return clientCode_.load(); }
  void setObjClientCode(int code) { clientCode_.store(code); }

  // Nothing to scan or connect on this platform.
  void scanBTv2Device_protocolStringArray_pollingTimeout(const std::vector<std::string>&,
                                                         const std::vector<std::string>&, int) {}
  void connectBTv2Device(const std::string&) {}
  void stopScanBTv2() {}
  void closeBTv2SessionAndReset();
  bool isConnectedBTv2Device() const { return connected_.load(); }
  bool isConnectedBTv2DeviceWithProtocolOfRIVAR() const { return false; }
  void performSelector_onBTv2DeviceConnectedAndOpenedSession();
  void onBTv2Error(int code);
  static bool isAccessoryNameValid(const std::string& name, const std::vector<std::string>& filters);

  // Wraps the bytes as an accessory frame and hands them to the session's write buffer.
  void sendBTv2Data(const Bytes& data);
  // Unwraps a received accessory frame and relays its payload (client codes 5, 7 and 13).
  void onBTv2RawDataReceived(const Bytes& frame);

  // 95 19, length + 8, 1B 12 82, length, data, check byte (245 - sum - 2 x length).
  static Bytes wrapFrame(const Bytes& data);
  // The payload of an accessory frame (bytes 8 to the last but one); nullopt under 10 bytes.
  static std::optional<Bytes> unwrapFrame(const Bytes& frame);

 private:
  GA_GenericBTv2Controller() = default;
  std::atomic<GA_GenericBTv2ControllerDelegate*> delegate_{nullptr};
  std::atomic<bool> connected_{false};
  std::atomic<int> clientCode_{5};
};

}  // namespace lumo::rivar
