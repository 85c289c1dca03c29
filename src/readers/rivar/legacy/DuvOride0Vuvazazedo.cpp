// The old-firmware EMV reader's controller: life cycle, engine events, background stop, the send
// engine (delays, acknowledgements, repeats, time-outs). Commands, amount, replies and payloads
// are in the files beside this one.
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"

#include <algorithm>
#include <mutex>

#include "platform/core/Application.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Singletons.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo_Keys.h"
#include "readers/rivar/legacy/LegacyCommandTimer.h"
#include "readers/rivar/legacy/RovAdari0_FormatProtocol.h"

namespace lumo::rivar {

namespace G = GlobalEmvEnum;
using namespace RovAdari0Keys;

namespace {

std::unique_ptr<DuvOride0Vuvazazedo>& rovInstance() {
  static auto* controller = new std::unique_ptr<DuvOride0Vuvazazedo>();
  return *controller;
}

std::function<void(bool)>& resetHook() {
  static auto* hook = new std::function<void(bool)>();
  return *hook;
}

GA_GenericAudioController& engine() {
  return GA_GenericAudioController::sharedController();
}

// Identifiers whose presence in the command history makes a background stop an error.
bool isTriggerBackgroundTimeoutError(int64_t id) {
  switch (id) {
    case 0x2C:
    case 0x2D:
    case 0x3A:
    case 0x3B:
    case 0x78:
    case 0x79:
    case 0x86:
    case 0x87:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

DuvOride0Vuvazazedo& DuvOride0Vuvazazedo::sharedController() {
  // Callers on two threads must not create two controllers.
  static std::mutex creating;
  std::lock_guard<std::mutex> lock(creating);
  auto& controller = rovInstance();
  if (!controller) {
    controller.reset(new DuvOride0Vuvazazedo());
    platform::Singletons::registerReset("rivar.DuvOride0Vuvazazedo", [] { rovInstance().reset(); });
  }
  return *controller;
}

DuvOride0Vuvazazedo* DuvOride0Vuvazazedo::existingController() {
  return rovInstance().get();
}

void DuvOride0Vuvazazedo::setResetEmvDeviceControllerHook(std::function<void(bool)> hook) {
  resetHook() = std::move(hook);
}

void DuvOride0Vuvazazedo::resetEmvDeviceController(bool switchBack) {
  // Unset until an integrated controller exists (this layer may not make one): nothing to reset then.
  if (resetHook()) resetHook()(switchBack);
}

DuvOride0Vuvazazedo::DuvOride0Vuvazazedo() {
  cmdSetDict_ = RovAdari0_FormatProtocol::sharedInstance().GetCmdSetDict();
  initAllObject();
  objDuvOride0VuvazazedoState_ = RovAdari0State_AudioStopped;
}

DuvOride0Vuvazazedo::~DuvOride0Vuvazazedo() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  GA_GenericAudioController* e = GA_GenericAudioController::existingController();
  // The engine must not keep calling a controller that no longer exists.
  if (e && e->delegate() == this) e->setDelegate(nullptr);
  // Disposal releases the audio resources when that has not happened (an engine already gone has
  // nothing left to release).
  if (!isReleasedAudioResource_ && e) releaseAudioResource();
}

void DuvOride0Vuvazazedo::initAllObject() {
  detectDeviceChange_ = true;
  isReleasedAudioResource_ = false;
  auto& center = platform::NotificationCenter::defaultCenter();
  // Observed once however often the objects are created again: every release and re-creation
  // would otherwise add one more observer, and each would handle the notification.
  center.removeObserver(this);
  center.addObserver(this, platform::kWillResignActiveNotification,
                     [resign = work_.guarded([this] { willResignActive(); })](const platform::Notification&) {
                       resign();
                     });
  center.addObserver(this, platform::kWillEnterForegroundNotification,
                     [enter = work_.guarded([this] { willEnterForeground(); })](const platform::Notification&) {
                       enter();
                     });
  updateAudioSetting();
}

void DuvOride0Vuvazazedo::updateControllerDelegateSetting() {
  if (!delegate_) return;
  GA_GenericAudioController& e = engine();
  e.setDelegate(this);
  e.setClientCode(4);
  e.setCmdSetDictForValidation(cmdSetDict_);
}

void DuvOride0Vuvazazedo::updateAudioSetting() {
  if (!delegate_) return;
  GA_GenericAudioController& e = engine();
  e.setDelegate(this);
  e.setDetectDeviceChange(true);
  e.setClientCode(4);
  e.setCmdSetDictForValidation(cmdSetDict_);
}

void DuvOride0Vuvazazedo::setDelegate(DuvOride0VuvazazedoDelegate* delegate) {
  delegate_ = delegate;
  if (!delegate) {
    // Only while the engine is ours: a controller that took the engine back keeps its events.
    if (GA_GenericAudioController* e = GA_GenericAudioController::existingController())
      if (e->delegate() == this) e->setDelegate(nullptr);
    return;
  }
  if (engine().isReleasedAudioResource()) initAllObject();
  updateAudioSetting();
}

bool DuvOride0Vuvazazedo::startAudio() {
  if (isReleasedAudioResource_) initAllObject();
  if (startGA_GenericAudioController()) {
    if (objDuvOride0VuvazazedoState_ != RovAdari0State_WaitingForResponse)
      objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    return true;
  }
  objDuvOride0VuvazazedoState_ = RovAdari0State_AudioStopped;
  return false;
}

void DuvOride0Vuvazazedo::stopAudio() {
  objDuvOride0VuvazazedoState_ = RovAdari0State_AudioStopped;
  stopGA_GenericAudioController();
}

bool DuvOride0Vuvazazedo::startGA_GenericAudioController() {
  return engine().startGA_GenericAudioController();
}

void DuvOride0Vuvazazedo::stopGA_GenericAudioController() {
  engine().stopGA_GenericAudioController();
}

void DuvOride0Vuvazazedo::releaseAudioResource() {
  if (isReleasedAudioResource_) return;
  isReleasedAudioResource_ = true;
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  work_.cancelAll();
  stopGA_GenericAudioController();
  objDuvOride0VuvazazedoState_ = RovAdari0State_AudioStopped;
}

void DuvOride0Vuvazazedo::releaseDuvOride0Vuvazazedo() {
  stopAudio();
  releaseAudioResource();
}

void DuvOride0Vuvazazedo::resetDuvOride0Vuvazazedo() {
  // The verify-ID request is cancelled with the other delayed reports: on the one main loop the
  // reset's cancel of every delayed action of the controller reaches it anyway.
  cancelDelayedReports();
  ResetTimerAndResetTempData();
  objCmdTempData().clearPresetAmountData();
  resetEmvDeviceController(true);
}

std::string DuvOride0Vuvazazedo::getControllerStateString(int state) {
  switch (state) {
    case RovAdari0State_AudioStopped:
      return "AudioStopped";
    case RovAdari0State_Idle:
      return "Idle";
    case RovAdari0State_WaitingForResponse:
      return "WaitingForResponse";
    default:
      return "Uncatched State";
  }
}

bool DuvOride0Vuvazazedo::isDevicePresent() {
  return engine().isDevicePresent();
}

bool DuvOride0Vuvazazedo::isAllowMicrophoneUsage() {
  return engine().isAllowMicrophoneUsage();
}

std::string DuvOride0Vuvazazedo::getApiBuildNumber() const {
  GA_GenericAudioController& e = engine();
  return e.getAudioEngineVersion() + "." + e.getAudioDecoderVersion() + "." +
         GA_GenericAudioController::getGA_GenericAudioControllerVersion() + "." + "1115" + ".T1";
}

std::optional<int> DuvOride0Vuvazazedo::getCmdIdByCmdName(const std::string& name) const {
  const Value* id = cmdSetDict_.find(name);
  if (!id) return std::nullopt;
  return static_cast<int>(id->asInt());
}

std::string DuvOride0Vuvazazedo::getCmdNameByCmdID(int id) const {
  for (const auto& [name, value] : cmdSetDict_.asDict())
    if (value.asInt() == id) return name;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Reports and delayed work

void DuvOride0Vuvazazedo::report(std::function<void(DuvOride0VuvazazedoDelegate&)> call) {
  work_.post([this, call = std::move(call)] {
    if (delegate_) call(*delegate_);
  });
}

void DuvOride0Vuvazazedo::reportError(int type, const std::string& message) {
  report([type, message](DuvOride0VuvazazedoDelegate& d) { d.onRovAdari0Error(type, message); });
}

void DuvOride0Vuvazazedo::inputError(int type, const std::string& message) {
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  reportError(type, message);
}

void DuvOride0Vuvazazedo::schedule(const std::string& key, double secs, std::function<void()> task) {
  work_.schedule(key, secs, std::move(task));
}

void DuvOride0Vuvazazedo::cancelScheduled(const std::string& key) {
  work_.cancel(key);
}

double DuvOride0Vuvazazedo::getDelayByReceivedFrequency(double receivedFrequency, int delayCode) {
  static constexpr double kAt7350[] = {0.0, 0.12, 0.12, 0.0, 0.0, 0.03, 0.15, 0.1, 0.0};
  static constexpr double kOther[] = {0.03, 0.12, 0.12, 0.18, 0.25, 0.03, 0.18, 0.2};
  const int index = delayCode - 1000;
  if (static_cast<int>(receivedFrequency) == 7350) return index >= 0 && index < 9 ? kAt7350[index] : 0.0;
  return index >= 0 && index < 8 ? kOther[index] : 0.0;
}

double DuvOride0Vuvazazedo::delayFor(int delayCode) const {
  return getDelayByReceivedFrequency(engine().receivedFrequency(), delayCode);
}

// ---------------------------------------------------------------------------------------------
// Background stop

void DuvOride0Vuvazazedo::willResignActive() {
  if (!delegate_) return;
  performSelector_stopAudioAfterPressedHome(engine().commandHistory().empty() ? 0.1 : 10.0);
}

void DuvOride0Vuvazazedo::willEnterForeground() {
  cancelScheduled(kKeyBackgroundStop);
}

void DuvOride0Vuvazazedo::performSelector_stopAudioAfterPressedHome(double secs) {
  cancelScheduled(kKeyBackgroundStop);
  if (secs >= 0) schedule(kKeyBackgroundStop, secs, [this] { stopAudioAfterPressedHome(); });
}

void DuvOride0Vuvazazedo::stopAudioAfterPressedHome() {
  if (platform::Application::state() != platform::ApplicationState::Background || !delegate_) return;
  const Value history = engine().commandHistory();
  resetDuvOride0Vuvazazedo();
  stopAudio();
  engine().clearCommandHistory();
  const Value::Array empty;
  const Value::Array& entries = history.isArray() ? history.asArray() : empty;
  const bool inCardRead = std::any_of(entries.begin(), entries.end(), [](const Value& entry) {
    return isTriggerBackgroundTimeoutError(entry.getInt("cCmdID", -1));
  });
  if (inCardRead) reportError(G::ErrorType_AudioBackgroundTimeout, "GlobalEmvEnum_ErrorType_AudioBackgroundTimeout");
}

void DuvOride0Vuvazazedo::stopAudioAfterPressedHome_WithoutBackgroundError() {
  if (platform::Application::state() != platform::ApplicationState::Background) return;
  resetDuvOride0Vuvazazedo();
  stopAudio();
}

void DuvOride0Vuvazazedo::backgroundStopIn1s() {
  // A pending stop is kept and this one added: the reader stops 1.0 s after the first final
  // report, not after the last.
  schedule(kKeyQuietStop, 1.0, [this] { stopAudioAfterPressedHome_WithoutBackgroundError(); });
}

// ---------------------------------------------------------------------------------------------
// Engine events

void DuvOride0Vuvazazedo::onEvent(int eventCode) {
  const bool background = platform::Application::state() == platform::ApplicationState::Background;
  switch (eventCode) {
    case GA_EngineEvent_NoDevice:
      ResetTimerAndResetTempData();
      report([](DuvOride0VuvazazedoDelegate& d) { d.onRovAdari0NoDeviceDetected(); });
      break;
    case GA_EngineEvent_SessionSetupFailed:
      ResetTimerAndResetTempData();
      stopAudio();
      reportError(G::ErrorType_AudioFailToStart, "GlobalEmvEnum_ErrorType_AudioFailToStart: Initialization fail");
      break;
    case GA_EngineEvent_ActivationFailed:
      if (background) break;
      ResetTimerAndResetTempData();
      stopAudio();
      reportError(G::ErrorType_AudioFailToStart, "GlobalEmvEnum_ErrorType_AudioFailToStart: Err_FTS_1");
      break;
    case GA_EngineEvent_DeactivationFailed:
      if (background) break;
      ResetTimerAndResetTempData();
      reportError(G::ErrorType_Unknown, "ERROR: Failed to stop audio session.");
      break;
    case GA_EngineEvent_Interrupted:
      ResetTimerAndResetTempData();
      report([](DuvOride0VuvazazedoDelegate& d) { d.onRovAdari0Interrupted(); });
      break;
    case GA_EngineEvent_Released:
      ResetTimerAndResetTempData();
      reportError(G::ErrorType_AudioNotYetStarted, "GlobalEmvEnum_ErrorType_AudioNotYetStarted: Err_FTS_3");
      break;
    case GA_EngineEvent_Stopped: {
      // Reported from inside stopAudio: the controller stays stopped (state 1 would claim an audio
      // link that stopAudio has just stopped).
      const int before = objDuvOride0VuvazazedoState_;
      ResetTimerAndResetTempData();
      if (before == RovAdari0State_AudioStopped) objDuvOride0VuvazazedoState_ = RovAdari0State_AudioStopped;
      break;
    }
    case GA_EngineEvent_OtherAudioPlaying:
      ResetTimerAndResetTempData();
      stopAudio();
      reportError(G::ErrorType_AudioFailToStart_OtherAudioIsPlaying,
                  "GlobalEmvEnum_ErrorType_AudioFailToStart_OtherAudioIsPlaying");
      break;
    default:
      // 9 (route), 12-14 (a reply that failed its check: the repeat engine takes care of it).
      break;
  }
}

void DuvOride0Vuvazazedo::onAudioStateChange(int audioState) {
  if (audioState == GA_AudioState_Sending) handleWaitingForResultCmd();
}

void DuvOride0Vuvazazedo::onDataReceived_data_cResendByte(uint8_t cmdId, const Bytes& data, uint8_t resend) {
  // Arrives on the engine's validation thread: the working record is the main loop's.
  work_.post([this, cmdId, data, resend] {
    if (!delegate_) return;
    RovAdari0_CmdTempData& t = objCmdTempData();
    t.currReceivedCmdID = cmdId;
    t.currReceivedResendByte = resend;
    RovAdari0DecodeCommandData(data);
  });
}

void DuvOride0Vuvazazedo::onDevicePlugged() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (t.unifiedDeviceInfoDict.getString("productName") == "ZedAveri") t.clearunifiedDeviceInfoDict();
  ResetTimerAndResetTempData();
  t.clearPresetAmountData();
  engine().clearCommandHistory();
  if (detectDeviceChange_) report([](DuvOride0VuvazazedoDelegate& d) { d.onRovAdari0DevicePlugged(); });
}

void DuvOride0Vuvazazedo::onDeviceUnplugged() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (t.unifiedDeviceInfoDict.getString("productName") == "ZedAveri") t.clearunifiedDeviceInfoDict();
  ResetTimerAndResetTempData();
  t.clearPresetAmountData();
  engine().clearCommandHistory();
  if (detectDeviceChange_) report([](DuvOride0VuvazazedoDelegate& d) { d.onRovAdari0DeviceUnplugged(); });
}

// ---------------------------------------------------------------------------------------------
// Send engine

bool DuvOride0Vuvazazedo::isPassedCheckingBeforeSendCommand(const std::string& cmdName) {
  GA_GenericAudioController& e = engine();
  if (e.isReleasedAudioResource()) {
    reportError(G::ErrorType_AudioNotYetStarted, "GlobalEmvEnum_ErrorType_AudioNotYetStarted 1");
    return false;
  }
  if (!e.isAllowMicrophoneUsage()) {
    reportError(G::ErrorType_AudioRecordingPermissionDenied, "GlobalEmvEnum_ErrorType_AudioRecordingPermissionDenied");
    return false;
  }
  if (!getCmdIdByCmdName(cmdName)) {
    objCmdTempData().currCmdName.clear();
    reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError: Err_URCID_1");
    return false;
  }
  // A new command replaces the one in flight, a send of it still pending included: left pending,
  // that send would play the new command a second time (it reads the command when it fires).
  stopTimerInAllThread();
  updateAudioSetting();
  return true;
}

bool DuvOride0Vuvazazedo::prepareAndSend(const std::string& name, Bytes data) {
  const auto id = getCmdIdByCmdName(name);
  RovAdari0_CmdTempData& t = objCmdTempData();
  t.currCmdName = name;
  // A name that is not a key leaves identifier 0, which the send step never transmits.
  t.currCmdID = id.value_or(0);
  t.currCmdData = std::move(data);
  GenerateCommandUsingTempDataWithIsResendStatus(false);
  return id.has_value();
}

void DuvOride0Vuvazazedo::GenerateCommandUsingTempDataWithIsResendStatus(bool isResend) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  t.isJustSendAck = false;
  if (isResend)
    GenerateCommandUsingTempDataWithDelay_isResend_NewThread();
  else
    GenerateCommandUsingTempDataWithDelay_NewThread();
}

void DuvOride0Vuvazazedo::GenerateCommandUsingTempDataWithDelay_isResend_NewThread() {
  // A repeat still pending is replaced: both would read the same command and play it twice.
  cancelScheduled(kKeyResend);
  schedule(kKeyResend, delayFor(1002), [this] { GenerateCommandUsingTempDataWithDelay_isResend(); });
}

void DuvOride0Vuvazazedo::GenerateCommandUsingTempDataWithDelay_NewThread() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  GA_GenericAudioController& e = engine();
  const bool at7350 = static_cast<int>(e.receivedFrequency()) == 7350;
  int hz = at7350 && !t.isDeviceRequireLowOutputFreq ? 11025 : 3000;
  const bool fast = t.currCmdName == "kCmdSet_NfcDataExchange_Fast_0x3E";
  if (fast || t.currCmdName == "kCmdSet_ReadFelicaCardData_0x3C") hz = 11025;
  e.setOutputFrequency(hz);
  const int code = fast && !t.isGeneratingAck ? 1008 : 1001;
  // A first send still pending is replaced: it reads the command when it fires, so both would
  // play the newer command and the reader would get it twice.
  cancelScheduled(kKeyFirstSend);
  schedule(kKeyFirstSend, delayFor(code), [this] { GenerateCommandUsingTempDataWithDelay(); });
}

