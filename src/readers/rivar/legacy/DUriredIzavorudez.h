#pragma once
// Card data of the swipe reader (reader type 4), as the adapter hands it to the payment:
//   "FF" + M, M the upper-case hex of the reader's message, carried on the line in a packet
//   61 | N | message (N bytes, zero-filled to 143) | CRC-8 (poly 07, init 0) of the 145 bytes before.
// Message bytes, from 0:
//   0 layout 01 | 1 track-2 characters | 2 track-3 characters | 3, 4, 5 encrypted bytes of tracks
//   1, 2, 3 (t1, t2, t3) | 6 random-number length R | 7 key-serial-number field length K (18) |
//   8 card-number length P | 9.. the encrypted tracks, t1 + t2 + t3 bytes | R bytes random number |
//   K bytes: the transaction's KSN (10 bytes) then FF | P bytes card number (ASCII digits) |
//   4 bytes expiry, ASCII YYMM | 8 bytes MAC.
// Each track is its characters in ASCII, zero-filled to whole blocks, 3DES-CBC (zero IV) under the
// DUKPT data key of the KSN (X9.24: the transaction key, bytes 5 and 13 inverted, that variant
// 3DES-ECB-encrypted under itself). The random number is what the swipe start carried after its
// two zero bytes: the order id in ASCII, then the transaction serial in packed decimal. The MAC is
// the last block of 3DES-CBC (zero IV) under the same key over message bytes 0 up to the MAC,
// zero-filled to whole blocks. The reader is found by the KSN with its 21 counter bits cleared.
//
// The swipe reader controller: drives the audio-jack magnetic-stripe reader (and its PIN-pad
// variant) through the link engine with client code 0. It turns requests into one-byte commands
// played behind a prefix tone, waits for the answer with a reply timer, decodes it (replies and
// track-data packets) and reports every outcome to its delegate.
//
// Everything runs on the main thread. Reports are queued on the main loop, never made inside the
// call that causes them. A report belongs to the request that was running when it was queued:
// once the caller stops that request, or a new request is accepted, the reports still queued for
// the old one are dropped; delivered, such a late report would be taken for the outcome of the new
// request (a time-out of the old swipe ending the new one).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "readers/rivar/legacy/DUriredIzavorudezDelegate.h"
#include "readers/rivar/legacy/LegacyIntegratedApi.h"
#include "readers/rivar/legacy/RUzoved_CmdTempData.h"
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

// Controller states.
enum RUzovedState : int {
  RUzovedState_Idle = 0,
  RUzovedState_WaitingForDevice = 1,
  RUzovedState_Recording = 2,
  RUzovedState_Decoding = 3,
};

// Controller error codes (onError).
enum RUzovedError : int {
  RUzovedError_General = -1,
  RUzovedError_FailToStart = -2,
  RUzovedError_FailToGetKsn = -3,
  RUzovedError_FailToGetFirmwareVersion = -4,
  RUzovedError_FailToGetBatteryVoltage = -5,
  RUzovedError_InvalidWorkingKeys = -6,
  RUzovedError_WorkingKeysReceiveFailed = -7,
  RUzovedError_WorkingKeysInputError = -8,
  RUzovedError_FailToStartPinEntry = -9,
  RUzovedError_FailToSetMasterKey = -10,
  RUzovedError_InvalidInputData = -12,
  RUzovedError_FailToStartCardSwipe = -13,
  RUzovedError_FailToReceiveApduResponse = -14,
  RUzovedError_FailToEncryptData = -15,
  RUzovedError_AudioRecordingPermissionDenied = -16,
  RUzovedError_OtherAudioIsPlaying = -17,
};

// Decode error codes (onDecodeError).
enum RUzovedDecodeError : int {
  RUzovedDecodeError_SwipeFailed = 0,
  RUzovedDecodeError_Checksum = 1,
  RUzovedDecodeError_Malformed = 2,
};

