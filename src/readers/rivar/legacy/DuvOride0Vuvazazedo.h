#pragma once
// The controller of the old-firmware audio-jack EMV reader. It drives the reader through the link
// engine (client code 4) in the one-byte command protocol: every message is an identifier byte
// and data; the engine frames it (command, resend flag, length, data, CRC-8) and plays it at 3000
// or 11025 bit/s; the reader answers at 7350 or 4000 bit/s, acknowledges every command with F1
// (identifier, status) and sends long messages in numbered pieces. The controller prepares a
// command, sends it after a short delay, repeats it when no answer comes, declares the reader
// silent after the last repeat, acknowledges what the reader sends, reassembles pieces and
// reports every outcome to its delegate.
//
// Threads: everything runs on the main loop. The engine's replies arrive on its validation
// thread and are handed to the main loop; the working record, the command timer, the delayed
// sends and the delayed reports all live there, so a new command cancels a send still pending,
// and a delayed report reads its values where they were written. Reports are posted to the
// main loop, never made inside the call that causes them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/legacy/DuvOride0VuvazazedoDelegate.h"
#include "readers/rivar/legacy/LegacyIntegratedApi.h"
#include "readers/rivar/legacy/LegacyMainLoopWork.h"
#include "readers/rivar/legacy/RovAdari0_CmdTempData.h"
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

// Controller states.
enum RovAdari0State : int {
  RovAdari0State_AudioStopped = 0,
  RovAdari0State_Idle = 1,
  RovAdari0State_WaitingForResponse = 2,
};