void DuvOride0Vuvazazedo::GenerateCommandUsingTempDataWithDelay() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (t.currCmdID == 0) return;
  performSelector_stopAudioAfterPressedHome(10.0);
  printDebugMessage("RovAdari0 Sent >>>");
  engine().GenerateCommand_isResend_dataOut_commandFormat(static_cast<uint8_t>(t.currCmdID), false, t.currCmdData,
                                                          0);
}

void DuvOride0Vuvazazedo::GenerateCommandUsingTempDataWithDelay_isResend() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (t.currCmdID == 0) return;
  t.isDeviceRequireLowOutputFreq = true;
  GA_GenericAudioController& e = engine();
  e.setOutputFrequency(3000);
  e.GenerateCommand_isResend_dataOut_commandFormat(static_cast<uint8_t>(t.currCmdID), true, t.currCmdData, 0);
}

void DuvOride0Vuvazazedo::handleWaitingForResultCmd() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (t.isJustSendAck) {
    t.isJustSendAck = false;
    return;
  }
  if (t.resentCmdCount > 0) return;
  const double playing = engine().getSignalPlayingTime();
  const std::string& name = t.currCmdName;
  double wait = playing + 0.9;
  int repeats = 6;
  if (name == "kCmdSet_CheckCardStatus_0x7A" || name == "kCmdSet_GetDeviceInfo_0x08" ||
      name == "kCmdSet_StartEMV_0x86") {
    wait = playing + 0.5;
    repeats = t.isGettingProductInfo ? 2 : 6;
  } else if (name == "kCmdSet_StartEmvWithOtherData_0x87") {
    wait = playing + 0.4;
  } else if (name == "kCmdSet_getEmvCardData_0x2C") {
    wait = 0.8;
  } else if (name == "kCmdSet_getKsn_0x2A") {
    wait = playing + 0.4;
    repeats = 2;
  } else if (name == "kCmdSet_encryptData_0x42") {
    wait = playing + 1.6;
  } else if (name == "kCmdSet_NfcDataExchange_Fast_0x3E") {
    wait = 2.0;
    repeats = 2;
  }
  Timer_StartTimerWithMaxResendCount(repeats, static_cast<float>(wait));
  objDuvOride0VuvazazedoState_ = RovAdari0State_WaitingForResponse;
}

