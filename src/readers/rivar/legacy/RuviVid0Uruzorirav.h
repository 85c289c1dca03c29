#pragma once
// The controller of the old-firmware keypad reader (audio jack or Bluetooth LE). It speaks the
// same one-byte command protocol as the audio-jack EMV reader with a vocabulary of its own
// (client code 7 of the link engine); the reader takes amount and PIN on its own keypad, prints
// receipts and encrypts data in pieces. A request is stored in the working record, sent after the
// transport's delay, repeated while no answer comes and reported as a time-out after the last
// repeat; what the reader sends is acknowledged, checked for repeats, joined from its pieces and
// reported to the delegate.
//
// Use: sharedController(), setDelegate(d), then updateControllerDelegateSetting(mode) with
// DiviRod0Mode_BTv4 for a reader on the radio (the link engine connects it) or startAudio() after
// updateControllerDelegateSetting(DiviRod0Mode_Audio) for one behind the jack; then the requests.
//
// Threads: everything runs on the main loop. The engine's replies arrive on its validation thread
// (radio) and are handed to the main loop; the working record, the command timer, delayed sends
// and delayed reports all live there, so a new request cancels a send still pending. Reports are
// posted to the main loop, never made inside the call that causes them. The decoder's delayed
// reports are cancelled only by a reset made while decoding, not by the caller's or the engine's.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/legacy/DiviRod0_CmdTempData.h"
#include "readers/rivar/legacy/LegacyIntegratedApi.h"
#include "readers/rivar/legacy/LegacyMainLoopWork.h"
#include "readers/rivar/legacy/RuviVid0UruzoriravDelegate.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav_Wire.h"
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

// Controller states.
enum DiviRod0State : int {
  DiviRod0State_CommLinkUninitialized = 0,
  DiviRod0State_Idle = 1,
  DiviRod0State_WaitingForResponse = 2,
  DiviRod0State_Printing = 3,
};

