#pragma once
// The link engine: the one process-wide object through which every reader controller of the
// family talks to its reader. A controller makes itself the engine's delegate and picks a client
// code (the reader profile); the engine frames its commands, plays them through the audio modem,
// listens for the reader's answer, has it validated and delivers the result to the delegate. It
// also reports audio-session and plug events as engine event codes.
//
// It writes to Bluetooth LE and classic Bluetooth readers too (GA_GenericAudioController_Bluetooth.cpp:
// sends, receive parsing, relays of the transports' events to the scan-and-connection delegates).
//
// Threads: operations are called on the main thread. The audio render thread only posts the
// signal notifications. The engine's validation thread runs the signal steps of client code 4 and
// every Bluetooth chunk (parsing, validation, delivery); other audio replies are validated and
// delivered on the main loop. Bluetooth transport events arrive on the transports' queues and are
// relayed at once or on the main loop to the scan-and-connection delegates.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/core/Value.h"
#include "readers/rivar/link/GA_BTReceiveParser.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_GenericBTv2Controller.h"
#include "readers/rivar/link/GA_GenericBTv4Controller.h"
#include "readers/rivar/link/GA_MappingByteFormat.h"

namespace lumo::rivar {

class AE1_AudioController;
class AE1_AudioPlayerAndRecorder;
class AE1_CommandGenerator;
class GA_CommandFormatBuilder;
class GA_ValidateSignalResult;

// Audio states reported by onAudioStateChange.
enum GA_AudioState : int {
  GA_AudioState_Stopped = 0,
  GA_AudioState_Idle = 1,
  GA_AudioState_Sending = 2,
  GA_AudioState_SignalStart = 3,
  GA_AudioState_SignalEnd = 4,
};

// Engine event codes reported by onEvent.
enum GA_EngineEvent : int {
  GA_EngineEvent_NoDevice = 0,
  GA_EngineEvent_SessionSetupFailed = 1,
  GA_EngineEvent_ActivationFailed = 2,
  GA_EngineEvent_DeactivationFailed = 3,
  GA_EngineEvent_Interrupted = 5,
  GA_EngineEvent_Released = 7,
  GA_EngineEvent_Stopped = 8,
  GA_EngineEvent_RouteProblem = 9,
  GA_EngineEvent_OtherAudioPlaying = 11,
  GA_EngineEvent_ChecksumError = 12,
  GA_EngineEvent_LengthError = 13,
  GA_EngineEvent_FormatError = 14,
};

// The controller that owns the conversation. The two first operations are required; the others
// are optional (empty bodies). Replies that pass their check reach, in this order,
// onDataReceived_data, onDataReceived_data_cResendByte, onDataReceived_data_cmdDataDict and
// onDataReceived.
class GA_GenericAudioControllerDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;

  virtual ~GA_GenericAudioControllerDelegate() = default;
  virtual void onEvent(int eventCode) = 0;
  virtual void onAudioStateChange(int audioState) = 0;
  virtual void onDataReceived_data(uint8_t /*cmdId*/, const Bytes& /*data*/) {}
  virtual void onDataReceived_data_cResendByte(uint8_t /*cmdId*/, const Bytes& /*data*/, uint8_t /*resend*/) {
  }
  virtual void onDataReceived_data_cmdDataDict(uint8_t /*cmdId*/, const Bytes& /*data*/,
                                               const Value& /*dict*/) {}
  virtual void onDataReceived(const Value& /*dict*/) {}
  virtual void onDevicePlugged() {}
  virtual void onDeviceUnplugged() {}
  virtual void onBTv2RawDataSent(const Bytes&) {}
  virtual void onBTv2RawDataReceived(const Bytes&) {}
  // Declared for delegates; the engine never sends it.
  virtual void onBTv2DataReceived_data(uint8_t /*cmdId*/, const Bytes& /*data*/) {}
  // Declared for delegates; the engine sends it to the Bluetooth LE scan-and-connection delegate.
  virtual void onBTv4DidWriteData() {}
};

// Receives the classic Bluetooth transport's scan and connection events. All optional.
class GA_BTv2ScanAndConnectionDelegate {
 public:
  virtual ~GA_BTv2ScanAndConnectionDelegate() = default;
  virtual void onBTv2ScanTimeout() {}
  // The accessory of the open session ("" when none) and the accessories found.
  virtual void onBTv2DeviceListRefresh_foundDevices(const std::string& /*connected*/,
                                                    const std::vector<std::string>& /*found*/) {}
  virtual void onBTv2DeviceConnected() {}
  virtual void onBTv2DeviceDisconnected() {}
  virtual void onBTv2Error(int) {}
};