void DuvOride0Vuvazazedo::Timer_StartTimerWithMaxResendCount(int maxResendCount, float maxSecondToWait) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  t.timerInfoDict = RovAdari0_Timer{platform::Clock::now(), maxResendCount, maxSecondToWait};
  // What a stop on the timer's own strand reaches: the pending check and the repeat count.
  t.resentCmdCount = 0;
  cancelScheduled(kKeyTimerCheck);
  schedule(kKeyTimerCheck, maxSecondToWait, [this] { Timer_CheckAndNotifyTimeout(); });
}

bool DuvOride0Vuvazazedo::Timer_isTimeout() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  const RovAdari0_Timer timer = t.timerInfoDict;
  const LegacyTimerCheck check =
      checkLegacyTimer(t.timerInfoDict, t.resentCmdCount, [this] { restartAudioAfterTimeout(); });
  switch (check.step) {
    case LegacyTimerCheck::Unarmed:
      return false;
    case LegacyTimerCheck::NotYet:
      // A check that comes before the wait is over answers NO and looks again when it is over.
      // Answering NO alone would leave the command with no check at all: no repeat, no time-out,
      // the controller waiting for ever. The delayed call and the timer's start time are taken
      // at different moments (the start time on the sending thread, the call on the timer
      // thread), so a check can come early; a wait that has just run out counts as over.
      cancelScheduled(kKeyTimerCheck);
      schedule(kKeyTimerCheck, platform::toSeconds(check.remaining), [this] { Timer_CheckAndNotifyTimeout(); });
      return false;
    case LegacyTimerCheck::GiveUp:  // the audio path restarted, then the timer emptied
      return true;
    case LegacyTimerCheck::Resend:
      break;
  }
  if (t.resentCmdCount == timer.TimerDict_maxResendCount - 2) restartAudioAfterTimeout();
  GenerateCommandUsingTempDataWithIsResendStatus(true);
  schedule(kKeyTimerCheck, static_cast<double>(timer.TimerDict_maxSecondToWait),
           [this] { Timer_CheckAndNotifyTimeout(); });
  return false;
}