class DuvOride0Vuvazazedo : public GA_GenericAudioControllerDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;

  static DuvOride0Vuvazazedo& sharedController();
  static DuvOride0Vuvazazedo* existingController();
  ~DuvOride0Vuvazazedo() override;
  DuvOride0Vuvazazedo(const DuvOride0Vuvazazedo&) = delete;
  DuvOride0Vuvazazedo& operator=(const DuvOride0Vuvazazedo&) = delete;

  // The integrated reader controller's reset (with YES it takes the engine back first). It is
  // installed by the integrated controller; until then it does nothing: this layer may not reach
  // that controller (cmake/layers.md), and making one here only to reset it would take the engine
  // away from this controller when it is driven on its own.
  static void setResetEmvDeviceControllerHook(std::function<void(bool)> hook);
  static void resetEmvDeviceController(bool switchBack);

  // ---- life cycle ----
  // Not owned. With none the engine forgets its delegate too.
  void setDelegate(DuvOride0VuvazazedoDelegate* delegate);
  DuvOride0VuvazazedoDelegate* delegate() const { return delegate_; }
  bool startAudio();
  void stopAudio();
  void releaseDuvOride0Vuvazazedo();
  void releaseAudioResource();
  void resetDuvOride0Vuvazazedo();
  bool startGA_GenericAudioController();
  void stopGA_GenericAudioController();
  void updateAudioSetting();
  void updateControllerDelegateSetting();
  int getDuvOride0VuvazazedoState() const { return objDuvOride0VuvazazedoState_; }
  int getZedAveriState() const { return objDuvOride0VuvazazedoState_; }
  void updateControllerState(int state) { objDuvOride0VuvazazedoState_ = state; }
  static std::string getControllerStateString(int state);
  bool isDevicePresent();
  bool isAllowMicrophoneUsage();
  static std::string getApiVersion() { return {}; }
  std::string getApiBuildNumber() const;
  // The version registry's map, unchanged.
  static platform::Value getIntegratedApiVersion() { return LegacyIntegratedApi::table(false); }
  static platform::Value getIntegratedApiBuildNumber() { return LegacyIntegratedApi::table(true); }
  bool detectDeviceChange() const { return detectDeviceChange_; }
  void setDetectDeviceChange(bool detect) { detectDeviceChange_ = detect; }
  bool isReleasedAudioResource() const { return isReleasedAudioResource_; }
  void setIsReleasedAudioResource(bool released) { isReleasedAudioResource_ = released; }
  bool isUsingGetEmvCardNumber() const { return isUsingGetEmvCardNumber_; }
  // A stored engine delegate, read and written only through these two; the engine's own delegate
  // is set by updateAudioSetting.
  lumo::rivar::GA_GenericAudioControllerDelegate* GA_GenericAudioControllerDelegate() const {
    return engineDelegate_;
  }
  void setGA_GenericAudioControllerDelegate(lumo::rivar::GA_GenericAudioControllerDelegate* delegate) {
    engineDelegate_ = delegate;
  }

  // ---- commands ----
  void getDeviceInfo();
  void isDeviceHere();
  void readTerminalSetting(const std::string& tagHex);
  void updateTerminalSetting(const std::string& tlvHex);
  void checkCard();
  void checkCard(const Value& settings);
  void startEmv(int emvOption);
  void startEmv_terminalTime(int emvOption, const std::string& terminalTime);
  void startEmvWithData(const Value& data);
  void selectApplication(int index);
  void cancelSelectApplication();
  void sendPinEntryResult(const std::string& pin);
  void bypassPinEntry();
  void cancelPinEntry();
  void sendServerConnectivity(bool connected);
  void sendOnlineProcessResult(const std::string& tlvHex);
  void sendOnlineProcessResultAgain();
  void sendReferProcessResult(int result);
  void cancelReferProcess();
  void sendFinalConfirmResult(bool confirmed);
  void sendTerminalTime(const std::string& terminalTime);
  void encryptPin(const std::string& pin, const std::string& pan);
  void encryptData(const std::string& hex);
  void updateCAPK(const Bytes& record);
  void sendCommand_encryptData(int piece);
  void sendCommand_updateCAPK(int piece);
  bool setAmount(const Value& amount);
  void cancelSetAmount();
  void cancelCheckCard();
  void powerOnIcc();
  void powerOffIcc();
  void sendApdu(const std::string& apduHex, int apduLength);
  void sendApduWithPkcs7Padding(const std::string& apduHex);
  void getKsn();
  void getEmvCardData(const Value& settings);
  void getEmvCardData();
  void getEmvCardNumber();
  void sendVerifyIDResult(bool verified);
  void getCAPKList();
  void getCAPKDetail(const Bytes& location);
  void findCAPKLocation(const Bytes& key);
  void getEmvReportList();
  void getEmvReport(const Bytes& report);
  void powerOnNfc(const std::string& hex);
  void powerOffNfc();
  void nfcDataExchange(const std::string& hex, int dataLength);
  void readFelicaCardData(const std::string& hex);
  void zuvozExchangeApdu(const std::string& apduHex);
  void zuvozBatchExchangeApdu(const Value& entries);

  // ---- amount ----
  // The 15-byte amount block, or nullopt after scheduling the error report.
  std::optional<Bytes> getAmountCommandData(const Value& amount);
  bool isAmountValid(const Value& amount) { return getAmountCommandData(amount).has_value(); }
  bool validateNumberForSetAmount(const std::string& text, int currencyCode);
  static std::string appendLeadingZeroForSetAmount(double amount, int currencyCode);

  // ---- command table ----
  std::optional<int> getCmdIdByCmdName(const std::string& name) const;
  std::string getCmdNameByCmdID(int id) const;

  // ---- pure helpers (exposed for their tables) ----
  // 12 digits -> six bytes, each the value of one decimal pair (not BCD).
  static Bytes terminalTimeBytes(const std::string& terminalTime);
  static std::vector<std::string> cutIntoPieces(const std::string& hex);
  static double getDelayByReceivedFrequency(double receivedFrequency, int delayCode);
  static std::string batteryVoltageToPercentage(const std::string& volts);
  static std::string validateFormat61(const std::string& text);
  static std::optional<Value> decodeFID61_EMV(const std::string& hex);
  static std::optional<Value> decodeFID61_Track(const std::string& hex);
  // Device information: nullopt for fewer than 12 bytes.
  static std::optional<Value> decodeDeviceInfo(const Bytes& data);
  // Key serial numbers: nullopt for fewer than 42 bytes.
  static std::optional<Value> decodeKsn(const Bytes& data);
  static Bytes longIntToNSData(int32_t value);
  // Non-overlapping occurrences of `search` in `text` (0 for an empty search text).
  static int countOccurencesOfString(const std::string& text, const std::string& search);
  // From then on the process's error output is appended to "console.log" in the documents
  // folder (nothing calls it).
  static void redirectConsoleLogToDocumentFolder();
  // Hooks that do nothing (the first runs before every device-information request).
  void testStateWithTimer() {}
  void testState_PrintCurrentState() {}
  void triggerCallback_onTimePassed_WaitingCmdResult() {}
  void triggerCallback_TimePassed() {}
  static void appendTagDataToCmdDataWithTagId(uint8_t tag1, uint8_t tag2, Bytes& cmdData, const std::string& hex);
  static void printDebugMessage(const std::string&) {}
  // Looks up the cardholder verification results (tag 9F34) of a TLV text and reads their first
  // byte; answers nothing and changes nothing.
  static void checkPaperSignatureRequired(const std::string& tlvHex);

  // ---- engine delegate ----
  void onEvent(int eventCode) override;
  void onAudioStateChange(int audioState) override;
  void onDataReceived_data_cResendByte(uint8_t cmdId, const Bytes& data, uint8_t resend) override;
  void onDevicePlugged() override;
  void onDeviceUnplugged() override;

  // ---- internals other parts of the controller (and tests) use ----
  RovAdari0_CmdTempData& objCmdTempData() { return RovAdari0_CmdTempData::sharedInstance(); }
  bool isPassedCheckingBeforeSendCommand(const std::string& cmdName);
  void GenerateCommandUsingTempDataWithIsResendStatus(bool isResend);
  void handleWaitingForResultCmd();
  void ResetTimerAndResetTempData();
  // The same without cancelling the delayed actions; a stopped controller stays stopped.
  void ResetTimerAndResetTempData_WithoutCancelPerformSelector();
  void stopTimerInAllThread();
  bool isReceivedDuplicatedCmd(const std::string& name) const;
  bool isAlreadyStartEMV() const;
  static bool isCmdSeparatedIntoPieces(const std::string& name);
  bool isWaitingResultCmdAndReceivedAck() const;
  void RovAdari0DecodeCommandData(const Bytes& data);
  // Times the audio path was restarted after repeats failed.
  int audioRestartCount() const { return audioRestarts_; }

 private:
  DuvOride0Vuvazazedo();

  void initAllObject();
  void willResignActive();
  void willEnterForeground();

  // Reports and delayed work (all on the main loop).
  void report(std::function<void(DuvOride0VuvazazedoDelegate&)> call);
  void reportError(int type, const std::string& message);
  void inputError(int type, const std::string& message);
  void schedule(const std::string& key, double seconds, std::function<void()> task);
  void cancelScheduled(const std::string& key);
  double delayFor(int delayCode) const;
  void performSelector_stopAudioAfterPressedHome(double seconds);
  void stopAudioAfterPressedHome();
  void stopAudioAfterPressedHome_WithoutBackgroundError();
  void backgroundStopIn1s();

  // Sending.
  bool prepareAndSend(const std::string& name, Bytes data);
  // The send pre-check, then the command with the lead byte 10 and `extra`.
  bool sendWithLead(const char* name, const Bytes& extra = {});
  // A card check (its data checked and built) goes out; a pending online result is dropped.
  void sendCheckCard(Bytes data);
  // The device-information request; presence marks it as a presence query.
  void requestDeviceInfo(bool presence);
  // The card-data request; numberOnly marks it as asked for the card number alone.
  void requestEmvCardData(const Value& settings, bool numberOnly);
  // The reader was busy with a message of its own when the card check went out: the same card
  // check, time-out, order and random number included, goes out again.
  void checkCardAgain();
  // The send side of a transmission: frequency and delay of a first send; the delay of a repeat.
  void GenerateCommandUsingTempDataWithDelay_NewThread();
  void GenerateCommandUsingTempDataWithDelay_isResend_NewThread();
  void GenerateCommandUsingTempDataWithDelay();
  void GenerateCommandUsingTempDataWithDelay_isResend();
  void GenerateAckWithDelay_NewThread();
  // Plays the host's acknowledgement `ack` and marks it as being generated for delay code 1001.
  void GenerateAckWithDelay(const Bytes& ack);
  void completeGeneratingAck();
  void Timer_StartTimerWithMaxResendCount(int maxResendCount, float maxSecondToWait);
  bool Timer_isTimeout();
  void Timer_CheckAndNotifyTimeout();
  void Timer_StopTimer();
  void restartAudioAfterTimeout();
  void handleTimeout();
  void performSelector_onWaitingForCard();
  void cancelAllCallbackSelector();
  void cancelDelayedReports();
  void onlineResultReset(bool clearCalled);
  bool sendPiece(const std::string& name, int piece);
  void sendOneCommandFromBatch(const std::string& name);
  void scheduleAmountError(int type, const std::string& message, bool idle);
  // The amount error stored in the working record, reported 0.03 s later (a pending one is
  // replaced: several errors within that time are reported once, with the last).
  void performSelector_onErrorForSetAmount();
  void triggerCallback_onErrorForSetAmount();

  // Reply decoding.
  void decodeAcknowledgement(const std::string& cur, const Bytes& data);
  void decodeMessage(const std::string& cur, const std::string& rcv, const Bytes& data, const std::string& hex);
  void decodeCheckCard(const Bytes& data);
  void decodeTlvPiece(const std::string& rcv, const Bytes& data);
  void completeTlvMessage(const std::string& rcv, const std::string& text);
  void decodeApplicationListPiece(const std::string& cur, const Bytes& data);
  void decodeEncryptDataPiece(const Bytes& data, const std::string& hex);
  void decodeCapkBlock(const std::string& rcv, const Bytes& data, const std::string& hex);
  void decodeTransactionResult(const Bytes& data);
  void decodeDeviceInfoReply(const Bytes& data);
  void decodePowerOnIcc(const Bytes& data, const std::string& hex);
  void decodeApduText(const std::string& text);
  void decodeExchangeApdu(const Bytes& data, const std::string& hex);
  void decodeNfc(const std::string& rcv, const std::string& cur, const Bytes& data, const std::string& hex);
  // A reply too short for its layout: reset (pending reports cancelled, state 1) and error 55
  // naming the reply.
  void lengthError(const std::string& which);
  // Clears the preset amount, then reports the reader's answer to the cancel of the card check.
  void reportCancelCheckCardResult(bool cancelled);
  void armPieceTimer(float seconds);
  void delayedReport(const std::string& key, int delayCode, std::function<void()> task);
  // The delayed reports of the reply decoding.
  void performSelector_onDeviceHere();
  void performSelector_onReturnKsn();
  void performSelector_onReturnDeviceInfo();
  void performSelector_onRequestSetAmount();
  void performSelector_onRequestTerminalTime();
  void performSelector_onRequestSelectApplication();
  void performSelector_onRequestPinEntry();
  void performSelector_onRequestCheckServerConnectivity();
  void performSelector_onRequestOnlineProcess();
  void performSelector_onRequestFinalConfirm();
  void performSelector_onRequestVerifyID();
  void performSelector_onReturnCheckCardResult();
  void performSelector_onReturnTransactionResult();
  void performSelector_onReturnEncryptDataResult();

  DuvOride0VuvazazedoDelegate* delegate_ = nullptr;
  bool detectDeviceChange_ = true;
  bool isReleasedAudioResource_ = false;
  // Set by getEmvCardNumber, read by the reply decoding.
  bool isUsingGetEmvCardNumber_ = false;
  lumo::rivar::GA_GenericAudioControllerDelegate* engineDelegate_ = nullptr;
  int objDuvOride0VuvazazedoState_ = RovAdari0State_AudioStopped;
  // No timerThread, sendAndDecodeThread or isKeepThreadAlive: sends, decoding and timers all run
  // on the main loop (work_), so the working record has a single writer and needs no lock.
  int audioRestarts_ = 0;
  Value cmdSetDict_;
  // Work posted to the main loop; a destroyed controller's work does nothing.
  LegacyMainLoopWork work_;
};

}  // namespace lumo::rivar