class RuviVid0Uruzorirav : public RuviVid0Uruzorirav_Wire, public GA_GenericAudioControllerDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;
  using Wire = RuviVid0Uruzorirav_Wire;

  static RuviVid0Uruzorirav& sharedController();
  static RuviVid0Uruzorirav* existingController();
  ~RuviVid0Uruzorirav() override;
  RuviVid0Uruzorirav(const RuviVid0Uruzorirav&) = delete;
  RuviVid0Uruzorirav& operator=(const RuviVid0Uruzorirav&) = delete;

  // ---- life cycle ----
  // Not owned. With none the engine forgets its delegate too.
  void setDelegate(RuviVid0UruzoriravDelegate* delegate);
  RuviVid0UruzoriravDelegate* delegate() const { return delegate_; }
  void updateClientSetting();
  // The engine's delegate with client code 7, then the communication mode (0-3) and state 1.
  void updateControllerDelegateSetting(int mode);
  int communicationMode() const { return objCmdTempData().communicationMode; }
  // 0 none, 1 audio jack, 2 Bluetooth 2, 3 Bluetooth LE.
  void setCommMode(int mode) { objCmdTempData().communicationMode = mode; }
  // The controller observes no application notification: the foreground handler does nothing
  // and nothing registers it.
  void WillEnterForegroundNotification() {}
  void addObserver_WillEnterForegroundNotification() {}
  void removeObserver_WillEnterForegroundNotification() {}
  // Debugging aids: the local time as "mm:ss.SSS" (unused), and two hooks that do nothing.
  static std::string getCurrentTimeString();
  void testStateWithTimer() {}
  void testState_PrintCurrentState() {}
  static void printDebugMessage(const std::string&) {}
  bool startAudio();
  void stopAudio();
  void stopDiviRod0();
  void releaseRuviVid0Uruzorirav();
  void releaseAudioResource();
  void resetRuviVid0Uruzorirav();
  void ResetTimerAndResetTempData();
  void clearDeviceProductDict();
  bool isDevicePresent();
  // The engine's answer.
  bool isAllowMicrophoneUsage();
  // The engine's device-change detection is switched on by the client setting; this one does
  // nothing.
  void setDetectDeviceChange(bool) {}
  int getRuviVid0UruzoriravState() const { return objRuviVid0UruzoriravState_; }
  int getDiviRod0State() const { return objRuviVid0UruzoriravState_; }
  // Stores the new value only when it differs.
  void updateControllerState(int state) {
    if (state != objRuviVid0UruzoriravState_) objRuviVid0UruzoriravState_ = state;
  }
  static std::string getControllerStateString(int state);
  static std::string getApiVersion() { return {}; }
  static std::string getApiBuildNumber();
  // The version registry's map, unchanged.
  static platform::Value getIntegratedApiVersion() { return LegacyIntegratedApi::table(false); }
  static platform::Value getIntegratedApiBuildNumber() { return LegacyIntegratedApi::table(true); }
  int setAmountErrorType() const { return setAmountErrorType_; }
  void setSetAmountErrorType(int type) { setAmountErrorType_ = type; }
  void triggerInvalidModeError_Unknown();
  void triggerInvalidModeError_Audio();
  void triggerInvalidModeError_BTv2();
  void triggerInvalidModeError_BTv4();

  // ---- requests ----
  void readTerminalSetting(const std::string& tagsHex);
  void updateTerminalSetting(const std::string& tlvHex);
  void startGetPhoneNumber();
  void cancelGetPhoneNumber();
  void getDeviceInfo();
  void checkCard();
  void checkCard(const Value& settings);
  void startSwipe();
  void cancelCheckCard();
  void startEmv(int emvOption);
  void selectApplication(int index);
  void cancelSelectApplication();
  void bypassPinEntry();
  void cancelPinEntry();
  void startPinEntry();
  // False when the request did not go out (refused: another command runs, no link, ...).
  bool getEmvCardData();
  void sendVerifyIDResult(bool verified);
  void sendServerConnectivity(bool connected);
  void sendOnlineProcessResult(const std::string& tlvHex);
  void sendReferProcessResult(int referralResult);
  void cancelReferProcess();
  void sendFinalConfirmResult(bool confirmed);
  void sendTerminalTime(const std::string& yymmddhhmmss);
  void cancelSetAmount();
  void BTv4PowerOff();
  void diviRod0Ota(const std::string& hex);
  void keyInjection(const std::string& hex);
  void injectSessionKey(const Value& keyInfo);
  void getFirmwareCommandFormatInfo();
  // Amount (an empty amount or cashback counts as "0"); true when a request went out.
  bool setAmount(const std::string& amount, const std::string& cashbackAmount,
                 const std::string& currencyCode, int transactionType, const Value& currencyCharacters);
  // The number check of an amount text for the currency; a failure is reported as the deferred
  // amount error (the state is left as it is).
  bool validateNumberForSetAmount(const std::string& text, int currencyCode);
  void enableInputAmount(const Value& settings);
  void enableInputAmount(const std::string& currencyCode, const Value& currencyCharacters);
  void disableInputAmount();
  // Printing and encryption in pieces.
  void startPrinting(int mode, int printNextDataTimeout, int noPaperTimeout);
  // `receipt`: byte data (a Value holding bytes).
  void sendPrinterData(const Value& receipt);
  void sendCommand_sendPrinterData(int piece);
  void encryptData(const std::string& hex);
  void sendCommand_encryptData(int piece);

  // ---- engine delegate ----
  void onEvent(int eventCode) override;
  void onAudioStateChange(int audioState) override;
  void onDataReceived_data_cResendByte(uint8_t cmdId, const Bytes& data, uint8_t resend) override;
  void onDevicePlugged() override;
  void onDeviceUnplugged() override;
  // The Bluetooth 2 transport's raw frames, formatted for the debug sink (which discards them).
  void onBTv2RawDataSent(const Bytes& data) override;
  void onBTv2RawDataReceived(const Bytes& data) override;

  // ---- internals the reply decoding (and tests) use ----
  static DiviRod0_CmdTempData& objCmdTempData() { return DiviRod0_CmdTempData::sharedInstance(); }
  bool isPassedCheckingBeforeSendCommand(const std::string& cmdName);
  void GenerateCommandUsingTempDataWithIsResendStatus(bool isResend);
  // The prepared command again, as a repeat.
  void resendCmdByCmdName() { GenerateCommandUsingTempDataWithIsResendStatus(true); }
  void handleWaitingForResultCmd();
  void stopTimerInAllThread();
  bool isReceivedDuplicatedCmd(const std::string& name, int resendByte) const;
  // Tests no reply path uses: the history holds a card check or start (7A, 86 or FA) followed by
  // F1 in adjacent entries; and any name but the acknowledgement and the device information
  // while that is not so.
  bool isAlreadyCheckCard() const;
  bool isReceivedIncorrectCmd(const std::string& name) const;
  static bool isCmdSeparatedIntoPieces(const std::string& name);
  // The cardholder verification results of a batch record, read and left unused (as the audio
  // controller's).
  static void checkPaperSignatureRequired(const std::string& tlvHex);
  bool isWaitingResultCmdAndReceivedAck() const;
  void DiviRod0DecodeCommandData(const Bytes& data);
  // Seconds to the first send and to a resend in the current mode.
  double firstSendDelay() const;
  double resendDelay() const;

 private:
  RuviVid0Uruzorirav();

  void initAllObject();
  // Cancels the delayed work, stops the engine, clears its delegate and releases its shared
  // instance.
  void releaseEngine();
  // Reports and delayed work (all on the main loop).
  void report(std::function<void(RuviVid0UruzoriravDelegate&)> call);
  void reportError(int type, const std::string& message);
  void inputError(const Wire::Request& refused);
  void schedule(const std::string& key, double seconds, std::function<void()> task);
  void cancelScheduled(const std::string& key);
  void cancelAllCallbackSelector();

  // Sending.
  // `beforeSend` runs once the request is stored, before it is handed to the send step.
  bool sendRequest(const Wire::Request& request, const std::function<void()>& beforeSend = {});
  // A keypad amount request: the command history is emptied before the send pre-check, and a
  // refused input is reported as the deferred amount error.
  bool sendKeypadAmountRequest(const Wire::Request& request);
  void store(const std::string& name, Bytes data);
  void sendOnTransport(uint8_t cmd, bool isResend, const Bytes& data);
  // The delayed send of the stored request: a first send, or a resend.
  void GenerateCommandUsingTempDataWithDelay() { sendStoredCommand(false); }
  void GenerateCommandUsingTempDataWithDelay_isResend() { sendStoredCommand(true); }
  void sendStoredCommand(bool isResend);
  void GenerateAckWithDelay_NewThread();
  // Marks the acknowledgement as just sent and plays `ack` (not as a resend).
  void GenerateAckWithDelay(const Bytes& ack);
  void Timer_StartTimerWithMaxResendCount(int maxResendCount, float maxSecondToWait);
  bool Timer_isTimeout();
  void Timer_CheckAndNotifyTimeout();
  void Timer_StopTimer();
  void handleTimeout();
  void performSelector_onWaitingForCard();
  void resultTimer(float seconds);
  void scheduleAmountError(int type, const std::string& message, bool idle);
  // The stored amount error, reported 0.03 s later; several within that time are reported once.
  void performSelector_onErrorForSetAmount();
  void triggerCallback_onErrorForSetAmount();
  // The reader's request to confirm the amount, reported 0.3 s later (a pending one is replaced).
  void performSelector_onDiviRod0RequestConfirmAmount();
  void triggerCallback_onDiviRod0RequestConfirmAmount();
  void triggerCallback_onDiviRod0BTv2Connected();
  void triggerCallback_onDiviRod0BTv4Connected();

  // Reply decoding.
  void decodeAcknowledgement(const std::string& last, const Bytes& data);
  void decodeMessage(const std::string& last, const std::string& rcv, const Bytes& data);
  void decodeSeparated(const std::string& rcv, const Bytes& data);
  void completeSeparated(const std::string& rcv, const std::string& payload);
  void decodeCheckCard(const Bytes& payload);
  void decodeEncryptedPiece(const Bytes& data);
  void decodeAmountRequest(const Bytes& data);
  void decodePrinterAnswer(const Bytes& data);
  // Replies in the mapping-byte form: only the firmware-version reply comes here, as this
  // controller never builds requests in that form (isSupportBitMapCommandFormat is NO).
  void decodeMappingByteCommandFormatData(const std::string& name, const Bytes& data);
  static bool isSupportBitMapCommandFormat() { return false; }
  void decodeReply91(const std::string& last, const Bytes& data);
  // Deliveries made after a pause set by the decoder; a new one replaces a pending one of its kind.
  void performSelector_onReturnDeviceInfo();
  void performSelector_onReturnTransactionResult();
  void performSelector_onReturnEncryptDataResult();
  void performSelector_onRequestVerifyID();
  void deliverReading(const Wire::Reading& reading, std::function<void(RuviVid0UruzoriravDelegate&)> call);
  // A reply too short or malformed: reset and error 55 with the reading's text.
  void lengthError(const Wire::Reading& reading);
  // The decoder's deliveries after a pause. They belong to the decoding: only a reset made while
  // decoding (or by such a delivery) cancels them, so a result decoded just before the caller, a
  // plug report or an engine event resets the controller is still delivered, not lost.
  void delayed(const std::string& key, double seconds, std::function<void()> task);

  RuviVid0UruzoriravDelegate* delegate_ = nullptr;
  int objRuviVid0UruzoriravState_ = DiviRod0State_CommLinkUninitialized;
  int setAmountErrorType_ = 46;
  Value cmdSetDict_;
  // Work posted to the main loop; a destroyed controller's work does nothing.
  LegacyMainLoopWork work_;
  LegacyMainLoopWork decodeWork_;
  // True while a reply is decoded or a delivery of the decoder runs.
  bool isDecoding_ = false;
};

}  // namespace lumo::rivar