void DuvOride0Vuvazazedo::Timer_CheckAndNotifyTimeout() {
  if (!Timer_isTimeout()) return;
  stopTimerInAllThread();
  handleTimeout();
}

void DuvOride0Vuvazazedo::Timer_StopTimer() {
  objCmdTempData().resentCmdCount = 0;
  cancelScheduled(kKeyTimerCheck);
  cancelScheduled(kKeyFirstSend);
  cancelScheduled(kKeyResend);
  cancelScheduled(kKeyOnlineAgain);
}

void DuvOride0Vuvazazedo::stopTimerInAllThread() {
  // One stop is all threads: the send, timer and main threads are the one main loop here.
  Timer_StopTimer();
}

void DuvOride0Vuvazazedo::restartAudioAfterTimeout() {
  ++audioRestarts_;
  engine().forceResetIsStartedAudioPlayerAndRecorder();
  // Run in place, so waited for: the timer thread is the one main loop here.
  startGA_GenericAudioController();
}

void DuvOride0Vuvazazedo::handleTimeout() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (t.isGettingProductInfo) {
    t.isGettingProductInfo = false;
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
    report([](DuvOride0VuvazazedoDelegate& d) { d.onRovAdari0DeviceHere(false); });
    return;
  }
  const std::string name = t.currCmdName;
  ResetTimerAndResetTempData();
  // A time-out ends a batch exchange: a late answer must not send the next entry to the card.
  if (name == "kCmdSet_ExchangeApdu_0x76") t.clearBatchDataTempValue();
  if (name == "kCmdSet_CancelCheckCard_0x7E") {
    t.clearPresetAmountData();
    report([](DuvOride0VuvazazedoDelegate& d) { d.onRovAdari0ReturnCancelCheckCardResult(false); });
    return;
  }
  reportError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond");
}

