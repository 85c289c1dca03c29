// The swipe reader controller: life cycle, command gate, reply timer, engine events, stops and
// block mode. Commands, reply decoding and card data are in the files beside this one.
#include "readers/rivar/legacy/DUriredIzavorudez.h"

#include <cstdio>

#include "platform/core/Application.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "readers/rivar/legacy/RUzoved_FormatProtocol.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using platform::RunLoop;
namespace C = RUzovedCmd;

namespace {

constexpr const char* kTag = "RUzoved";
constexpr const char* kTimerKey = "Timer_CheckAndNotifyTimeout";

// Never destroyed, like the engine it drives: nothing of it runs during the process's exit.
std::unique_ptr<DUriredIzavorudez>& instance() {
  static auto* controller = new std::unique_ptr<DUriredIzavorudez>();
  return *controller;
}

GA_GenericAudioController& engine() {
  return GA_GenericAudioController::sharedController();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

DUriredIzavorudez& DUriredIzavorudez::sharedController() {
  auto& controller = instance();
  if (!controller) {
    controller.reset(new DUriredIzavorudez());
    platform::Singletons::registerReset("rivar.DUriredIzavorudez", [] { instance().reset(); });
  }
  return *controller;
}

DUriredIzavorudez* DUriredIzavorudez::existingController() {
  return instance().get();
}

DUriredIzavorudez::DUriredIzavorudez() {
  initAllObject();
  // Only the return to the foreground is observed: on will-resign-active this controller does nothing.
  std::weak_ptr<int> alive = alive_;
  platform::NotificationCenter::defaultCenter().addObserver(this, platform::kWillEnterForegroundNotification,
                                                            [this, alive](const platform::Notification&) {
                                                              if (alive.lock()) willEnterForeground();
                                                            });
}

DUriredIzavorudez::~DUriredIzavorudez() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  // Disposal releases the audio resources when that has not happened (an engine already gone has
  // nothing left to release).
  if (!isReleasedAudioResource_ && GA_GenericAudioController::existingController()) releaseAudioResource();
  RunLoop::current().cancel(this);
  if (GA_GenericAudioController* e = GA_GenericAudioController::existingController())
    if (e->delegate() == this) e->setDelegate(nullptr);
  alive_.reset();
}

void DUriredIzavorudez::initAllObject() {
  isReleasedAudioResource_ = false;
  detectDeviceChange_ = false;
  isWaitingKeyPinAck_ = false;
  isJustStoppedAudioBeforeEnterForeground_ = false;
  alreadyResentCmdCount_ = 0;
  cmdSetDict_ = RUzoved_FormatProtocol::GetCmdSetDict();
  replyCmdSetDict_ = RUzoved_FormatProtocol::GetReplyCmdSetDict();
  if (!cardDataDictForPinEntry_.isDict()) cardDataDictForPinEntry_ = Value(Value::Dict{});
  objDUriredIzavorudezState_ = RUzovedState_Idle;
  isEnabledApduCmd_ = true;
  isConvertTrack3_255To0_ = true;
  isEnableTrackLengthDecodeError_ = false;
  updateAudioSetting();
}

void DUriredIzavorudez::updateAudioSetting() {
  if (!delegate_) return;
  GA_GenericAudioController& e = engine();
  e.setDelegate(this);
  e.setDetectDeviceChange(true);
  e.setClientCode(0);
  // Replies are validated without the tone entries: 7000's low byte would hide the track format 0x58.
  e.setCmdSetDictForValidation(replyCmdSetDict_);
}

void DUriredIzavorudez::setDelegate(DUriredIzavorudezDelegate* delegate) {
  delegate_ = delegate;
  if (!delegate) {
    // Only while the engine still reports here: it may serve another reader's controller by now,
    // whose replies would otherwise go nowhere.
    if (GA_GenericAudioController* e = GA_GenericAudioController::existingController())
      if (e->delegate() == this) e->setDelegate(nullptr);
    return;
  }
  if (engine().isReleasedAudioResource()) initAllObject();
  updateAudioSetting();
}

void DUriredIzavorudez::startAudio() {
  engine().startGA_GenericAudioController();
  objDUriredIzavorudezState_ = RUzovedState_Idle;
}

void DUriredIzavorudez::stopAudio() {
  objDUriredIzavorudezState_ = RUzovedState_Idle;
  engine().stopGA_GenericAudioController();
}

void DUriredIzavorudez::releaseAudioResource() {
  if (isReleasedAudioResource_) return;
  isReleasedAudioResource_ = true;
  cancelAllCallbackSelector();
  GA_GenericAudioController& e = engine();
  e.stopGA_GenericAudioController();
  // Only while the engine still reports here: another reader's controller may hold it by now.
  if (e.delegate() == this) e.setDelegate(nullptr);
  e.releaseSharedController();
  cardDataDictForPinEntry_ = Value(Value::Dict{});
  temp_ = RUzoved_CmdTempData();
  objDUriredIzavorudezState_ = RUzovedState_Idle;
}

void DUriredIzavorudez::setDetectDeviceChange(bool detect) {
  detectDeviceChange_ = detect;
  engine().setDetectDeviceChange(detect);
}

bool DUriredIzavorudez::isDevicePresent() {
  return engine().isDevicePresent();
}

void DUriredIzavorudez::willEnterForeground() {
  if (!delegate_) return;
  isJustStoppedAudioBeforeEnterForeground_ = true;
  GA_GenericAudioController& e = engine();
  e.forceResetIsStartedAudioPlayerAndRecorder();
  e.startGA_GenericAudioController();
}

std::string DUriredIzavorudez::getControllerStateString(int state) {
  switch (state) {
    case RUzovedState_Idle:
      return "Idle";
    case RUzovedState_WaitingForDevice:
      return "WaitingForDevice";
    case RUzovedState_Recording:
      return "Recording";
    case RUzovedState_Decoding:
      return "Decoding";
    default:
      return "Uncatched State";
  }
}

std::string DUriredIzavorudez::getApiVersion() {
  return "2.20.1";
}

std::string DUriredIzavorudez::getApiBuildNumber() const {
  GA_GenericAudioController& e = engine();
  return e.getAudioEngineVersion() + "." + e.getAudioDecoderVersion() + "." +
         GA_GenericAudioController::getGA_GenericAudioControllerVersion() + "." + "1137" +
         (isConvertTrack3_255To0_ ? ".T0" : ".T1") + (isEnabledApduCmd_ ? ".ELV1" : ".ELV0");
}

std::vector<std::string> DUriredIzavorudez::getUnimplementedCallbackName() const {
  LOG_INFO(kTag, "getUnimplementedCallbackName is Deprecated.");
  return {};
}

int DUriredIzavorudez::indexOf(const std::string& search, const std::string* original) {
  // The link utility's search: an empty search text is absent, as the platform's text search says.
  return original == nullptr ? -1 : GA_DataUtility::indexOf(search, *original);
}

// ---------------------------------------------------------------------------------------------
// Reports

void DUriredIzavorudez::queue(std::function<void(DUriredIzavorudezDelegate&)> call) {
  // Dropped when its request has ended meanwhile (stopped, or a new request accepted): delivered,
  // a late report of the old request would be taken for the outcome of the new one.
  std::weak_ptr<int> alive = alive_;
  const uint64_t epoch = reportEpoch_;
  platform::postToMain([this, alive, epoch, call = std::move(call)] {
    if (!alive.lock() || epoch != reportEpoch_ || delegate_ == nullptr) return;
    call(*delegate_);
  });
}

void DUriredIzavorudez::queueStopReport(std::function<void(DUriredIzavorudezDelegate&)> call) {
  std::weak_ptr<int> alive = alive_;
  platform::postToMain([this, alive, call = std::move(call)] {
    if (!alive.lock() || delegate_ == nullptr) return;
    // Marks the caller's stop: the adapter ended a read it no longer runs on an engine's
    // interruption otherwise (a stop followed by a new read cancelled the new one).
    reportingStop_ = true;
    call(*delegate_);
    reportingStop_ = false;
  });
}

void DUriredIzavorudez::triggerCallback_onError(int code, const std::string& message) {
  stopRUzovedBySystem();
  queue([code, message](DUriredIzavorudezDelegate& d) { d.onError(code, message); });
}

void DUriredIzavorudez::rejectRequest(int code, const std::string& message) {
  // The ended command's queued reports are dropped: delivered after this error, they were taken
  // for the rejected request's outcome.
  beginNewReport();
  triggerCallback_onError(code, message);
}

// ---------------------------------------------------------------------------------------------
// Gate and sending

bool DUriredIzavorudez::isPassedCheckingBeforeSendCommand(const std::string& cmdName) {
  // A refusal while nothing runs answers a new request: what is still queued is over.
  const auto refuse = [this](std::function<void(DUriredIzavorudezDelegate&)> report) {
    if (objDUriredIzavorudezState_ == RUzovedState_Idle) beginNewReport();
    queue(std::move(report));
    return false;
  };
  GA_GenericAudioController& e = engine();
  if (e.isReleasedAudioResource()) initAllObject();
  if (!e.isAllowMicrophoneUsage())
    return refuse([](DUriredIzavorudezDelegate& d) {
      d.onError(RUzovedError_AudioRecordingPermissionDenied, "ERROR_AUDIO_RECORDING_PERMISSION_DENIED");
    });
  if (isBlockModeInProgress()) return false;
  if (cmdName != C::SendPINKeyLocation && objDUriredIzavorudezState_ != RUzovedState_Idle)
    return refuse([](DUriredIzavorudezDelegate& d) { d.onIllegalStateError(); });
  if (cmdSetDict_.contains(cmdName)) {
    Timer_StopTimer();
    temp_.currCmdName = cmdName;
    // Reports still queued for the previous request are dropped: delivered, they were taken for
    // this request's outcome and ended it at once.
    beginNewReport();
    updateAudioSetting();
    return true;
  }
  temp_.currCmdName.clear();
  return refuse([](DUriredIzavorudezDelegate& d) { d.onError(RUzovedError_General, "ERROR: Err_URCID_1"); });
}

uint8_t DUriredIzavorudez::cmdIdOf(const std::string& cmdName) const {
  return static_cast<uint8_t>(cmdSetDict_[cmdName].asInt());
}

bool DUriredIzavorudez::sendWithTone(const char* cmdName, const Bytes& payload, int commandFormat) {
  if (!isPassedCheckingBeforeSendCommand(cmdName)) return false;
  return play(cmdName, payload, commandFormat);
}

bool DUriredIzavorudez::play(const char* cmdName, const Bytes& payload, int commandFormat) {
  const uint8_t id = cmdIdOf(cmdName);
  // The frame's length byte holds at most 255 (the APDU commands mark their length otherwise).
  if (commandFormat < 0 && payload.size() > 0xFF && id != 0x1B && id != 0x21) {
    rejectRequest(RUzovedError_InvalidInputData, "ERROR_INVALID_INPUT_DATA: Data too long.");
    return false;
  }
  GA_GenericAudioController& e = engine();
  if (commandFormat < 0)
    return e.GenerateTone_FreqAndCommand_freqPlayTimeInSecond_cCmdId_isResend_dataOut(1000.0, 0.2, id, false,
                                                                                      payload);
  return e.GenerateTone_FreqAndCommand_freqPlayTimeInSecond_cCmdId_isResend_dataOut_commandFormat(
      1000.0, 0.2, id, false, payload, commandFormat);
}

std::string DUriredIzavorudez::getCmdNameByCmdID(uint8_t cmdId) const {
  // The reply names first: 0x58 is the track-data format, not the low byte of the 7000 Hz tone
  // (that tone's name would send the card's packet to the unexpected-reply error).
  for (const auto& [name, number] : replyCmdSetDict_.asDict())
    if (static_cast<uint8_t>(number.asInt()) == cmdId) return name;
  // The other tones' low bytes (0x88, 0xD0) still name a reply: an unexpected one, not an unknown one.
  for (const auto& [name, number] : cmdSetDict_.asDict())
    if (RUzoved_FormatProtocol::isToneEntry(number.asInt()) && static_cast<uint8_t>(number.asInt()) == cmdId)
      return name;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Reply timer

void DUriredIzavorudez::Timer_StartTimerWithMaxResendCount(int maxResendCount, float maxSecondToWait) {
  Timer_StopTimer();
  const TimerDict timer{platform::Clock::now(), maxSecondToWait, maxResendCount};
  std::weak_ptr<int> alive = alive_;
  RunLoop::current().postDelayed(
      platform::seconds(maxSecondToWait),
      [this, alive, timer] {
        if (alive.lock()) Timer_CheckAndNotifyTimeout(timer);
      },
      this, kTimerKey);
}

void DUriredIzavorudez::Timer_StopTimer() {
  alreadyResentCmdCount_ = 0;
  RunLoop::current().cancel(this);
}

void DUriredIzavorudez::cancelAllCallbackSelector() {
  RunLoop::current().cancel(this, kTimerKey);
  RunLoop::current().cancel(this);
}

void DUriredIzavorudez::Timer_CheckAndNotifyTimeout(const TimerDict& timer) {
  if (!Timer_isTimeout(timer)) return;
  Timer_StopTimer();
  handleTimeout();
}

bool DUriredIzavorudez::Timer_isTimeout(const TimerDict& timer) {
  const double elapsedMs =
      platform::toSeconds(platform::Clock::now() - timer.TimerDict_TimerStartTime) * 1000.0;
  const double limitMs = static_cast<double>(timer.TimerDict_maxSecondToWait) * 1000.0;
  // The check is scheduled for the limit itself, so reaching it is the time-out (on a clock that
  // can land on the very instant, "not more than the limit" would let the command wait for ever).
  if (elapsedMs < limitMs) return false;
  if (alreadyResentCmdCount_ < timer.TimerDict_maxResendCount) {
    ++alreadyResentCmdCount_;
    resendCmdByCmdName();
    Timer_StartTimerWithMaxResendCount(timer.TimerDict_maxResendCount, timer.TimerDict_maxSecondToWait);
    return false;
  }
  alreadyResentCmdCount_ = 0;
  return true;
}

void DUriredIzavorudez::handleWaitingForResultCmd() {
  if (alreadyResentCmdCount_ > 0) return;
  const std::string& name = temp_.currCmdName;
  // A send this controller did not start has no reply to wait for: waiting would end in a
  // time-out report for a command nobody asked for.
  if (name.empty()) return;
  const auto waitForDevice = [this](float seconds) {
    if (seconds > 0) Timer_StartTimerWithMaxResendCount(0, seconds);
    objDUriredIzavorudezState_ = RUzovedState_WaitingForDevice;
    queue([](DUriredIzavorudezDelegate& d) { d.onWaitingForDevice(); });
  };
  if (name == C::Generic22) return waitForDevice(3.0f);
  if (name == C::EncryptData22) return waitForDevice(15.0f);
  if (name == C::BatchExchangeAPDU) {
    Timer_StartTimerWithMaxResendCount(0, 3.0f);
    objDUriredIzavorudezState_ = RUzovedState_WaitingForDevice;
    if (temp_.currReceivedCmdName != C::BatchExchangeAPDU)
      queue([](DUriredIzavorudezDelegate& d) { d.onWaitingForDevice(); });
    return;
  }
  if (name == C::CPinSwipeModeFreq) {
    waitForDevice(17.5f);
    objDUriredIzavorudezState_ = RUzovedState_Recording;
    queue([](DUriredIzavorudezDelegate& d) { d.onWaitingForCardSwipe(); });
    return;
  }
  if (name == C::CPinPinEntryModeFreq) {
    Timer_StartTimerWithMaxResendCount(0, 30.5f);
    objDUriredIzavorudezState_ = RUzovedState_Recording;
    queue([](DUriredIzavorudezDelegate& d) { d.onWaitingForPinEntry(); });
    return;
  }
  if (name == C::SendPINKeyLocation) {
    isWaitingKeyPinAck_ = true;
    return;
  }
  if (name == C::SetKey) return waitForDevice(0.0f);  // no reply timer
  waitForDevice(2.0f);
}

void DUriredIzavorudez::restartAudioAfterTimeout() {
  GA_GenericAudioController& e = engine();
  e.forceResetIsStartedAudioPlayerAndRecorder();
  e.startGA_GenericAudioController();
}

void DUriredIzavorudez::handleTimeout() {
  if (temp_.isGettingProductInfo) {
    temp_.isGettingProductInfo = false;
    objDUriredIzavorudezState_ = RUzovedState_Idle;
    return;
  }
  restartAudioAfterTimeout();
  const std::string name = temp_.currCmdName;
  const bool acknowledged = temp_.currReceivedCmdName == C::Acknowledgement;
  const auto error = [this](int code, const char* message) {
    queue([code, message](DUriredIzavorudezDelegate& d) { d.onError(code, message); });
  };
  if (name == C::SendPINKeyLocation) {
    isWaitingKeyPinAck_ = false;
    return error(RUzovedError_General, "Testing - Timeout for PIN location ack");
  }
  stopRUzovedBySystem();
  if (name == C::GetFirmwareVersion)
    return error(RUzovedError_FailToGetFirmwareVersion, "ERROR_FAIL_TO_GET_FIRMWARE_VERSION");
  if (name == C::Generic22) return error(RUzovedError_General, "ERROR");
  if (name == C::GetBatteryVoltage)
    return error(RUzovedError_FailToGetBatteryVoltage, "ERROR_FAIL_TO_GET_BATTERY_VOLTAGE");
  if (name == C::GetKsn) return error(RUzovedError_FailToGetKsn, "ERROR_FAIL_TO_GET_KSN");
  if (name == C::SwipeWithWorkingKey || name == C::CPinSwipeWithWorkingKey ||
      name == C::CPinSwipeWithAmount) {
    if (acknowledged) return queue([](DUriredIzavorudezDelegate& d) { d.onTimeout(); });
    return error(RUzovedError_WorkingKeysReceiveFailed, "ERROR_WORKING_KEYS_RECEIVE_FAILED");
  }
  if (name == C::SwipeWithRandomNumber) {
    if (acknowledged) return queue([](DUriredIzavorudezDelegate& d) { d.onTimeout(); });
    return error(RUzovedError_FailToStartCardSwipe, "ERROR_FAIL_TO_START_CARD_SWIPE");
  }
  if (name == C::SetMasterKey1F)
    return error(RUzovedError_FailToSetMasterKey, "ERROR_FAIL_TO_SET_MASTER_KEY");
  if (name == C::EncryptExternalDataMKSK || name == C::EncryptDataWithWK || name == C::EncryptData22)
    return error(RUzovedError_FailToEncryptData, "ERROR_FAIL_TO_ENCRYPT_DATA");
  if (name == C::ExchangeAPDU || name == C::BatchExchangeAPDU)
    return error(RUzovedError_FailToReceiveApduResponse, "ERROR_FAIL_TO_RECEIVE_APDU_RESPONSE");
  if (name == C::SetMasterKey22)
    return queue([](DUriredIzavorudezDelegate& d) { d.onSetMasterKeyCompleted(false); });
  queue([](DUriredIzavorudezDelegate& d) { d.onTimeout(); });
}

// ---------------------------------------------------------------------------------------------
// Engine reports

void DUriredIzavorudez::onAudioStateChange(int audioState) {
  if (audioState == GA_AudioState_Sending) handleWaitingForResultCmd();
}

void DUriredIzavorudez::onEvent(int eventCode) {
  const auto error = [this](int code, const char* message) {
    queue([code, message](DUriredIzavorudezDelegate& d) { d.onError(code, message); });
  };
  switch (eventCode) {
    case GA_EngineEvent_NoDevice:
      ResetTimerAndResetTempData();
      stopAudio();
      queue([](DUriredIzavorudezDelegate& d) { d.onNoDeviceDetected(); });
      break;
    case GA_EngineEvent_SessionSetupFailed:
      ResetTimerAndResetTempData();
      stopAudio();
      error(RUzovedError_FailToStart, "ERROR_FAIL_TO_START: Initialization fail");
      break;
    case GA_EngineEvent_ActivationFailed:
      LOG_WARN(kTag, "RUzovedLog_FTS_1");
      ResetTimerAndResetTempData();
      stopAudio();
      error(RUzovedError_FailToStart, "ERROR_FAIL_TO_START: Err_FTS_1");
      break;
    case GA_EngineEvent_DeactivationFailed:
      LOG_WARN(kTag, "RUzovedLog_FTS_2");
      ResetTimerAndResetTempData();
      error(RUzovedError_General, "ERROR_FAIL_TO_START: Err_FTS_2");
      break;
    case GA_EngineEvent_Interrupted:
      LOG_WARN(kTag, "RUzovedLog_ITP_1");
      ResetTimerAndResetTempData();
      stopRUzovedBySystem();
      queue([](DUriredIzavorudezDelegate& d) { d.onInterrupted(); });
      break;
    case GA_EngineEvent_Released:
      ResetTimerAndResetTempData();
      error(RUzovedError_FailToStart, "ERROR_FAIL_TO_START: Err_FTS_3");
      break;
    case GA_EngineEvent_Stopped:
      if (isJustStoppedAudioBeforeEnterForeground_)
        isJustStoppedAudioBeforeEnterForeground_ = false;
      else
        ResetTimerAndResetTempData();
      break;
    case GA_EngineEvent_RouteProblem:
      LOG_WARN(kTag, "RUzovedLog_RPWR_1");
      break;
    case GA_EngineEvent_OtherAudioPlaying:
      ResetTimerAndResetTempData();
      stopAudio();
      error(RUzovedError_OtherAudioIsPlaying, "ERROR_OTHER_AUDIO_IS_PLAYING");
      break;
    case GA_EngineEvent_ChecksumError:
    case GA_EngineEvent_LengthError:
    case GA_EngineEvent_FormatError: {
      // Dropped while idle like any reply: after a stop or a time-out a late damaged reply gave the
      // caller a decode error for a command that had ended already.
      if (objDUriredIzavorudezState_ == RUzovedState_Idle) break;
      const bool ksn = temp_.currCmdName == C::GetKsn;
      if (eventCode != GA_EngineEvent_ChecksumError) LOG_WARN(kTag, "RUzovedLog_COM_1");
      ResetTimerAndResetTempData();
      if (eventCode == GA_EngineEvent_ChecksumError && ksn)
        error(RUzovedError_FailToGetKsn, "ERROR_FAIL_TO_GET_KSN: CRC");
      else
        queue([eventCode](DUriredIzavorudezDelegate& d) {
          d.onDecodeError(eventCode == GA_EngineEvent_ChecksumError ? RUzovedDecodeError_Checksum
                                                                    : RUzovedDecodeError_Malformed);
        });
      break;
    }
    default:
      break;
  }
}

// Reports already queued still arrive, before this one: a card read just decoded is not lost.
void DUriredIzavorudez::onDevicePlugged() {
  ResetTimerAndResetTempData();
  queue([](DUriredIzavorudezDelegate& d) { d.onDevicePlugged(); });
}

void DUriredIzavorudez::onDeviceUnplugged() {
  ResetTimerAndResetTempData();
  queue([](DUriredIzavorudezDelegate& d) { d.onDeviceUnplugged(); });
}

void DUriredIzavorudez::onDataReceived_data_cmdDataDict(uint8_t cmdId, const Bytes& data, const Value& dict) {
  if (delegate_ == nullptr || objDUriredIzavorudezState_ == RUzovedState_Idle) return;
  DecodeCommandData(cmdId, data, dict);
}

// ---------------------------------------------------------------------------------------------
// Reset and stop

void DUriredIzavorudez::ResetTimerAndResetTempData() {
  isWaitingKeyPinAck_ = false;
  cancelAllCallbackSelector();
  Timer_StopTimer();
  temp_.clearCmdTempData();
  temp_.isBlockingCommunication = false;
  objDUriredIzavorudezState_ = RUzovedState_Idle;
}

void DUriredIzavorudez::stopRUzovedBySystem() {
  temp_.isBlockingCommunication = false;
  ResetTimerAndResetTempData();
}

void DUriredIzavorudez::stopRUzoved() {
  const int noted = objDUriredIzavorudezState_;
  // The stopped command's queued reports are dropped: delivered after the stop, the next request
  // took them for its own outcome.
  beginNewReport();
  stopRUzovedBySystem();
  // Queued outside the epoch: the stop's onInterrupted is due even when a command starts at once.
  if (noted != RUzovedState_Idle) queueStopReport([](DUriredIzavorudezDelegate& d) { d.onInterrupted(); });
}

// ---------------------------------------------------------------------------------------------
// Block mode

bool DUriredIzavorudez::isBlockModeInProgress() {
  if (!temp_.isRunningBlockFunction) return false;
  if (objDUriredIzavorudezState_ != RUzovedState_Idle)
    queue([](DUriredIzavorudezDelegate& d) { d.onIllegalStateError(); });
  return true;
}

std::string DUriredIzavorudez::getBlockModeResultString(int selector) {
  if (isBlockModeInProgress()) return {};
  temp_.isBlockingCommunication = true;
  bool sent = false;
  switch (selector) {
    case 0:
      sent = getRUzovedKsn();
      break;
    case 1:
      sent = getFirmwareVersion();
      break;
    case 2:
      sent = getBatteryVoltage();
      break;
    default:
      break;
  }
  // Nothing was played (refused, no reader): nothing will answer, so nothing is waited for.
  if (!sent) {
    temp_.isBlockingCommunication = false;
    return {};
  }
  temp_.isRunningBlockFunction = true;
  while (temp_.isBlockingCommunication) RunLoop::current().runFor(platform::millis(200));
  std::string result;
  result.swap(temp_.blockMode_ResultString);
  temp_.isRunningBlockFunction = false;
  return result;
}

std::string DUriredIzavorudez::getRUzovedKsn_BlockMode() {
  return getBlockModeResultString(0);
}

std::string DUriredIzavorudez::getFirmwareVersion_BlockMode() {
  return getBlockModeResultString(1);
}

std::string DUriredIzavorudez::getBatteryVoltage_BlockMode() {
  return getBlockModeResultString(2);
}

}  // namespace lumo::rivar