class DUriredIzavorudez : public GA_GenericAudioControllerDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;

  static DUriredIzavorudez& sharedController();
  static DUriredIzavorudez* existingController();
  ~DUriredIzavorudez() override;
  DUriredIzavorudez(const DUriredIzavorudez&) = delete;
  DUriredIzavorudez& operator=(const DUriredIzavorudez&) = delete;

  // ---- life cycle and settings ----
  // Not owned. With none the engine forgets its delegate too.
  void setDelegate(DUriredIzavorudezDelegate* delegate);
  DUriredIzavorudezDelegate* delegate() const { return delegate_; }
  void startAudio();
  void stopAudio();
  void releaseAudioResource();
  void setDetectDeviceChange(bool detect);
  bool detectDeviceChange() const { return detectDeviceChange_; }
  bool isDevicePresent();
  int getDUriredIzavorudezState() const { return objDUriredIzavorudezState_; }
  int getRUzovedState() const { return objDUriredIzavorudezState_; }
  static std::string getControllerStateString(int state);
  static std::string getApiVersion();
  std::string getApiBuildNumber() const;
  // The version registry's map, unchanged.
  static platform::Value getIntegratedApiVersion() { return LegacyIntegratedApi::table(false); }
  static platform::Value getIntegratedApiBuildNumber() { return LegacyIntegratedApi::table(true); }
  std::vector<std::string> getUnimplementedCallbackName() const;
  // Stops the running command; onInterrupted when one was running. That report is the stop's own:
  // a command started right after it does not take it back.
  void stopRUzoved();
  // True while the delegate hears the onInterrupted of a stopRUzoved (not the engine's own).
  bool isReportingStop() const { return reportingStop_; }
  // Presence probe: the firmware-version command without any report.
  bool isDeviceHere();
  // Block mode: sends the command and runs the main loop until its answer; empty on failure.
  std::string getRUzovedKsn_BlockMode();
  std::string getFirmwareVersion_BlockMode();
  std::string getBatteryVoltage_BlockMode();
  static int indexOf(const std::string& search, const std::string* original);

  // ---- commands (each returns whether the command was played) ----
  bool getRUzovedKsn();
  bool getFirmwareVersion();
  bool getBatteryVoltage();
  bool startRUzoved_dataInHex(const std::string& randomNumber, const std::string& dataInHex);
  bool startRUzovedWithRandomNumber(const std::string& randomNumber);
  bool startRUzoved();
  bool startRUzoved_encWorkingKeys_kcvOfWorkingKeys(int numOfKeys,
                                                    const std::vector<std::string>& encWorkingKeys,
                                                    const std::vector<std::string>& kcvOfWorkingKeys);
  bool startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys(
      const std::string& amount, int numOfKeys, int keyLength, const std::vector<std::string>& encWorkingKeys,
      const std::vector<std::string>& kcvOfWorkingKeys);
  bool startRUzovedWithPinEntry_keyLength_encWorkingKeys_kcvOfWorkingKeys(
      int numOfKeys, int keyLength, const std::vector<std::string>& encWorkingKeys,
      const std::vector<std::string>& kcvOfWorkingKeys);
  bool startRUzovedWithPinEntry();
  bool startPINEntry();
  bool startPINEntry(int mode);
  bool sendPINKeyLocation(int key);
  bool setKey(int key);
  bool setMasterKey_masterKeyLength(const std::string& key, int masterKeyLength);
  bool setMasterKey_keyLength_encWorkingKeys_kcvOfWorkingKeys(
      int numOfKeys, int keyLength, const std::vector<std::string>& encWorkingKeys,
      const std::vector<std::string>& kcvOfWorkingKeys);
  bool encryptData(const std::string& data);
  bool encryptData_randomNumber(const std::string& data, const std::string& randomNumber);
  bool encryptDataWithSettings(const Value& settings);
  bool exchangeAPDU(const std::string& apdu);
  bool batchExchangeAPDU(const Value& entries);
  void getPinPadMappingFromZuVOZ() {}
  void getEPBFromZuVOZ(const std::string&, const std::string&) {}

  // ---- helpers of the commands, exposed for their byte tables ----
  // 0.01 -> FF FF F0 01; nullopt when the amount cannot be written in 8 digits.
  static std::optional<Bytes> amountField(const std::string& amount);
  // Key-usage byte (keys 0-2), encrypted key, check value (all of it, or its first 3 bytes).
  static Bytes workingKeyBlock(int numOfKeys, const std::vector<std::string>& encWorkingKeys,
                               const std::vector<std::string>& kcvOfWorkingKeys, bool shortCheckValues);
  static std::string getGenericCommandTlv(const std::string& tagHex, const std::string& valueHex);
  static uint8_t pinKeyLocationByte(int key);

  // ---- decoding ----
  void DecodeCommandData(uint8_t cmdId, const Bytes& data, const Value& cmdDataDict);
  void decodeCardDataForDifferentFormatID(uint8_t formatId, const Bytes& packet);
  // The first table name whose ID is `cmdId`; empty when none. A tone entry matches by its low byte
  // only where no reply name does (7000 would give 0x58 and hide the track-data format 0x58).
  std::string getCmdNameByCmdID(uint8_t cmdId) const;

  // ---- engine delegate ----
  void onEvent(int eventCode) override;
  void onAudioStateChange(int audioState) override;
  void onDataReceived_data_cmdDataDict(uint8_t cmdId, const Bytes& data, const Value& dict) override;
  void onDevicePlugged() override;
  void onDeviceUnplugged() override;

  // ---- internals other parts of the controller (and tests) use ----
  bool isPassedCheckingBeforeSendCommand(const std::string& cmdName);
  void ResetTimerAndResetTempData();
  void stopRUzovedBySystem();
  void updateControllerState(int state) { objDUriredIzavorudezState_ = state; }
  RUzoved_CmdTempData& objCmdTempData() { return temp_; }
  const Value& cardDataDictForPinEntry() const { return cardDataDictForPinEntry_; }
  void setCardDataDictForPinEntry(Value record) { cardDataDictForPinEntry_ = std::move(record); }
  bool isWaitingKeyPinAck() const { return isWaitingKeyPinAck_; }
  int alreadyResentCmdCount() const { return alreadyResentCmdCount_; }
  bool isJustStoppedAudioBeforeEnterForeground() const { return isJustStoppedAudioBeforeEnterForeground_; }
  // Fixed by initAllObject: track-length errors not reported, track 3 255 read as 0, APDU on.
  bool isEnableTrackLengthDecodeError() const { return isEnableTrackLengthDecodeError_; }
  bool isConvertTrack3_255To0() const { return isConvertTrack3_255To0_; }
  bool isEnabledApduCmd() const { return isEnabledApduCmd_; }
  bool isReleasedAudioResource() const { return isReleasedAudioResource_; }

 private:
  DUriredIzavorudez();

  void initAllObject();
  void updateAudioSetting();
  void willEnterForeground();
  // Queues a report for the request running now.
  void queue(std::function<void(DUriredIzavorudezDelegate&)> call);
  // Queues the report of a stop, due whatever request follows (the delegate must still be set).
  void queueStopReport(std::function<void(DUriredIzavorudezDelegate&)> call);
  // Reports queued so far belong to a request that is over.
  void beginNewReport() { ++reportEpoch_; }
  void triggerCallback_onError(int code, const std::string& message);
  // An argument error of a new request: ends what was running, then reports the error.
  void rejectRequest(int code, const std::string& message);
  // A hex argument must be there and whole bytes; otherwise the request is rejected.
  bool acceptHexArgument(const std::string& hex, const char* whenEmpty);
  bool isBlockModeInProgress();
  std::string getBlockModeResultString(int selector);
  // Gate, then the prefix tone and the command frame.
  bool sendWithTone(const char* cmdName, const Bytes& payload, int commandFormat = -1);
  // The prefix tone and the command frame of a command that has passed the gate.
  bool play(const char* cmdName, const Bytes& payload, int commandFormat = -1);
  uint8_t cmdIdOf(const std::string& cmdName) const;
  bool sendOneCommandFromBatch(const std::string& cmdName);

  // The reply timer's record, handed to its check: when it started, its limit, the resends allowed.
  struct TimerDict {
    platform::MonoTime TimerDict_TimerStartTime;
    float TimerDict_maxSecondToWait = 0;
    int TimerDict_maxResendCount = 0;
  };
  void Timer_StartTimerWithMaxResendCount(int maxResendCount, float maxSecondToWait);
  void Timer_StopTimer();
  void Timer_CheckAndNotifyTimeout(const TimerDict& timer);
  bool Timer_isTimeout(const TimerDict& timer);
  // Cancels every delayed call aimed at the controller: the scheduled time-out check first.
  void cancelAllCallbackSelector();
  // A repeat of the command: the time-out handling runs for it.
  void resendCmdByCmdName() { handleTimeout(); }
  void handleWaitingForResultCmd();
  void handleTimeout();
  void restartAudioAfterTimeout();

  // Reply decoding steps.
  void decodeEncryptionReply(const Bytes& payload);
  void decodeGenericReply(uint8_t cmdId, const Bytes& payload, const Value& dict);
  void decodeAcknowledgement(const Bytes& payload);
  void decodePinKeyResponse(const Bytes& payload);
  void decodeEpbResult(const Bytes& payload);
  void decodeEngineCardData(uint8_t formatId, const Bytes& packet);
  void decodeFieldListCardData(uint8_t formatId, const Bytes& packet);
  // Byte 1 of the raw reply (its length byte), or -1.
  int rawLengthByte() const;
  void failDecode(const char* logTag, int code);

  DUriredIzavorudezDelegate* delegate_ = nullptr;
  bool detectDeviceChange_ = false;
  bool isReleasedAudioResource_ = false;
  int objDUriredIzavorudezState_ = RUzovedState_Idle;
  int alreadyResentCmdCount_ = 0;
  Value cmdSetDict_;
  Value replyCmdSetDict_;
  Value cardDataDictForPinEntry_ = Value(Value::Dict{});
  RUzoved_CmdTempData temp_;
  bool isEnableTrackLengthDecodeError_ = false;
  bool isConvertTrack3_255To0_ = true;
  bool isEnabledApduCmd_ = true;
  bool isWaitingKeyPinAck_ = false;
  bool isJustStoppedAudioBeforeEnterForeground_ = false;
  uint64_t reportEpoch_ = 0;
  bool reportingStop_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumo::rivar