void DuvOride0Vuvazazedo::performSelector_onWaitingForCard() {
  Timer_StartTimerWithMaxResendCount(0, static_cast<float>(objCmdTempData().tempCheckCardTimeout + 10));
  report([](DuvOride0VuvazazedoDelegate& d) { d.onRovAdari0WaitingForCard(); });
}

void DuvOride0Vuvazazedo::GenerateAckWithDelay_NewThread() {
  // The acknowledgement belongs to the message just decoded: its data is taken now, not when it
  // is played (a message decoded within the delay would otherwise have its identifier sent twice).
  const Bytes ack = objCmdTempData().tempAckData;
  work_.scheduleAck(delayFor(1000), [this, ack] { GenerateAckWithDelay(ack); });
}

void DuvOride0Vuvazazedo::GenerateAckWithDelay(const Bytes& ack) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  t.isJustSendAck = true;
  engine().GenerateCommand_isResend_dataOut(0xF1, false, ack);
  t.isGeneratingAck = true;
  cancelScheduled(kKeyCompleteAck);
  schedule(kKeyCompleteAck, delayFor(1001), [this] { completeGeneratingAck(); });
}

void DuvOride0Vuvazazedo::completeGeneratingAck() {
  objCmdTempData().isGeneratingAck = false;
}