// Receives the Bluetooth LE transport's scan and connection events. All optional.
class GA_BTv4ScanAndConnectionDelegate {
 public:
  using PeripheralRef = platform::ble::PeripheralRef;
  virtual ~GA_BTv4ScanAndConnectionDelegate() = default;
  virtual void onBTv4ScanTimeout_RSSI(const std::vector<PeripheralRef>&, const std::vector<int>&) {}
  virtual void onBTv4DeviceListRefreshWithDict(const platform::Value&) {}
  virtual void onBTv4DeviceListRefresh_foundDevices_RSSI(const PeripheralRef&,
                                                         const std::vector<PeripheralRef>&,
                                                         const std::vector<int>&) {}
  virtual void onBTv4DeviceConnected() {}
  // Null when the adapter turned off or on with a reader connected.
  virtual void onBTv4DeviceDisconnectedWithDict(const platform::Value*) {}
  // A receiver that answers only the argument-less form gets that one.
  virtual void onBTv4DeviceDisconnected(const std::string& /*uuid*/) { onBTv4DeviceDisconnected(); }
  virtual void onBTv4DeviceDisconnected() {}
  virtual void onBTv4ReceivedRSSI(int) {}
  virtual void onBTv4DidUpdateState(int) {}
  virtual void onBTv4PeripheralRetrievedByUUID(const std::vector<PeripheralRef>&) {}
  virtual void onBTv4WillRestoreState(const platform::Value&) {}
  virtual void onBTv4Error(int) {}
  virtual void onBTv4DidWriteData() {}
};

