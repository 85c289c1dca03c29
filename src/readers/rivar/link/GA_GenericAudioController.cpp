#include "readers/rivar/link/GA_GenericAudioController.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_CommandFormatBuilder.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"
#include "readers/rivar/link/GA_ValidateSignalResult.h"
#include "readers/rivar/modem/AE1_AudioController.h"
#include "readers/rivar/modem/AE1_AudioPlayerAndRecorder.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "readers/rivar/modem/AE1_SignalEventSink.h"

namespace lumo::rivar {

using platform::RunLoop;
using platform::Value;

namespace {

// The holder is never destroyed: the engine lives until the process ends (tests drop it through
// the singleton reset), so controllers torn down at exit never reach a destroyed engine.
std::unique_ptr<GA_GenericAudioController>& instance() {
  static auto* engine = new std::unique_ptr<GA_GenericAudioController>();
  return *engine;
}

std::string formatHz(double hz) {
  // Sized to the value: a large frequency runs to hundreds of digits.
  return fmt::format("{:.0f}", hz);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and release

GA_GenericAudioController& GA_GenericAudioController::sharedController() {
  auto& engine = instance();
  if (!engine) {
    engine.reset(new GA_GenericAudioController());
    platform::Singletons::registerReset("rivar.GA_GenericAudioController", [] { instance().reset(); });
  }
  return *engine;
}

GA_GenericAudioController* GA_GenericAudioController::existingController() {
  return instance().get();
}

GA_GenericAudioController::GA_GenericAudioController(bool withAudioSide)
    : withAudioSide_(withAudioSide),
      cmdValidateThread_(std::make_unique<platform::RunLoopThread>("GA.validation")) {
  initAllObject();
}

GA_GenericAudioController::~GA_GenericAudioController() {
  delegate_ = nullptr;  // nothing is reported while the engine goes away
  bt2ScanDelegate_.store(nullptr);
  bt4ScanDelegate_.store(nullptr);
  // The Bluetooth LE transport outlives the engine: left as its delegate it would call a freed object.
  if (auto* bt4 = GA_GenericBTv4Controller::existingInstance(); bt4) bt4->setDelegate(nullptr);
  releaseAudioResource();
  alive_.reset();
  cmdValidateThread_.reset();  // lets no chunk reach the engine any more
}

void GA_GenericAudioController::performOnValidationThread(std::function<void()> task) {
  // No thread once the engine is being destroyed: work posted then would reach a freed engine.
  if (cmdValidateThread_) cmdValidateThread_->loop().post(std::move(task));
}

void GA_GenericAudioController::forceExitThread() {
  LOG_INFO(kGALogTag, "GA forceExitThread");
  if (cmdValidateThread_) cmdValidateThread_->stopAfterPending();
}

bool GA_GenericAudioController::isValidationThread() const {
  return cmdValidateThread_ && cmdValidateThread_->isCurrent();
}

void GA_GenericAudioController::onMainLoop(std::function<void(GA_GenericAudioController&)> fn) {
  std::weak_ptr<int> alive = alive_;
  platform::postToMain([this, alive, fn = std::move(fn)] {
    // The engine may have been destroyed (the singleton reset) before this runs: a freed object.
    if (alive.lock()) fn(*this);
  });
}

void GA_GenericAudioController::initAllObject() {
  isReleasedAudioResource_ = false;
  isEnableCommandHistory_ = false;
  detectDeviceChange_ = false;
  isStartedAudioPlayerAndRecorder_ = false;
  objClientCode_ = 2;
  TriggerCallback_AudioStateChange(GA_AudioState_Stopped);
  initAndSetupChildController();
}

void GA_GenericAudioController::initAndSetupChildController() {
  // The Bluetooth-only engine, set up from this constructor where its own override is not reached
  // yet: no audio objects, whose release would deactivate the shared audio session under the
  // audio engine.
  if (!withAudioSide_) return setUpLinkObjectsOnly();
  // The observers of the objects about to be replaced go first: left, they would call freed objects
  // and the new ones would never be observed (registration happens once).
  removeObserverForKvoAndNotifCenter();
  releaseChildObjects();
  builder_ = std::make_unique<GA_CommandFormatBuilder>();
  validator_ = std::make_unique<GA_ValidateSignalResult>();
  clearCommandHistory();
  receivedAudioData_.clear();
  audioController_ = std::make_unique<AE1_AudioController>();
  player_ = std::make_unique<AE1_AudioPlayerAndRecorder>();
  generator_ = std::make_unique<AE1_CommandGenerator>();
  player_->SetCommandGenerator(generator_.get());
  audioController_->setupAudioSession();
  audioController_->setupAudioVolume(builder_->audioVolume());
  addObserverForKvoAndNotifCenter();
}

void GA_GenericAudioController::setUpLinkObjectsOnly() {
  removeObserverForKvoAndNotifCenter();
  releaseChildObjects();
  builder_ = std::make_unique<GA_CommandFormatBuilder>();
  validator_ = std::make_unique<GA_ValidateSignalResult>();
  clearCommandHistory();
  addObserverForKvoAndNotifCenter();
}

void GA_GenericAudioController::stopLinkOnly() {
  clearChildControllerTempData();
  isStartedAudioPlayerAndRecorder_ = false;
  TriggerCallback_AudioStateChange(GA_AudioState_Stopped);
}

void GA_GenericAudioController::releaseChildObjects() {
  // The player goes first: it stops the render thread that reads the generator.
  player_.reset();
  generator_.reset();
  audioController_.reset();
  builder_.reset();
  validator_.reset();
  {
    std::lock_guard g(historyMutex_);
    commandHistory_ = Value();
  }
  receivedAudioData_.clear();
  clearBluetoothBuffers();
}

void GA_GenericAudioController::addObserverForKvoAndNotifCenter() {
  // Registered twice, every signal and every validation result would be handled twice.
  if (observersAdded_) return;
  observersAdded_ = true;
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<int> alive = alive_;
  center.addObserver(this, kAE1SignalStartNotification,
                     [this](const platform::Notification&) { decoderStateChangeHandler_SignalStart(); });
  center.addObserver(this, kAE1SignalEndNotification,
                     [this](const platform::Notification&) { decoderStateChangeHandler_SignalEnd(); });
  if (audioController_) {
    audioObserverToken_ = audioController_->addObserver([this, alive](const std::string& keyPath, int code) {
      if (keyPath != kKvoKeyPath_AudioSessionAndRouteChange_AE) return;
      // An audio event raised off the main thread (the session's device side) is handled on the
      // main loop: the engine's stop and its reports would otherwise race the main thread's sends.
      if (RunLoop::isMainThread()) {
        KvoResultHandler_AudioController(code);
        return;
      }
      platform::postToMain([this, alive, code] {
        if (alive.lock()) KvoResultHandler_AudioController(code);
      });
    });
  }
  if (validator_)
    validator_->setObserver([this](int state) { KvoResultHandler_ValidateSignalResult(state); });
}

void GA_GenericAudioController::removeObserverForKvoAndNotifCenter() {
  // Nothing registered (a second release, or the first set-up): there is no token to hand back.
  if (!observersAdded_) return;
  observersAdded_ = false;
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (audioController_) audioController_->removeObserver(audioObserverToken_);
  if (validator_) validator_->setObserver(nullptr);
}

void GA_GenericAudioController::setDelegate(GA_GenericAudioControllerDelegate* delegate) {
  delegate_ = delegate;
  if (delegate && isReleasedAudioResource_) initAllObject();
}

void GA_GenericAudioController::releaseAudioResource() {
  stopPowerSignal();
  stopPlayerAndRecorderAndReset();
  if (isReleasedAudioResource_) return;
  isReleasedAudioResource_ = true;
  cancelAllCallbackSelector();
  removeObserverForKvoAndNotifCenter();
  if (audioController_) {
    audioController_->removePropertyListener();
    audioController_->deactivateAudioSession();
  }
  releaseChildObjects();
}

void GA_GenericAudioController::releaseSharedController() {
  if (isReleasedAudioResource_) return;
  releaseAudioResource();
  // Not made only to be released: making it brings up the Bluetooth LE discovery and its central.
  if (auto* bt4 = GA_GenericBTv4Controller::existingInstance()) bt4->setDelegate(nullptr);
  GA_GenericBTv4Controller::releaseSharedController();
  GA_GenericBTv2Controller::sharedInstance().setDelegate(nullptr);
  GA_GenericBTv2Controller::releaseSharedController();
}

// ---------------------------------------------------------------------------------------------
// Configuration

void GA_GenericAudioController::setClientCode(int clientCode) {
  setClientCode_optionDict(clientCode, Value());
}

void GA_GenericAudioController::setClientCode_optionDict(int clientCode, const Value& options) {
  // A reply half-read in one code's framing means nothing in another's: left in the buffer, it
  // would cut the first reply of the new code short (a late answer of the reader's last command,
  // read while the integrated controller set the link up again for a new read, failed that read).
  if (objClientCode_.exchange(clientCode) != clientCode) clearBluetoothBuffers();
  if (builder_) {
    builder_->setClientCode(clientCode);
    builder_->setDefaultSettingByClientCode();
  }
  if (clientCode == 2 && audioController_) audioController_->enableVolumeAdjustInBackground(true);
  updateClientSetting(options);
}

void GA_GenericAudioController::updateClientSetting(const Value& options) {
  // Released: there is no profile to push until a delegate set again rebuilds the engine.
  if (!builder_) return;
  if (builder_->isEnableAudio()) {
    if (generator_) {
      generator_->setAudioCallbackCode(builder_->audioCallbackCode());
      generator_->setCmdOutputFrequency(builder_->outputFrequency());
    }
    if (audioController_) {
      audioController_->setupAudioVolume(builder_->audioVolume());
      if (builder_->isHideSystemVolumePopup()) audioController_->hideSystemVolumePopup();
    }
    if (player_) {
      if (objClientCode_ == 1 || objClientCode_ == 2)
        player_->setDecodeMethod_EndDetectByLength();
      else
        player_->setDecodeMethod_EndDetectBySlience();
      if (objClientCode_ == 4 || objClientCode_ == 7 || objClientCode_ == 13) {
        const Value* rate2 = options.find("decoderDataRate2");
        player_->SetDataRate_dataRate2(7350.0, rate2 ? rate2->asReal(4000.0) : 4000.0);
      } else {
        player_->SetDataRate(builder_->inputFrequency());
      }
    }
  }
  isEnableCommandHistory_ = builder_->isEnableCommandHistory();
  if (builder_->isEnableBTv2()) {
    auto& bt2 = GA_GenericBTv2Controller::sharedInstance();
    bt2.setDelegate(this);
    bt2.setObjClientCode(objClientCode_);
  }
  if (builder_->isEnableBTv4()) {
    auto& bt4 = GA_GenericBTv4Controller::sharedInstance();
    bt4.setDelegate(this);
    bt4.setObjClientCode(objClientCode_);
  }
}

void GA_GenericAudioController::setInputFrequency(int hz) {
  if (builder_) builder_->setInputFrequency(hz);
  updateClientSetting();
}

void GA_GenericAudioController::setOutputFrequency(int hz) {
  if (builder_) builder_->setOutputFrequency(hz);
  updateClientSetting();
}

void GA_GenericAudioController::setOutputVolume(double volume) {
  if (audioController_) audioController_->setupAudioVolume(volume);
  updateClientSetting();
}

void GA_GenericAudioController::setSubProtocol(int version) {
  if (builder_) builder_->setSubProtocolVersion(version);
}

void GA_GenericAudioController::setCmdSetDictForValidation(const Value& cmdSetDict) {
  if (validator_) validator_->setCmdSetDict(cmdSetDict);
}

bool GA_GenericAudioController::isOldCommandProtocol(const Bytes& data) const {
  // Released: no validator to answer, and a missing one answers NO.
  return validator_ && GA_ValidateSignalResult::isOldCommandProtocol(data);
}

void GA_GenericAudioController::setDetectDeviceChange(bool detect) {
  detectDeviceChange_ = detect;
  if (audioController_) audioController_->setDetectDeviceChange(detect);
}

bool GA_GenericAudioController::isDevicePresent() {
  // Released (or the Bluetooth-only engine): no audio controller to ask, and a missing one answers NO.
  return audioController_ && audioController_->isDevicePresent();
}

bool GA_GenericAudioController::isAllowMicrophoneUsage() {
  // Released (or the Bluetooth-only engine): no audio controller to ask, and a missing one answers NO.
  return audioController_ && audioController_->isAllowMicrophoneUsage();
}

bool GA_GenericAudioController::IsOtherAudioIsPlaying() {
  return audioController_ && audioController_->IsOtherAudioIsPlaying();
}

void GA_GenericAudioController::clearCommandHistory() {
  std::lock_guard g(historyMutex_);
  commandHistory_ = Value(Value::Array{});
}

Value GA_GenericAudioController::commandHistory() const {
  // Locked: the validation thread appends replies while a controller reads on the main thread, and
  // an unlocked read of a list being trimmed reads freed entries.
  std::lock_guard g(historyMutex_);
  return commandHistory_;
}

double GA_GenericAudioController::getSignalPlayingTime() const {
  return builder_ ? builder_->signalPlayingTime() : 0.0;
}

std::string GA_GenericAudioController::getDebugHexString_SendByte() const {
  return builder_ ? builder_->Debug_SendHexString() : std::string();
}

std::string GA_GenericAudioController::getDebugHexString_ReceivedByte() const {
  return validator_ ? validator_->Debug_ReceivedHexString() : std::string();
}

std::string GA_GenericAudioController::getAudioEngineVersion() const {
  return AE1_AudioController::getAudioEngineVersion();
}

std::string GA_GenericAudioController::getAudioDecoderVersion() const {
  // A released or Bluetooth-only engine has no player to ask: an empty text, as the missing object answers.
  return player_ ? player_->getAudioDecoderVersion() : std::string();
}

std::string GA_GenericAudioController::getGA_GenericAudioControllerVersion() {
  char text[64];
  std::snprintf(text, sizeof text, "%s.A%dB%dB%d", "259", 1, 0, 1);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Start and stop

bool GA_GenericAudioController::startGA_GenericAudioController() {
  updateClientSetting();
  // Released (or the Bluetooth-only engine): there is no audio session to activate.
  if (!audioController_ || !audioController_->activateAudioSession()) return false;
  if (isStartedAudioPlayerAndRecorder_) return true;
  audioController_->setupAudioSession();
  player_->startPlayerAndRecorder();
  isStartedAudioPlayerAndRecorder_ = true;
  TriggerCallback_AudioStateChange(GA_AudioState_Idle);
  audioController_->setupAudioVolume(builder_->audioVolume());
  return true;
}

void GA_GenericAudioController::stopPlayerAndRecorderAndReset() {
  clearChildControllerTempData();
  if (generator_) generator_->GenerateTone_PlayZero();
  if (player_) player_->stopPlayerAndRecorderAndReset();
  if (audioController_) {
    audioController_->stopPollingUpdateAudioVolume();
    audioController_->deactivateAudioSession();
  }
  isStartedAudioPlayerAndRecorder_ = false;
  TriggerCallback_AudioStateChange(GA_AudioState_Stopped);
}

void GA_GenericAudioController::stopGA_GenericAudioController() {
  stopPlayerAndRecorderAndReset();
  TriggerCallback_AudioError(GA_EngineEvent_Stopped);
}

void GA_GenericAudioController::startPowerSignal() {
  if (!isPassedSignalGenerateChecking()) return;
  generator_->GenerateTone_PlayNonStopPowerFreq();
}

void GA_GenericAudioController::stopPowerSignal() {
  if (generator_) generator_->GenerateTone_PlayZero();
}

void GA_GenericAudioController::cancelAllCallbackSelector() {
  RunLoop::current().cancel(this);
}

void GA_GenericAudioController::clearChildControllerTempData() {
  cancelAllCallbackSelector();
  if (validator_) validator_->clearTempResult();
  TriggerCallback_AudioStateChange(GA_AudioState_Idle);
}

// ---------------------------------------------------------------------------------------------
// Reports

void GA_GenericAudioController::TriggerCallback_AudioStateChange(int state) {
  if (state == GA_AudioState_Idle) {
    audioState_ = isStartedAudioPlayerAndRecorder_ ? GA_AudioState_Idle : GA_AudioState_Stopped;
    return;
  }
  const bool report = state != audioState_ || state == GA_AudioState_Sending;
  audioState_ = state;
  if (report && delegate_) delegate_->onAudioStateChange(state);
}

void GA_GenericAudioController::TriggerCallback_AudioError(int eventCode) {
  clearChildControllerTempData();
  if (delegate_) delegate_->onEvent(eventCode);
}

void GA_GenericAudioController::TriggerCallback_DeviceDetection(int kind) {
  cancelAllCallbackSelector();
  switch (kind) {
    case 2:
      clearChildControllerTempData();
      if (delegate_) delegate_->onEvent(GA_EngineEvent_NoDevice);
      break;
    case 1:
      clearChildControllerTempData();
      if (detectDeviceChange_ && delegate_) delegate_->onDeviceUnplugged();
      break;
    case 0:
      if (detectDeviceChange_ && delegate_) delegate_->onDevicePlugged();
      break;
    default:
      break;
  }
}

void GA_GenericAudioController::KvoResultHandler_AudioController(int eventCode) {
  switch (eventCode) {
    case AE1_AudioEvent_SessionSetupFailed:
      TriggerCallback_AudioError(GA_EngineEvent_SessionSetupFailed);
      break;
    case AE1_AudioEvent_ActivationFailed:
      TriggerCallback_AudioError(GA_EngineEvent_ActivationFailed);
      break;
    case AE1_AudioEvent_DeactivationFailed:
      TriggerCallback_AudioError(GA_EngineEvent_DeactivationFailed);
      break;
    case AE1_AudioEvent_InterruptionEnded:
      stopPlayerAndRecorderAndReset();
      break;
    case AE1_AudioEvent_InterruptionBegan:
      TriggerCallback_AudioError(GA_EngineEvent_Interrupted);
      stopPlayerAndRecorderAndReset();
      break;
    case AE1_AudioEvent_RouteProblem:
      TriggerCallback_AudioError(GA_EngineEvent_RouteProblem);
      if (audioController_) audioController_->setupAudioSession();
      break;
    case AE1_AudioEvent_DevicePlugged:
      TriggerCallback_DeviceDetection(0);
      break;
    case AE1_AudioEvent_DeviceUnplugged:
      if (generator_) generator_->GenerateTone_PlayZero();
      TriggerCallback_DeviceDetection(1);
      break;
    case AE1_AudioEvent_ActivationFailedOtherAudio:
      TriggerCallback_AudioError(GA_EngineEvent_OtherAudioPlaying);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Receive path

void GA_GenericAudioController::decoderStateChangeHandler_SignalStart() {
  performSignalStep(&GA_GenericAudioController::performInMainThread_SignalStart);
}

void GA_GenericAudioController::decoderStateChangeHandler_SignalEnd() {
  performSignalStep(&GA_GenericAudioController::performInMainThread_SignalEnd);
}

void GA_GenericAudioController::performSignalStep(void (GA_GenericAudioController::*step)()) {
  std::weak_ptr<int> alive = alive_;
  auto task = [this, alive, step] {
    // The engine may have been destroyed (the singleton reset) before the step runs: a freed object.
    if (alive.lock()) (this->*step)();
  };
  if (objClientCode_ == 4)
    performOnValidationThread(std::move(task));
  else
    platform::postToMain(std::move(task));
}

void GA_GenericAudioController::performInMainThread_SignalStart() {
  TriggerCallback_AudioStateChange(GA_AudioState_SignalStart);
}

void GA_GenericAudioController::performInMainThread_SignalEnd() {
  TriggerCallback_AudioStateChange(GA_AudioState_SignalEnd);
  // Released since the notification: there is no player whose packet could be taken.
  if (!player_) return;
  const Bytes packet = player_->getSignalResult();
  receivedFrequency_ = player_->getSignalFrequency();
  validateSignalResult(static_cast<int>(packet.size()), packet, false);
}

void GA_GenericAudioController::validateSignalResult(int count, const Bytes& bytes, bool isBTv2Data) {
  // A count beyond the bytes handed over would copy past their end.
  const size_t n = count > 0 ? std::min(static_cast<size_t>(count), bytes.size()) : 0;
  receivedAudioData_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  // Released: the bytes are kept, but there is no validator left to check them.
  if (!validator_) return;
  GA_ValidateSignalResult& v = *validator_;
  switch (objClientCode_) {
    case 0:
      v.validateSignalResult_C04(count, bytes);
      break;
    case 1:
      v.validateSignalResult_C03(count, bytes);
      break;
    case 3:
      v.validateSignalResult_C01(count, bytes);
      break;
    case 4:
    case 7:
      v.validateSignalResult_C05(count, bytes);
      break;
    case 5:
      v.validateSignalResult_C06(count, bytes, isBTv2Data, false);
      break;
    case 6:
    case 9:
      v.validateSignalResult_C07(count, bytes);
      break;
    case 8:
    case 11:
      v.validateSignalResult_C08(count, bytes, builder_ ? builder_->subProtocolVersion() : 0);
      break;
    case 10:
      v.validateSignalResult_C09(count, bytes);
      break;
    case 12:
      v.validateSignalResult_C10(count, bytes);
      break;
    case 13:
      v.validateSignalResult_C11(count, bytes, isBTv2Data);
      break;
    default:
      break;  // client code 2 and 14 on: the bytes are kept and nothing is delivered
  }
}

void GA_GenericAudioController::KvoResultHandler_ValidateSignalResult(int state) {
  // Released since the result was announced: there is no validator left to read it from.
  if (!validator_) return;
  GA_ValidateSignalResult& v = *validator_;
  if (isEnableCommandHistory_) addHistoryEntry(Value::dict({{"cCmdID", v.cCmdID()}, {"isReceived", true}}));
  switch (state) {
    case GA_ValidateSignalResult::kPassed: {
      // Copies: a delegate may send (and so reset the validator) from inside a callback.
      const uint8_t cmd = v.cCmdID();
      const Bytes data = v.commandDataResult();
      const uint8_t resend = v.cResendByte();
      const Value dict = v.commandDataResultDict();
      if (delegate_) delegate_->onDataReceived_data(cmd, data);
      if (delegate_) delegate_->onDataReceived_data_cResendByte(cmd, data, resend);
      if (delegate_) delegate_->onDataReceived_data_cmdDataDict(cmd, data, dict);
      if (delegate_) delegate_->onDataReceived(dict);
      // A delegate may have released the engine's audio resources (the validator) in its callback.
      if (validator_) validator_->SetCmdOrAckValidationState(0);
      break;
    }
    case GA_ValidateSignalResult::kChecksumError:
    case GA_ValidateSignalResult::kLengthError:
    case GA_ValidateSignalResult::kFormatError:
      // Reported while the validator still holds the failed state; pending validation is cleared
      // again after the report.
      TriggerCallback_AudioError(
          state == GA_ValidateSignalResult::kChecksumError ? GA_EngineEvent_ChecksumError
          : state == GA_ValidateSignalResult::kLengthError ? GA_EngineEvent_LengthError
                                                           : GA_EngineEvent_FormatError);
      clearChildControllerTempData();
      // A delegate may have released the engine's audio resources (the validator) in onEvent.
      if (validator_) validator_->SetCmdOrAckValidationState(0);
      break;
    case GA_ValidateSignalResult::kChannelRecord: {
      v.SetCmdOrAckValidationState(0);
      const Value dict = v.commandDataResultDict();
      if (delegate_) delegate_->onDataReceived(dict);
      break;
    }
    default:
      clearChildControllerTempData();
      v.SetCmdOrAckValidationState(0);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Track-data packets

std::optional<platform::Value> GA_GenericAudioController::decodeTrackDataPacketFormat(
    const Bytes& packet) const {
  return GA_TrackDataPacket::decodeTrackDataPacketFormat(packet, objClientCode_.load());
}

// ---------------------------------------------------------------------------------------------
// Send paths

bool GA_GenericAudioController::isPassedSignalGenerateChecking() {
  // The Bluetooth-only engine has no audio objects either: it answers as a released one.
  if (isReleasedAudioResource_ || !audioController_) {
    TriggerCallback_AudioError(GA_EngineEvent_Released);
    return false;
  }
  if (!audioController_->IsHeadSetPluggedIn()) {
    TriggerCallback_DeviceDetection(2);
    return false;
  }
  if (!audioController_->activateAudioSession()) return false;
  if (isStartedAudioPlayerAndRecorder_) return true;
  return startGA_GenericAudioController();
}

bool GA_GenericAudioController::prologue() {
  if (validator_) validator_->setDebug_ReceivedHexString("");
  if (builder_) builder_->setDebug_SendHexString("");
  if (!isPassedSignalGenerateChecking()) return false;
  audioController_->startPollingUpdateAudioVolume();
  return true;
}

int GA_GenericAudioController::waveLength(const Bytes& frame) const {
  const double rate = generator_->getSampleRate();
  const double out = builder_->outputFrequency();
  // A profile without an output rate: the division would give infinity, whose conversion to int is undefined.
  if (!(out > 0)) return 0;
  return 2 * static_cast<int>(rate / out * static_cast<double>(frame.size() * 8));
}

void GA_GenericAudioController::addHistoryEntry(Value entry) {
  // Locked: sends on the main thread and replies on the validation thread both append.
  std::lock_guard g(historyMutex_);
  commandHistory_.push(std::move(entry));
  checkCommandHistorySize();
}

// Called with the history's lock held.
void GA_GenericAudioController::checkCommandHistorySize() {
  const Value::Array& all = commandHistory_.asArray();
  if (all.size() < 200) return;
  commandHistory_ = Value(Value::Array(all.begin() + 100, all.begin() + 200));
}

bool GA_GenericAudioController::GenerateCommand_isResend_dataOut(uint8_t cmdId, bool isResend,
                                                                 const Bytes& dataOut) {
  return GenerateCommand_isResend_dataOut_commandFormat(cmdId, isResend, dataOut, 0);
}

bool GA_GenericAudioController::GenerateCommand_isResend_dataOut_commandFormat(uint8_t cmdId, bool isResend,
                                                                               const Bytes& dataOut,
                                                                               int commandFormat) {
  if (!prologue()) return false;
  const bool preambled = objClientCode_ == 4 || (objClientCode_ == 13 && cmdId == 0x50);
  const auto frame =
      preambled
          ? builder_->getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
                cmdId, isResend, dataOut, true, true, commandFormat)
          : builder_->getWholeCommandData_isResend_dataOut(cmdId, isResend, dataOut);
  // A client code without a frame format: nothing is played, so no send is reported or recorded.
  if (!frame) return false;
  generator_->GenerateTone_Command_wavLength(*frame, waveLength(*frame));
  if (isEnableCommandHistory_)
    addHistoryEntry(Value::dict({{"cCmdID", cmdId}, {"isReceived", false}, {"isResend", isResend}}));
  TriggerCallback_AudioStateChange(GA_AudioState_Sending);
  return true;
}

GA_GenericAudioController::Bytes GA_GenericAudioController::padEncryptedPayload(const Bytes& data) {
  Bytes out = data;
  const size_t h = (data.size() + 3) % 8;
  out.push_back(0xFF);
  out.push_back(static_cast<uint8_t>(9 - h));
  out.insert(out.end(), 8 - h, 0x00);
  out.push_back(GA_getCRC8_CCITT(out));
  return out;
}

bool GA_GenericAudioController::GenerateTone_FreqAndCommand_freqPlayTimeInSecond_cCmdId_isResend_dataOut(
    double hz, double seconds, uint8_t cmdId, bool isResend, const Bytes& dataOut) {
  // -1: no command format given.
  return GenerateTone_FreqAndCommand_freqPlayTimeInSecond_cCmdId_isResend_dataOut_commandFormat(
      hz, seconds, cmdId, isResend, dataOut, -1);
}

bool GA_GenericAudioController::
    GenerateTone_FreqAndCommand_freqPlayTimeInSecond_cCmdId_isResend_dataOut_commandFormat(
        double hz, double seconds, uint8_t cmdId, bool isResend, const Bytes& dataOut, int commandFormat) {
  if (!prologue()) return false;
  std::optional<Bytes> frame;
  if (commandFormat < 0) {
    frame = builder_->getWholeCommandData_isResend_dataOut(cmdId, isResend, dataOut);
  } else if (objClientCode_ == 0 && commandFormat == 2) {
    const auto cipher = GA_TrackDataPacket::getTempData3(padEncryptedPayload(dataOut));
    // The cipher failed: the command is not sent in clear in its place.
    if (!cipher) return false;
    frame = builder_->getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
        cmdId, isResend, *cipher, true, true, commandFormat);
  } else {
    frame = builder_->getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
        cmdId, isResend, dataOut, true, true, commandFormat);
  }
  // No frame format for the client code: nothing is played, so no send is reported.
  if (!frame) return false;
  generator_->GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength(hz, seconds, *frame,
                                                                                      waveLength(*frame));
  TriggerCallback_AudioStateChange(GA_AudioState_Sending);
  return true;
}

bool GA_GenericAudioController::GenerateTone_Frequency_playTimeInSecond(double hz, double seconds) {
  if (!prologue()) return false;
  builder_->setDebug_SendHexString(formatHz(hz));
  generator_->GenerateTone_Frequency_playTimeInSecond(hz, seconds);
  TriggerCallback_AudioStateChange(GA_AudioState_Sending);
  return true;
}

bool GA_GenericAudioController::GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(
    double hz1, double seconds1, double hz2, double seconds2) {
  if (!prologue()) return false;
  builder_->setDebug_SendHexString(formatHz(hz1) + " + " + formatHz(hz2));
  generator_->GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(hz1, seconds1, hz2,
                                                                                    seconds2);
  TriggerCallback_AudioStateChange(GA_AudioState_Sending);
  return true;
}

}  // namespace lumo::rivar
