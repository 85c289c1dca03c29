#pragma once
// A link for the integrated reader controller with no reader behind it: sends go nowhere, the
// audio starts, no Bluetooth reader is connected. Tests derive from it to record what is sent;
// fuzz targets and benchmarks drive the controller's receive path on it.
#include "readers/rivar/integrated/EmvDeviceLink.h"
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::sim {

class SilentEmvLink : public rivar::EmvDeviceLink {
 public:
  void setDelegate(rivar::GA_GenericAudioControllerDelegate* d) override { delegate = d; }
  void setBTv4ScanAndConnectionDelegate(rivar::GA_BTv4ScanAndConnectionDelegate*) override {}
  void setClientCode(int, const Value&) override {}
  void setCmdSetDictForValidation(const Value&) override {}
  void setDetectDeviceChange(bool) override {}
  bool isReleasedAudioResource() const override { return false; }
  void releaseSharedController() override {}
  void sendAudioRecord(const Value&) override { sent(); }
  void sendBTv2Record(const Value&) override { sent(); }
  void sendBTv4Record(const Value&) override { sent(); }
  void sendAudioInit(const Bytes&) override { sent(); }
  void sendBTv2Init(const Bytes&) override { sent(); }
  void sendBTv4Init(const Bytes&) override { sent(); }
  void playTwoTones(double, double, double, double) override { sent(); }
  void setOutputFrequency(int) override {}
  double getSignalPlayingTime() const override { return 0.0; }
  double receivedFrequency() const override { return 0.0; }
  std::string getDebugHexString_SendByte() const override { return {}; }
  bool startAudio() override { return true; }
  void stopAudio() override {}
  void forceResetIsStartedAudioPlayerAndRecorder() override {}
  bool isDevicePresent() override { return true; }
  bool isAllowMicrophoneUsage() override { return true; }
  bool isConnectedBTv2Device() const override { return false; }
  bool isConnectedBTv4Device() const override { return false; }
  bool isConnectingPeripheral() const override { return false; }
  bool isCBCentralManagerStatePoweredOff() const override { return false; }
  bool isBluetoothUnsupported() const override { return false; }
  void scanBTv4(const std::vector<std::string>&, int) override {}
  void stopScanBTv4() override {}
  void clearFoundPeripherals() override {}
  void connectBTv4(const PeripheralRef&, int, int) override {}
  void disconnectBTv4() override {}
  PeripheralRef getConnectedPeripheral() const override { return nullptr; }

  rivar::GA_GenericAudioControllerDelegate* delegate = nullptr;

 protected:
  // As the engine does: a frame going out is reported as audio state 2.
  void sent() {
    if (delegate) delegate->onAudioStateChange(rivar::GA_AudioState_Sending);
  }
};

}  // namespace lumo::sim