// The engine also serves the controllers as their library of data conversions (hex, TLV, tags,
// currency units, checksums) and of the mapping-byte command format: the operations of
// GA_DataUtility and GA_MappingByteFormat are reached through it as well.
class GA_GenericAudioController : public GA_DataUtility,
                                  public GA_MappingByteFormat,
                                  public GA_GenericBTv4ControllerDelegate,
                                  public GA_GenericBTv2ControllerDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;

  // The engine, created on first use.
  static GA_GenericAudioController& sharedController();
  // The engine if it exists (teardown paths must not create it again).
  static GA_GenericAudioController* existingController();

  ~GA_GenericAudioController() override;
  GA_GenericAudioController(const GA_GenericAudioController&) = delete;
  GA_GenericAudioController& operator=(const GA_GenericAudioController&) = delete;

  // ---- life cycle and configuration ----
  // Not owned. A delegate set after the audio resources were released rebuilds them (client
  // code 2 again).
  void setDelegate(GA_GenericAudioControllerDelegate* delegate);
  GA_GenericAudioControllerDelegate* delegate() const { return delegate_; }
  void setClientCode(int clientCode);
  // Options: "decoderDataRate2" (number), for the call they come with only.
  void setClientCode_optionDict(int clientCode, const Value& options);
  void updateClientSetting(const Value& options = {});
  void setInputFrequency(int hz);
  void setOutputFrequency(int hz);
  void setOutputVolume(double volume);
  void setSubProtocol(int version);
  // The delegate's command vocabulary for reply validation (names to command IDs).
  void setCmdSetDictForValidation(const Value& cmdSetDict);
  bool isOldCommandProtocol(const Bytes& data) const;
  void setDetectDeviceChange(bool detect);
  bool detectDeviceChange() const { return detectDeviceChange_; }
  bool isDevicePresent();
  bool isAllowMicrophoneUsage();
  bool IsOtherAudioIsPlaying();
  bool startGA_GenericAudioController();
  void stopGA_GenericAudioController();
  void forceResetIsStartedAudioPlayerAndRecorder() { isStartedAudioPlayerAndRecorder_ = false; }
  void startPowerSignal();
  void stopPowerSignal();
  void cancelAllCallbackSelector();
  // The application's resign-active and enter-foreground notifications: the engine observes
  // neither, and these do nothing.
  void addObserver_WillResignActiveNotification() {}
  void addObserver_WillEnterForegroundNotification() {}
  void Notif_WillResignActive() {}
  void Notif_WillEnterForeground() {}
  void releaseSharedController();
  void releaseAudioResource();
  void clearCommandHistory();
  // A copy: replies add entries on the validation thread.
  Value commandHistory() const;
  double getSignalPlayingTime() const;
  const Bytes& receivedAudioData() const { return receivedAudioData_; }
  double receivedFrequency() const { return receivedFrequency_; }
  std::string getDebugHexString_SendByte() const;
  std::string getDebugHexString_ReceivedByte() const;
  std::string getAudioEngineVersion() const;
  std::string getAudioDecoderVersion() const;
  static std::string getGA_GenericAudioControllerVersion();

  bool isReleasedAudioResource() const { return isReleasedAudioResource_; }
  int audioState() const { return audioState_; }
  int objClientCode() const { return objClientCode_; }
  void setObjClientCode(int code) { objClientCode_ = code; }
  bool isEnableCommandHistory() const { return isEnableCommandHistory_; }
  void setIsEnableCommandHistory(bool on) { isEnableCommandHistory_ = on; }
  bool isStartedAudioPlayerAndRecorder() const { return isStartedAudioPlayerAndRecorder_; }

  // Owned objects (null after a release). They have no setters: the player plays the modulator
  // it was given and the observers sit on the validator and audio controller the engine made, so
  // an object swapped in from outside would leave them on a destroyed one (a crash).
  AE1_AudioController* objAudioController() const { return audioController_.get(); }
  AE1_AudioPlayerAndRecorder* objAudioPlayerAndRecorder() const { return player_.get(); }
  AE1_CommandGenerator* objAudioCommandGenerator() const { return generator_.get(); }
  GA_CommandFormatBuilder* objCommandFormatBuilder() const { return builder_.get(); }
  GA_ValidateSignalResult* objValidateSignalResult() const { return validator_.get(); }

  // ---- audio sends (each returns whether it was played) ----
  bool GenerateCommand_isResend_dataOut(uint8_t cmdId, bool isResend, const Bytes& dataOut);
  bool GenerateCommand_isResend_dataOut_commandFormat(uint8_t cmdId, bool isResend, const Bytes& dataOut,
                                                      int commandFormat);
  // A prefix tone, then the frame.
  bool GenerateTone_FreqAndCommand_freqPlayTimeInSecond_cCmdId_isResend_dataOut(double hz, double seconds,
                                                                                uint8_t cmdId, bool isResend,
                                                                                const Bytes& dataOut);
  // The same with a command format; client code 0 with format 2 encrypts the payload under the
  // transport key first.
  bool GenerateTone_FreqAndCommand_freqPlayTimeInSecond_cCmdId_isResend_dataOut_commandFormat(
      double hz, double seconds, uint8_t cmdId, bool isResend, const Bytes& dataOut, int commandFormat);
  bool GenerateTone_Frequency_playTimeInSecond(double hz, double seconds);
  bool GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(double hz1, double seconds1,
                                                                             double hz2, double seconds2);
  // The payload of an encrypted swipe-reader command before encryption: the data, FF, a pad
  // count, zeros and the CRC-8, a whole number of cipher blocks.
  static Bytes padEncryptedPayload(const Bytes& data);

  // The card data of a swipe's track-data packet, decoded for the engine's client code:
  // {"Error": "CRCError"} on a checksum failure, nullopt for a format the decoder does not know.
  std::optional<Value> decodeTrackDataPacketFormat(const Bytes& packet) const;

  // The builder's channel data of a channel send record (empty after a release).
  Bytes getChannelData_C11(const Value& record);
  // A channel send record as audio (client code 13 only).
  bool GenerateAudioCommand(const Value& record);

  // ---- Bluetooth sends ----
  static Bytes addByteStuffing(const Bytes& frame) { return GA_BTReceiveParser::addByteStuffing(frame); }
  void sendBTv2Data_isResend_dataOut(uint8_t cmdId, bool isResend, const Bytes& dataOut);
  void sendBTv2Data(const Value& record);
  void sendBTv4Data_isResend_dataOut(uint8_t cmdId, bool isResend, const Bytes& dataOut) {
    sendBTv4Data_isResend_dataOut_commandFormat(cmdId, isResend, dataOut, 0);
  }
  void sendBTv4Data_isResend_dataOut_commandFormat(uint8_t cmdId, bool isResend, const Bytes& dataOut,
                                                   int commandFormat);
  void sendBTv4Data(const Value& record);

  // ---- Bluetooth forwards ----
  void setBTv2ScanAndConnectionDelegate(GA_BTv2ScanAndConnectionDelegate* d) { bt2ScanDelegate_.store(d); }
  void setBTv4ScanAndConnectionDelegate(GA_BTv4ScanAndConnectionDelegate* d) { bt4ScanDelegate_.store(d); }
  GA_BTv2ScanAndConnectionDelegate* BTv2ScanAndConnectionDelegate() const { return bt2ScanDelegate_.load(); }
  GA_BTv4ScanAndConnectionDelegate* BTv4ScanAndConnectionDelegate() const { return bt4ScanDelegate_.load(); }
  bool isConnectedBTv2Device() const;
  bool isConnectedBTv2DeviceWithProtocolOfRIVAR() const;
  // The accessory of the open classic session ("" when none).
  std::string getConnectedEAAccessory() const;
  void closeBTv2SessionAndReset();
  void stopScanBTv2();
  void scanBTv2Device(const std::vector<std::string>& names, const std::vector<std::string>& protocols,
                      int timeout);
  void connectBTv2(const std::string& accessory);
  void clearFoundPeripherals();
  // The readers the running scan has found so far (the list its refresh events name).
  std::vector<platform::ble::PeripheralRef> foundPeripherals() const;
  std::vector<platform::ble::PeripheralRef> retrievePeripheralsWithUUID(const std::string& identifier);
  std::vector<platform::ble::PeripheralRef> retrieveConnectedPeripheralsWithServices(
      const std::string& service);
  bool isConnectingPeripheral() const;
  bool isBluetoothUnsupported() const;
  bool isCBCentralManagerStatePoweredOff() const;
  static std::string convertPeripheralUUIDToNSString(const platform::ble::PeripheralRef& p);
  bool isConnectedBTv4Device() const;
  bool isBTv4DeviceConnected() const { return isConnectedBTv4Device(); }
  void scanBTv4Devices_scanTimeout_minRSSI_refreshInterval(const std::vector<std::string>& names,
                                                           int scanTimeout, int minRSSI,
                                                           double refreshInterval);
  void scanBTv4Devices_scanTimeout_minRSSI(const std::vector<std::string>& names, int scanTimeout,
                                           int minRSSI) {
    scanBTv4Devices_scanTimeout_minRSSI_refreshInterval(names, scanTimeout, minRSSI, 1.0);
  }
  void connectBTv4(const platform::ble::PeripheralRef& p);
  void connectBTv4_connectTimeout_characteristicNotFoundTimeout(const platform::ble::PeripheralRef& p,
                                                                int connectTimeout,
                                                                int characteristicTimeout);
  void stopScanBTv4();
  void disconnectBTv4();
  void readRssiOfConnectedDevice();
  bool isBluetoothEnabled() const;
  platform::ble::PeripheralRef getConnectedPeripheral() const;
  void selectWriteWithOrWithoutResponse(bool withoutResponse);
  void setDelayForWriteWithoutResponse(double interval);
  void setBleSubDataSize(int size);
  static int bleSubDataSize();
  bool isWritingValueBlock() const { return isWritingValueBlock_.load(); }

  // ---- receive path ----
  // Checks received bytes by the client code's rule and delivers the outcome.
  void validateSignalResult(int count, const Bytes& bytes, bool isBTv2Data);
  // Runs `task` on the validation thread (tests use it to wait for the thread).
  void performOnValidationThread(std::function<void()> task);
  bool isValidationThread() const;
  // Ends the validation thread once the work already handed to it has run; Bluetooth chunks and
  // the signal steps of client code 4 are dropped from then on. Nothing in the system calls it:
  // the thread lives as long as the process.
  void forceExitThread();

  // ---- transport events ----
  void onBTv4ScanTimeout_RSSI(const std::vector<platform::ble::PeripheralRef>&,
                              const std::vector<int>&) override;
  void onBTv4DeviceConnected() override;
  void onBTv4DeviceDisconnectedWithDict(const platform::Value* dict) override;
  void onBTv4DeviceDisconnected(const std::string& uuid) override;
  void onBTv4DataReceived(const Bytes& data) override;
  void onBTv4Error(int code) override;
  void onBTv4DeviceListRefreshWithDict(const platform::Value&) override;
  void onBTv4DeviceListRefresh_foundDevices_RSSI(const platform::ble::PeripheralRef&,
                                                 const std::vector<platform::ble::PeripheralRef>&,
                                                 const std::vector<int>&) override;
  void onBTv4ReceivedRSSI(int rssi) override;
  void onBTv4DidWriteValue() override;
  void onBTv4DidUpdateState(int state) override;
  void onBTv4PeripheralRetrievedByUUID(const std::vector<platform::ble::PeripheralRef>&) override;
  void onBTv4WillRestoreState(const platform::Value& state) override;
  void onBTv2ScanTimeout() override;
  void onBTv2DeviceListRefresh_foundDevices(const std::string& connected,
                                            const std::vector<std::string>& found) override;
  void onBTv2DeviceConnectedAndOpenedSession() override;
  void onBTv2DeviceDisconnected() override;
  void onBTv2RawDataSent(const Bytes& data) override;
  void onBTv2RawDataReceived(const Bytes& data) override;
  void onBTv2DataReceived(const Bytes& data) override;
  void onBTv2Error(int code) override;

 protected:
  // Without the audio side for the Bluetooth-only engine (GA_GenericBleController).
  explicit GA_GenericAudioController(bool withAudioSide = true);

  // The set-up of the owned objects and the stop of the audio side; the Bluetooth-only engine
  // (GA_GenericBleController) has its own.
  virtual void initAndSetupChildController();
  virtual void stopPlayerAndRecorderAndReset();
  // What that engine's set-up and stop are made of: the frame builder, the validator, an empty
  // history and empty Bluetooth buffers (every earlier owned object released), observers
  // registered; pending validation cleared, player and recorder marked stopped, audio state 0.
  void setUpLinkObjectsOnly();
  void stopLinkOnly();

 private:
  void initAllObject();
  void releaseChildObjects();
  void addObserverForKvoAndNotifCenter();
  void removeObserverForKvoAndNotifCenter();
  // The signal notifications (render side): each hands its step to the validation thread for
  // client code 4, to the main loop for every other code, without waiting.
  void decoderStateChangeHandler_SignalStart();
  void decoderStateChangeHandler_SignalEnd();
  void performSignalStep(void (GA_GenericAudioController::*step)());
  // The steps: audio state 3; audio state 4, then the player's packet validated.
  void performInMainThread_SignalStart();
  void performInMainThread_SignalEnd();
  void KvoResultHandler_ValidateSignalResult(int state);
  void KvoResultHandler_AudioController(int eventCode);
  void TriggerCallback_AudioStateChange(int state);
  void TriggerCallback_AudioError(int eventCode);
  void TriggerCallback_DeviceDetection(int kind);
  void clearChildControllerTempData();
  bool isPassedSignalGenerateChecking();
  bool prologue();
  int waveLength(const Bytes& frame) const;
  void addHistoryEntry(Value entry);
  void checkCommandHistorySize();
  void handleBTv4Chunk(const Bytes& chunk);
  void handleBTv2Chunk(const Bytes& chunk);
  void handleAnalyseByteStuffingData_C11(const Bytes& chunk, bool isBTv2Data);
  void deliverParsed(const GA_BTReceiveParser::Output& out, bool isBTv2Data);
  void clearBluetoothBuffers();
  void sendBTv2DataByBlock(const Bytes& frame);
  std::optional<Bytes> channelRecordBytes(const Value& record);
  // Runs `fn` on the main loop if the engine still exists then.
  void onMainLoop(std::function<void(GA_GenericAudioController&)> fn);

  const bool withAudioSide_;
  GA_GenericAudioControllerDelegate* delegate_ = nullptr;
  std::atomic<int> audioState_{GA_AudioState_Stopped};
  std::atomic<int> objClientCode_{2};
  bool detectDeviceChange_ = false;
  bool isReleasedAudioResource_ = false;
  bool isStartedAudioPlayerAndRecorder_ = false;
  std::atomic<bool> isEnableCommandHistory_{false};
  std::unique_ptr<GA_CommandFormatBuilder> builder_;
  std::unique_ptr<GA_ValidateSignalResult> validator_;
  Bytes receivedAudioData_;
  mutable std::mutex historyMutex_;
  Value commandHistory_;
  double receivedFrequency_ = 0.0;
  std::unique_ptr<AE1_AudioController> audioController_;
  std::unique_ptr<AE1_AudioPlayerAndRecorder> player_;
  std::unique_ptr<AE1_CommandGenerator> generator_;
  uint64_t audioObserverToken_ = 0;
  bool observersAdded_ = false;
  std::atomic<GA_BTv2ScanAndConnectionDelegate*> bt2ScanDelegate_{nullptr};
  std::atomic<GA_BTv4ScanAndConnectionDelegate*> bt4ScanDelegate_{nullptr};
  // Set while a client code 11 or 12 write waits for its report.
  std::atomic<bool> isWritingValueBlock_{false};
  // The two Bluetooth receive buffers (tempReceivedBTData, tempReceivedLevel2_BTData). Touched on the
  // validation thread only, so they have no public reader: one on another thread would race the parser.
  GA_BTReceiveParser btParser_;
  // Work posted to the main loop checks this before touching the engine.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<platform::RunLoopThread> cmdValidateThread_;
};

}  // namespace lumo::rivar
