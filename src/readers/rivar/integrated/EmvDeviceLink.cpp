/*
 * Hands each call on the link interface to the process-wide GA_GenericAudioController, so the
 * reader controller can drive audio, Bluetooth 2 and Bluetooth 4 without depending on the engine's
 * long method names. EngineLink has no fields: connection state, found peripherals and delegates
 * are all reached through the engine. Methods that do more than forward pick between two engine
 * calls, fill in fixed arguments or turn an empty answer into nullopt. engineLink() gives out the
 * one instance.
 */
#include "readers/rivar/integrated/EmvDeviceLink.h"

#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

namespace {

class EngineLink final : public EmvDeviceLink {
 public:
  // Looked up again on every call instead of being kept in a field, so this object holds no
  // reference of its own across releaseSharedController().
  static GA_GenericAudioController& e() { return GA_GenericAudioController::sharedController(); }

  void setDelegate(GA_GenericAudioControllerDelegate* d) override { e().setDelegate(d); }
  void setBTv4ScanAndConnectionDelegate(GA_BTv4ScanAndConnectionDelegate* d) override {
    e().setBTv4ScanAndConnectionDelegate(d);
  }
  void setClientCode(int clientCode, const Value& options) override {
    // The engine has separate entry points for a bare client code and for one with options. Empty
    // options take the first, so the engine is not handed an empty dictionary.
    if (options.empty())
      e().setClientCode(clientCode);
    else
      e().setClientCode_optionDict(clientCode, options);
  }
  void setCmdSetDictForValidation(const Value& table) override { e().setCmdSetDictForValidation(table); }
  void setDetectDeviceChange(bool detect) override { e().setDetectDeviceChange(detect); }
  bool isReleasedAudioResource() const override { return e().isReleasedAudioResource(); }
  void releaseSharedController() override { e().releaseSharedController(); }

  void sendAudioRecord(const Value& record) override { e().GenerateAudioCommand(record); }
  void sendBTv2Record(const Value& record) override { e().sendBTv2Data(record); }
  void sendBTv4Record(const Value& record) override { e().sendBTv4Data(record); }
  // 0x50 is the ID listed for HostCmd_Init in EmvDevice_FormatProtocol. The false says this is not
  // a resend, so a caller that repeats Init through here issues it as a first send each time.
  void sendAudioInit(const Bytes& data) override { e().GenerateCommand_isResend_dataOut(0x50, false, data); }
  void sendBTv2Init(const Bytes& data) override { e().sendBTv2Data_isResend_dataOut(0x50, false, data); }
  void sendBTv4Init(const Bytes& data) override {
    e().sendBTv4Data_isResend_dataOut_commandFormat(0x50, false, data, 0);
  }
  void playTwoTones(double hz1, double s1, double hz2, double s2) override {
    e().GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(hz1, s1, hz2, s2);
  }
  void setOutputFrequency(int hz) override { e().setOutputFrequency(hz); }
  double getSignalPlayingTime() const override { return e().getSignalPlayingTime(); }
  double receivedFrequency() const override { return e().receivedFrequency(); }
  std::string getDebugHexString_SendByte() const override { return e().getDebugHexString_SendByte(); }

  bool startAudio() override { return e().startGA_GenericAudioController(); }
  void stopAudio() override { e().stopGA_GenericAudioController(); }
  void forceResetIsStartedAudioPlayerAndRecorder() override { e().forceResetIsStartedAudioPlayerAndRecorder(); }
  bool isDevicePresent() override { return e().isDevicePresent(); }
  bool isAllowMicrophoneUsage() override { return e().isAllowMicrophoneUsage(); }

  bool isConnectedBTv2Device() const override { return e().isConnectedBTv2Device(); }
  bool isConnectedBTv4Device() const override { return e().isConnectedBTv4Device(); }
  bool isConnectingPeripheral() const override { return e().isConnectingPeripheral(); }
  bool isCBCentralManagerStatePoweredOff() const override { return e().isCBCentralManagerStatePoweredOff(); }
  bool isBluetoothUnsupported() const override { return e().isBluetoothUnsupported(); }
  void scanBTv4(const std::vector<std::string>& names, int timeout) override {
    // Callers choose only names and timeout; the minimum RSSI of 0 and the refresh interval of 1.0
    // are fixed here, so changing either affects every scan started through this link.
    e().scanBTv4Devices_scanTimeout_minRSSI_refreshInterval(names, timeout, 0, 1.0);
  }
  void stopScanBTv4() override { e().stopScanBTv4(); }
  void clearFoundPeripherals() override { e().clearFoundPeripherals(); }
  std::vector<PeripheralRef> foundPeripherals() const override { return e().foundPeripherals(); }
  void connectBTv4(const PeripheralRef& p, int connectTimeout, int characteristicTimeout) override {
    e().connectBTv4_connectTimeout_characteristicNotFoundTimeout(p, connectTimeout, characteristicTimeout);
  }
  void disconnectBTv4() override { e().disconnectBTv4(); }
  PeripheralRef getConnectedPeripheral() const override { return e().getConnectedPeripheral(); }
  std::optional<std::vector<PeripheralRef>> retrievePeripheralsWithUUID(const std::string& uuid) override {
    // The platform answers at once: an empty answer means no reader is known by it.
    auto list = e().retrievePeripheralsWithUUID(uuid);
    // The interface reports absence as nullopt, so a caller that does get a list from this link
    // can rely on it having at least one element.
    if (list.empty()) return std::nullopt;
    return list;
  }

  void setBTv2ScanAndConnectionDelegate(GA_BTv2ScanAndConnectionDelegate* d) override {
    e().setBTv2ScanAndConnectionDelegate(d);
  }
  bool isConnectedBTv2DeviceWithProtocolOfRIVAR() const override {
    return e().isConnectedBTv2DeviceWithProtocolOfRIVAR();
  }
  std::string getConnectedEAAccessory() const override { return e().getConnectedEAAccessory(); }
  void scanBTv2(const std::vector<std::string>& names, const std::vector<std::string>& protocols,
                int timeout) override {
    e().scanBTv2Device(names, protocols, timeout);
  }
  void stopScanBTv2() override { e().stopScanBTv2(); }
  void connectBTv2(const std::string& accessory) override { e().connectBTv2(accessory); }
  void closeBTv2SessionAndReset() override { e().closeBTv2SessionAndReset(); }
};

}  // namespace

EmvDeviceLink& engineLink() {
  // Created on the first call, with initialisation the language makes thread-safe, and never
  // deleted, so the reference stays valid even while static objects are destroyed at exit.
  static auto* link = new EngineLink();
  return *link;
}

}  // namespace lumo::rivar