void DuvOride0Vuvazazedo::cancelAllCallbackSelector() {
  // Everything of the controller's own except the background stop: one loop carries the send,
  // timer and main threads here, and the resets of the reply decoding and of a time-out, which
  // ran off the main thread, never reached the main thread's background stop.
  for (const char* key : {kKeyFirstSend, kKeyResend, kKeyTimerCheck, kKeyOnlineAgain, kKeyCompleteAck,
                          kKeyWaitingForCard, kKeyAmountError})
    cancelScheduled(key);
  cancelDelayedReports();
}

void DuvOride0Vuvazazedo::ResetTimerAndResetTempData() {
  cancelAllCallbackSelector();
  ResetTimerAndResetTempData_WithoutCancelPerformSelector();
  objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
}

void DuvOride0Vuvazazedo::ResetTimerAndResetTempData_WithoutCancelPerformSelector() {
  stopTimerInAllThread();
  RovAdari0_CmdTempData& t = objCmdTempData();
  t.clearCmdTempData();
  // An engine not made yet has no history to clear; making one here would set up its audio.
  if (GA_GenericAudioController* e = GA_GenericAudioController::existingController()) e->clearCommandHistory();
  if (objDuvOride0VuvazazedoState_ != RovAdari0State_AudioStopped)
    objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
}

