#pragma once
// What the integrated reader controller asks of the link engine, in one small interface: the
// controller's tests put a recording link in its place; in the product it is the process-wide
// engine (engineLink()). Calls are made on the main loop.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/core/Value.h"

namespace lumo::rivar {

class GA_GenericAudioControllerDelegate;
class GA_BTv2ScanAndConnectionDelegate;
class GA_BTv4ScanAndConnectionDelegate;

class EmvDeviceLink {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;
  using PeripheralRef = platform::ble::PeripheralRef;

  virtual ~EmvDeviceLink() = default;

  // ---- set-up ----
  virtual void setDelegate(GA_GenericAudioControllerDelegate* delegate) = 0;
  virtual void setBTv4ScanAndConnectionDelegate(GA_BTv4ScanAndConnectionDelegate* delegate) = 0;
  virtual void setClientCode(int clientCode, const Value& options) = 0;
  virtual void setCmdSetDictForValidation(const Value& table) = 0;
  virtual void setDetectDeviceChange(bool detect) = 0;
  virtual bool isReleasedAudioResource() const = 0;
  virtual void releaseSharedController() = 0;

  // ---- sends ----
  // A channel send record: one C11 frame (a command, a block, or an empty ACK/NACK block).
  virtual void sendAudioRecord(const Value& record) = 0;
  virtual void sendBTv2Record(const Value& record) = 0;
  virtual void sendBTv4Record(const Value& record) = 0;
  // The Init command in the old single-command frame.
  virtual void sendAudioInit(const Bytes& data) = 0;
  virtual void sendBTv2Init(const Bytes& data) = 0;
  virtual void sendBTv4Init(const Bytes& data) = 0;
  virtual void playTwoTones(double hz1, double seconds1, double hz2, double seconds2) = 0;
  virtual void setOutputFrequency(int hz) = 0;
  virtual double getSignalPlayingTime() const = 0;
  virtual double receivedFrequency() const = 0;
  virtual std::string getDebugHexString_SendByte() const = 0;

  // ---- audio ----
  virtual bool startAudio() = 0;
  virtual void stopAudio() = 0;
  virtual void forceResetIsStartedAudioPlayerAndRecorder() = 0;
  virtual bool isDevicePresent() = 0;
  virtual bool isAllowMicrophoneUsage() = 0;

  // ---- Bluetooth ----
  virtual bool isConnectedBTv2Device() const = 0;
  virtual bool isConnectedBTv4Device() const = 0;
  virtual bool isConnectingPeripheral() const = 0;
  virtual bool isCBCentralManagerStatePoweredOff() const = 0;
  virtual bool isBluetoothUnsupported() const = 0;
  virtual void scanBTv4(const std::vector<std::string>& names, int timeout) = 0;
  virtual void stopScanBTv4() = 0;
  virtual void clearFoundPeripherals() = 0;
  // The readers the running scan has found: every one a refresh event named is in it until the
  // scan is stopped or a new one starts.
  virtual std::vector<PeripheralRef> foundPeripherals() const { return {}; }
  virtual void connectBTv4(const PeripheralRef& p, int connectTimeout, int characteristicTimeout) = 0;
  virtual void disconnectBTv4() = 0;
  virtual PeripheralRef getConnectedPeripheral() const = 0;
  // The known readers with that identifier, scanned in this session or not; nullopt when none
  // can be found.
  virtual std::optional<std::vector<PeripheralRef>> retrievePeripheralsWithUUID(const std::string&) {
    return std::nullopt;
  }

  // ---- classic (2.0) Bluetooth ----
  virtual void setBTv2ScanAndConnectionDelegate(GA_BTv2ScanAndConnectionDelegate*) {}
  virtual bool isConnectedBTv2DeviceWithProtocolOfRIVAR() const { return false; }
  // The accessory of the open session ("" when none).
  virtual std::string getConnectedEAAccessory() const { return {}; }
  virtual void scanBTv2(const std::vector<std::string>& /*names*/,
                        const std::vector<std::string>& /*protocols*/, int /*timeout*/) {}
  virtual void stopScanBTv2() {}
  virtual void connectBTv2(const std::string& /*accessory*/) {}
  virtual void closeBTv2SessionAndReset() {}
};

// The process-wide link engine behind the interface.
EmvDeviceLink& engineLink();

}  // namespace lumo::rivar
