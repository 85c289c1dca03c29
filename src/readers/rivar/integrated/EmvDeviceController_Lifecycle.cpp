// Creation, the listener, the link engine's settings, resets and release, the controller state,
// and the stop of the audio link when the application stays in the background.
#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/core/Application.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"

namespace lumo::rivar {

using platform::RunLoop;

namespace {

constexpr const char* kLifecycleLogTag = "EmvDevice";
constexpr const char* kBackgroundStopKey = "backgroundStop";
EmvDeviceController* gShared = nullptr;

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

EmvDeviceController& EmvDeviceController::sharedController() {
  if (!gShared) gShared = new EmvDeviceController(engineLink());
  return *gShared;
}

EmvDeviceController* EmvDeviceController::existingController() {
  return gShared;
}

EmvDevice_CmdTempData& EmvDevice_CmdTempData::sharedInstance() {
  return EmvDeviceController::sharedController().objCmdTempData();
}

EmvDeviceController::EmvDeviceController(EmvDeviceLink& link) : link_(link) {
  temp_.connectRetryCountBTv4 = 0;
  initAllObject();
  registerCommandOperations();
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<int> alive = alive_;
  center.addObserver(this, platform::kWillResignActiveNotification,
                     [this, alive](const platform::Notification&) {
                       if (alive.lock()) WillResignActiveNotification();
                     });
  addObserver_WillEnterForegroundNotification();
  DuvOride0Vuvazazedo::setResetEmvDeviceControllerHook([](bool switchBack) {
    if (gShared) gShared->resetEmvDeviceController(switchBack);
  });
}

EmvDeviceController::~EmvDeviceController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  releaseAudioResource();
  // Beyond the observers and the release: nothing may reach a controller that is gone (its posted
  // work, the engine's delegate slots, the old-firmware controllers' listener).
  RunLoop::main().cancel(this);
  RunLoop::main().cancel(&ackTarget_);
  if (delegate_) {
    link_.setDelegate(nullptr);
    link_.setBTv2ScanAndConnectionDelegate(nullptr);
    link_.setBTv4ScanAndConnectionDelegate(nullptr);
  }
  if (auto* rov = DuvOride0Vuvazazedo::existingController(); rov && rov->delegate() == this)
    rov->setDelegate(nullptr);
  if (auto* diviRod = RuviVid0Uruzorirav::existingController(); diviRod && diviRod->delegate() == this)
    diviRod->setDelegate(nullptr);
  if (gShared == this) gShared = nullptr;
}

void EmvDeviceController::setDelegate(EmvDeviceControllerDelegate* delegate) {
  // The same delegate again (the adapter attaches it for every read) while an old-firmware
  // controller holds the link it was handed: that controller keeps it. Taking the link back to this
  // controller's framing until its next command would hand it the reader's answer still on its way
  // (a stopped read's cancel), which the old-firmware controller then waits for in vain.
  const bool handedOver = delegate && delegate == delegate_ && temp_.currApiCore != "EmvDevice";
  delegate_ = delegate;
  if (delegate) {
    link_.setBTv2ScanAndConnectionDelegate(this);
    link_.setBTv4ScanAndConnectionDelegate(this);
    if (link_.isReleasedAudioResource()) {
      initAllObject();
      updateClientSetting();
    } else if (!handedOver) {
      updateClientSetting();
    }
  } else {
    // The radios' events go too: with nobody listening, a link coming up would run a start-up
    // whose connected event is lost, and a link lost would be reconnected for no one.
    link_.setDelegate(nullptr);
    link_.setBTv2ScanAndConnectionDelegate(nullptr);
    link_.setBTv4ScanAndConnectionDelegate(nullptr);
  }
  setCallbackType("EmvDevice");
}

void EmvDeviceController::initAllObject() {
  detectDeviceChange_ = true;
  temp_.isReleasedAudioResource = false;
  temp_.isConnectingBTv4Device = false;
  temp_.isRetryingConnectionBTv4 = false;
  temp_.communicationMode = 0;
  updateClientSetting();
  (void)
      link_.isConnectedBTv4Device();  // the Bluetooth LE link is asked for at set-up; the answer is not used
  updateControllerState(EmvDeviceState_CommLinkUninitialized);
  temp_.communicationMode = 0;
}

void EmvDeviceController::updateClientSetting() {
  if (!delegate_) return;
  temp_.currApiCore = "EmvDevice";
  link_.setDelegate(this);
  Value options;
  if (temp_.deviceProductDict.getString(kKey_CmdNameAfterInitCmd) == "HostCmd_IsDeviceHere_Freq_9000and5000")
    options = Value::dict({{"decoderDataRate2", 2000}});
  link_.setClientCode(13, options);
  link_.setCmdSetDictForValidation(EmvDevice_FormatProtocol::sharedInstance().GetCmdSetDict());
  link_.setDetectDeviceChange(true);
}

void EmvDeviceController::updateControllerState(int state) {
  if (state == EmvDeviceState_CommLinkUninitialized) {
    // Only old-firmware controllers that exist are set: one made later starts in state 0 anyway,
    // and making one here would tie it (and its release at disposal) to the link engine.
    if (auto* rov = DuvOride0Vuvazazedo::existingController()) rov->updateControllerState(0);
    if (auto* diviRod = RuviVid0Uruzorirav::existingController()) diviRod->updateControllerState(0);
  }
  state_ = state;
}

void EmvDeviceController::cancelAllCallbackSelector() {
  RunLoop::main().cancel(this);
}

void EmvDeviceController::ResetTimerAndResetTempData() {
  cancelAllCallbackSelector();
  stopTimerInAllThread();
  temp_.clearCmdTempData();
  temp_.receivedInvalidCommandCounter = 0;
  // The blocks of a reply cut by the reset go too: its rest would otherwise complete it and report
  // the answer of an exchange the reset ended.
  temp_.allReceivedDataDict = Value(Value::Dict{});
  temp_.clearCommandHistory();
  if (state_ != EmvDeviceState_CommLinkUninitialized) updateControllerState(EmvDeviceState_Idle);
}

void EmvDeviceController::ResetTimerAndResetTempData_WithoutCancelPerformSelector() {
  stopTimerInAllThread();
  temp_.clearCmdTempData();
  temp_.allReceivedDataDict = Value(Value::Dict{});  // as above: no reply is continued past a reset
  temp_.clearCommandHistory();
  updateControllerState(EmvDeviceState_Idle);
}

void EmvDeviceController::resetEmvDeviceController(bool switchBackToEmvDevice) {
  if (switchBackToEmvDevice) {
    switchToEmvDevice();
    temp_.clearDeviceProductDict();
  }
  ResetTimerAndResetTempData();
  temp_.clearPresetAmountData();
  temp_.clearCommandHistory();
}

void EmvDeviceController::resetAfterAudioPluggedAndUnplugged() {
  if (temp_.communicationMode == 1) resetEmvDeviceController(true);
}

void EmvDeviceController::stopEmvDevice() {
  ResetTimerAndResetTempData();
  link_.stopAudio();
}

void EmvDeviceController::releaseEmvDeviceController() {
  stopScanBTv4();
  disconnectBTv4AndResetState("releaseEmvDeviceController");
  stopAudio();
  stopEmvDevice();
}

void EmvDeviceController::releaseAudioResource() {
  if (temp_.isReleasedAudioResource) return;
  temp_.isReleasedAudioResource = true;
  cancelAllCallbackSelector();
  link_.stopAudio();
  link_.setDelegate(nullptr);
  link_.releaseSharedController();
}

std::string EmvDeviceController::getApiBuildNumber() const {
  const auto& e = GA_GenericAudioController::sharedController();
  return e.getAudioEngineVersion() + "." + e.getAudioDecoderVersion() + "." +
         GA_GenericAudioController::getGA_GenericAudioControllerVersion() + ".1068.T1";
}

namespace {
// Installed by the facades' layer (a plain function: installing it again while it runs is safe).
std::atomic<EmvDeviceController::IntegratedApiSource> gIntegratedApiSource{nullptr};
}  // namespace

void EmvDeviceController::setIntegratedApiSource(IntegratedApiSource source) {
  gIntegratedApiSource.store(source);
}

platform::Value EmvDeviceController::getIntegratedApiVersion() const {
  const auto source = gIntegratedApiSource.load();
  // The registry lives in the facades' layer above this one; a program that has not installed it
  // has no facades to name, so the answer is an empty dictionary rather than a call through null.
  return source ? source(false) : Value(Value::Dict{});
}

platform::Value EmvDeviceController::getIntegratedApiBuildNumber() const {
  const auto source = gIntegratedApiSource.load();
  // Empty before the facades' layer installs the registry, as above.
  return source ? source(true) : Value(Value::Dict{});
}

// ---- background stop ----

void EmvDeviceController::addObserver_WillEnterForegroundNotification() {
  auto& center = platform::NotificationCenter::defaultCenter();
  center.removeObserver(this, platform::kWillEnterForegroundNotification);
  std::weak_ptr<int> alive = alive_;
  center.addObserver(this, platform::kWillEnterForegroundNotification,
                     [this, alive](const platform::Notification&) {
                       if (alive.lock()) WillEnterForegroundNotification();
                     });
}

void EmvDeviceController::removeObserver_WillEnterForegroundNotification() {
  platform::NotificationCenter::defaultCenter().removeObserver(this,
                                                               platform::kWillEnterForegroundNotification);
}

void EmvDeviceController::WillResignActiveNotification() {
  if (!delegate_ || getApiCoreFormat() != 10) return;
  performSelector_stopAudioAfterPressedHome();
}

void EmvDeviceController::performSelector_stopAudioAfterPressedHome() {
  std::weak_ptr<int> alive = alive_;
  // A queued block, not a delayed call of the controller: cancelling its delayed calls leaves it.
  RunLoop::main().post([this, alive] {
    if (!alive.lock()) return;
    RunLoop::main().cancel(this, kBackgroundStopKey);
    const Value history = temp_.commandHistoryArray_Sent;
    bool inCardRead = false;
    for (const Value& entry : history.asArray()) {
      const std::string name = lowerCase(entry.asString());
      if (name.find("startemv") != std::string::npos || name.find("checkcard") != std::string::npos)
        inCardRead = true;
    }
    RunLoop::main().postDelayed(
        platform::seconds(inCardRead ? 10.0 : 3.0),
        [this, alive, inCardRead] {
          if (!alive.lock()) return;
          if (inCardRead)
            stopAudioAfterPressedHome();
          else
            stopAudioAfterPressedHome_WithoutBackgroundError();
        },
        this, kBackgroundStopKey);
  });
}

void EmvDeviceController::WillEnterForegroundNotification() {
  RunLoop::main().cancel(this, kBackgroundStopKey);
}

void EmvDeviceController::stopAudioAfterPressedHome() {
  if (stopAudioInBackground())
    PS_onError(GlobalEmvEnum::ErrorType_AudioBackgroundTimeout, "ErrorType_AudioBackgroundTimeout");
}

void EmvDeviceController::stopAudioAfterPressedHome_WithoutBackgroundError() {
  stopAudioInBackground();
}

bool EmvDeviceController::stopAudioInBackground() {
  if (platform::Application::state() != platform::ApplicationState::Background ||
      temp_.communicationMode != 1)
    return false;
  resetEmvDeviceController(true);
  stopAudio();
  updateControllerState(EmvDeviceState_Idle);
  setCommMode(1);
  return true;
}

void EmvDeviceController::stopAudioAutomaticallyInBackground() {
  if (platform::Application::state() != platform::ApplicationState::Background) return;
  resetEmvDeviceController(true);
  stopAudio();
}

}  // namespace lumo::rivar