bool DuvOride0Vuvazazedo::isCmdSeparatedIntoPieces(const std::string& name) {
  static const char* const kPieces[] = {
      "kCmdSet_RequestAdvice_0x1B",
      "kCmdSet_ReversalData_0x19",
      "kCmdSet_BatchDataCapture_0x15",
      "kCmdSet_TransactionLog_0x17",
      "kCmdSet_onRequestOnlineProcess_0x0F",
      "kCmdSet_onRequestAuthorisation_0x95",
      "kCmdSet_onRequestFinancialTransaction_0x97",
      "kCmdSet_onReturnFinancialConfirmationMessage_0x93",
      "kCmdSet_onReturnFailureMessage_0x4D",
      "kCmdSet_SelectApplicationList_0x07",
      "kCmdSet_getEmvCardData_0x2D",
      "kCmdSet_APDU_Receive_0x79",
  };
  return std::any_of(std::begin(kPieces), std::end(kPieces), [&](const char* n) { return name == n; });
}

bool DuvOride0Vuvazazedo::isReceivedDuplicatedCmd(const std::string& name) const {
  if (name == "kCmdSet_DisplayMessage_0x21" || isCmdSeparatedIntoPieces(name)) return false;
  const auto id = getCmdIdByCmdName(name);
  // The empty name of an identifier outside the table has no identifier a history entry holds.
  if (!id) return false;
  // Besides the four-entry rule, a copy sent right after the phone's acknowledgement is a repeat
  // too (fault mended: decoded again it reported a second PIN or transaction result for one card).
  return isLegacyRepeatInHistory(engine().commandHistory(), *id);
}

bool DuvOride0Vuvazazedo::isAlreadyStartEMV() const {
  return isLegacyAcknowledgedInHistory(engine().commandHistory(), {0x86, 0x87});
}

bool DuvOride0Vuvazazedo::isWaitingResultCmdAndReceivedAck() const {
  const RovAdari0_CmdTempData& t = RovAdari0_CmdTempData::sharedInstance();
  if (!t.isReceivedAck) return false;
  static const char* const kWaiting[] = {
      "kCmdSet_CheckCardStatus_0x7A",   "kCmdSet_GetDeviceInfo_0x08",        "kCmdSet_PowerOnNfc_0x36",
      "kCmdSet_NfcDataExchange_0x3A",   "kCmdSet_PowerOffNfc_0x38",          "kCmdSet_ReadFelicaCardData_0x3C",
      "kCmdSet_UpdateTerminalSetting_0x46", "kCmdSet_ReadTerminalSetting_0x48", "kCmdSet_ExchangeApdu_0x76",
  };
  return std::any_of(std::begin(kWaiting), std::end(kWaiting), [&](const char* n) { return t.currCmdName == n; });
}

}  // namespace lumo::rivar
