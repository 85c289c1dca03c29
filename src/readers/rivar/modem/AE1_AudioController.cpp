/*
 * Prepares a shared audio session, polls its route and output volume, and turns changes and
 * failures into numbered events for observers. setupAudioSession comes first and leaves its
 * progress in flags, so calling it again repeats only what is needed; activateAudioSession then
 * switches the session on. Two independent chains of delayed calls follow: one compares the route
 * with the last known plugged state, the other reapplies the required volume. Interruptions pass
 * through a static callback to the one controller registered as user data. The initialization
 * mark, route type and input state belong to the module, so all controllers share them.
 */
#include "readers/rivar/modem/AE1_AudioController.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo::rivar {

using platform::AudioSession;
using platform::AudioSessionProperty;
using platform::RunLoop;

namespace {

constexpr const char* kTag = "AE";
// Each polling chain has its own key on the run loop, so cancelling one leaves the other running.
constexpr const char* kRouteKey = "pollingDetectDevice";
constexpr const char* kVolumeKey = "pollingUpdateAudioVolume";

struct ModuleState {
  std::atomic<bool> magRecorderHasAudioSessionInitialized{false};
  std::atomic<int> myAudioRouteType{0};
  // Holds true when no input is available or the query failed, so readers must take it as "input
  // missing".
  std::atomic<bool> myAudioInputAvailable{false};
};

// The state is created once, on first use, and is not deleted here. The registered reset writes
// the starting values into the same object, so references obtained earlier stay valid.
ModuleState& module() {
  static ModuleState* state = [] {
    auto* s = new ModuleState();
    platform::Singletons::registerReset("AE1_AudioController.module", [s] {
      s->magRecorderHasAudioSessionInitialized.store(false);
      s->myAudioRouteType.store(0);
      s->myAudioInputAvailable.store(false);
    });
    return s;
  }();
  return *state;
}

// "5.0" or later, compared numerically.
bool systemVersionAtLeast5() {
  // strtod reads the leading number and stops at a second point: "10.3.1" gives 10.3 and passes,
  // although as text it would sort before "5.0". Text with no leading number gives 0 and fails.
  const std::string& v = platform::Device::values().systemVersion;
  return std::strtod(v.c_str(), nullptr) >= 5.0;
}

}  // namespace

// Compares whole names, so "Receiver" gives 2 and "ReceiverAndMicrophone" gives 3. A name outside
// the table gives 0, the same value CheckAudioRouteType stores when the route query fails.
int AE1_AudioController::routeTypeOf(const std::string& name) {
  static const std::pair<const char*, int> kTypes[] = {{"HeadsetInOut", 1},
                                                       {"Receiver", 2},
                                                       {"ReceiverAndMicrophone", 3},
                                                       {"SpeakerAndMicrophone", 4},
                                                       {"HeadphonesAndMicrophone", 5},
                                                       {"Speaker", 6}};
  for (const auto& [n, t] : kTypes)
    if (name == n) return t;
  return 0;
}

bool AE1_AudioController::magRecorderHasAudioSessionInitialized() {
  return module().magRecorderHasAudioSessionInitialized.load();
}
int AE1_AudioController::myAudioRouteType() {
  return module().myAudioRouteType.load();
}
bool AE1_AudioController::myAudioInputAvailable() {
  return module().myAudioInputAvailable.load();
}

// Makes the next setupAudioSession call initialize the session again. The listener marks belong to
// each controller and are not touched.
void AE1_AudioController::ForceResetMagRecorderHasAudioSessionInitializedAfterKillMediaserverd() {
  module().magRecorderHasAudioSessionInitialized.store(false);
}

AE1_AudioController::AE1_AudioController() {
  module();
}

AE1_AudioController::~AE1_AudioController() {
  // Both chains are cancelled and the listeners removed while the object is still whole, because
  // the run loops and the session hold its address.
  stopPollingDetectDevice();
  stopPollingUpdateAudioVolume();
  removePropertyListener();
  auto& session = AudioSession::shared();
  session.setActive(false);
  // Interruptions must not reach this object any more.
  if (session.interruptionUserData() == this) session.setInterruptionUserData(nullptr);
  // Delayed polls and posts to the main thread hold only a weak reference to this token; once it
  // is gone they skip their call.
  alive_.reset();
}

// ---------------------------------------------------------------------------------------------
// Events

AE1_AudioController::ObserverToken AE1_AudioController::addObserver(Observer observer) {
  std::lock_guard lock(observerMutex_);
  const ObserverToken token = nextToken_++;
  observers_.emplace_back(token, std::make_shared<Observer>(std::move(observer)));
  return token;
}

// An event already being delivered works on its own copy of the list, so an observer may still be
// called once after its removal. An unknown token removes nothing.
void AE1_AudioController::removeObserver(ObserverToken token) {
  std::lock_guard lock(observerMutex_);
  std::erase_if(observers_, [token](const auto& o) { return o.first == token; });
}

void AE1_AudioController::TriggerKvo_AudioEventWithEventCode(int code) {
  objAudioEventCode_.store(code);
  TriggerKvo_AudioEvent();
}

void AE1_AudioController::TriggerKvo_AudioEvent() {
  // Observers run on a copy, outside the lock: one that leaves or raises an event meanwhile cannot deadlock.
  std::vector<std::shared_ptr<Observer>> copy;
  {
    std::lock_guard lock(observerMutex_);
    for (const auto& o : observers_) copy.push_back(o.second);
  }
  // Read once before the loop, so every observer in this round gets the same code. If the first
  // observer answers code 6 by raising 7, the second hears 7 first and then 6.
  const int code = objAudioEventCode_.load();
  for (const auto& o : copy) (*o)(kKvoKeyPath_AudioSessionAndRouteChange_AE, code);
}

// ---------------------------------------------------------------------------------------------
// Session

void AE1_AudioController::setupAudioSession() {
  // Each failure below announces AE1_AudioEvent_SessionSetupFailed and returns, leaving the
  // completed steps in place. A later call resumes from the marks, while the category, route and
  // input state are set or read afresh.
  auto& session = AudioSession::shared();
  ModuleState& m = module();
  if (!m.magRecorderHasAudioSessionInitialized.load()) {
    const platform::AudioStatus status = session.initialize(&interruptionListener, this);
    // "Already initialized" counts as success, because the module mark can be cleared while the
    // session itself still stands.
    if (status != platform::kAudioOK && status != platform::kAudioSessionAlreadyInitialized) {
      LOG_ERROR(kTag, "AELog_Audio_ASI");
      LOG_ERROR(kTag, "ERROR INITIALIZING AUDIO SESSION! {}", status);
      TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_SessionSetupFailed);
      return;
    }
    m.magRecorderHasAudioSessionInitialized.store(true);
  }
  // Interruptions go to the live controller (a released one must never be called back).
  if (session.interruptionUserData() == nullptr) session.setInterruptionUserData(this);

  if (session.setCategory(platform::AudioSessionCategory::PlayAndRecord) != platform::kAudioOK) {
    LOG_ERROR(kTag, "couldn't set audio category!");
    TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_SessionSetupFailed);
    return;
  }
  // Each listener is added only while unmarked: the session keeps every add, so adding again at
  // each set-up (the engine sets up at every start) would grow its list by one entry per start.
  if (!isAddedListener_ServerDied_) {
    isAddedListener_ServerDied_ = true;
    const auto status =
        session.addPropertyListener(AudioSessionProperty::ServerDied, &propertyListener, this);
    if (status != platform::kAudioOK) {
      // Taking the mark back lets the next set-up try again, and keeps removePropertyListener from
      // removing a listener that was not added.
      isAddedListener_ServerDied_ = false;
      LOG_ERROR(kTag, "ERROR ADDING AUDIO SERVER DIED TO LISTENER! {}", status);
      TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_SessionSetupFailed);
      return;
    }
  }
  if (!isAddedListener_AudioRouteChange_) {  // once: see above
    isAddedListener_AudioRouteChange_ = true;
    const auto status =
        session.addPropertyListener(AudioSessionProperty::AudioRouteChange, &propertyListener, this);
    if (status != platform::kAudioOK) {
      isAddedListener_AudioRouteChange_ = false;
      LOG_ERROR(kTag, "ERROR ADDING AUDIO SESSION PROP LISTENER! {}", status);
      TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_SessionSetupFailed);
      return;
    }
  }
  CheckAudioRouteType();
  bool available = false;
  const auto inputStatus = session.getInputAvailable(&available);
  if (inputStatus != platform::kAudioOK) {
    m.myAudioInputAvailable.store(true);
    LOG_ERROR(kTag, "ERROR GETTING INPUT AVAILABILITY! {}", inputStatus);
    TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_SessionSetupFailed);
    return;
  }
  // Missing input is not a failure: it is recorded and logged, and set-up goes on to listen for
  // the input property.
  m.myAudioInputAvailable.store(!available);
  if (!available) LOG_INFO(kTag, "MagRecorder - init - No Input Available");
  if (!isAddedListener_AudioInputAvailable_) {  // once: see above
    isAddedListener_AudioInputAvailable_ = true;
    const auto status =
        session.addPropertyListener(AudioSessionProperty::AudioInputAvailable, &propertyListener, this);
    if (status != platform::kAudioOK) {
      LOG_ERROR(kTag, "ERROR ADDING AUDIO SESSION PROP LISTENER! {}", status);
      isAddedListener_AudioInputAvailable_ = false;
      TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_SessionSetupFailed);
      return;
    }
  }
  // Gain is optional: if it cannot be queried or set, set-up still succeeds and no event is
  // raised.
  if (systemVersionAtLeast5()) {
    bool gainSettable = false;
    if (session.getInputGainAvailable(&gainSettable) == platform::kAudioOK && gainSettable)
      session.setInputGain(1.0f);
  }
  // A reader that is already in is marked without an event, so the next poll sees no change and
  // does not announce it as newly plugged.
  if (isDevicePresent() && !isDevicePlugged_.load()) isDevicePlugged_.store(true);
}

bool AE1_AudioController::activateAudioSession() {
  if (AudioSession::shared().setActive(true) != platform::kAudioOK) {
    // The extra query only picks the code: 501 when other audio is playing, otherwise 7. Observers
    // have heard it by the time false is returned.
    TriggerKvo_AudioEventWithEventCode(IsOtherAudioIsPlaying() ? AE1_AudioEvent_ActivationFailedOtherAudio
                                                               : AE1_AudioEvent_ActivationFailed);
    return false;
  }
  return true;
}

bool AE1_AudioController::deactivateAudioSession() {
  const auto status = AudioSession::shared().setActive(false);
  // A session that is not active or not initialized has nothing to switch off, so these answers
  // count as success.
  if (status == platform::kAudioOK || status == platform::kAudioSessionNotActive ||
      status == platform::kAudioSessionNotInitialized || status == platform::kAudioSessionAlreadyInitialized)
    return true;
  TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_DeactivationFailed);
  return false;
}

void AE1_AudioController::removePropertyListener() {
  auto& session = AudioSession::shared();
  if (isAddedListener_AudioRouteChange_) {
    // Property, function and user data match those given when adding. Clearing the mark lets a
    // later set-up add the listener again.
    session.removePropertyListener(AudioSessionProperty::AudioRouteChange, &propertyListener, this);
    isAddedListener_AudioRouteChange_ = false;
  }
  if (isAddedListener_AudioInputAvailable_) {
    session.removePropertyListener(AudioSessionProperty::AudioInputAvailable, &propertyListener, this);
    isAddedListener_AudioInputAvailable_ = false;
  }
  if (isAddedListener_ServerDied_) {
    session.removePropertyListener(AudioSessionProperty::ServerDied, &propertyListener, this);
    isAddedListener_ServerDied_ = false;
  }
}

// Acts on no property; it only logs the server's death. Plugging and unplugging are found by
// pollingDetectDevice instead.
void AE1_AudioController::propertyListener(void*, AudioSessionProperty property) {
  if (property == AudioSessionProperty::ServerDied) LOG_WARN(kTag, "Audi Server Died");
}

void AE1_AudioController::interruptionListener(void* userData, platform::AudioInterruptionState state) {
  auto* self = static_cast<AE1_AudioController*>(userData);
  auto& session = AudioSession::shared();
  if (state == platform::AudioInterruptionState::Begin) {
    if (self == nullptr) {
      session.setActive(false);
      return;
    }
    // Observers hear 103 while the session has not yet been deactivated here, and 101 after the
    // deactivation call. Volume polling stops in between, so it does not go on adjusting the level
    // during the interruption.
    self->isAudioBeingInterrupted_.store(true);
    self->TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_InterruptionBegan);
    self->stopPollingUpdateAudioVolume();
    session.setActive(false);
    self->TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_InterruptionDeactivated);
  } else {
    // The session is reactivated before observers hear 102, so they can react to an active session
    // if that call succeeded. Only route polling is started here; volume polling needs its own
    // start call.
    session.setActive(true);
    if (self == nullptr) return;
    self->isAudioBeingInterrupted_.store(false);
    self->TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_InterruptionEnded);
    self->startPollingDetectDevice();
  }
}

// ---------------------------------------------------------------------------------------------
// Route

void AE1_AudioController::setDetectDeviceChange(bool detect) {
  detectDeviceChange_.store(detect);
  // Sets the starting point without a plug event, so only later changes are announced. The query
  // comes before the stop below because a failing query may itself queue a poll, which the stop
  // then cancels.
  isDevicePlugged_.store(isDevicePresent());
  // Must be stored before the start, which returns at once while this is false. Storing false also
  // keeps an ended interruption or a route failure from reviving the polling.
  PollingDetect_isEnablePolling_.store(detect);
  if (detect)
    startPollingDetectDevice();
  else
    stopPollingDetectDevice();
}

// More than a query: a failed route read, or a headphone route that persists, raises
// AE1_AudioEvent_RouteProblem, clears the module's initialization mark and restarts route polling
// if it is enabled. The session is initialized again only when setupAudioSession is next called.
bool AE1_AudioController::isDevicePresent() {
  std::string name;
  const auto status = AudioSession::shared().getRouteName(&name);
  if (status != platform::kAudioOK) {
    LOG_ERROR(kTag, "Err_AR1: {}", static_cast<long>(status));
    PollingDetect_wrongRouteCount_Headphone_.store(0);
    TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_RouteProblem);
    module().magRecorderHasAudioSessionInitialized.store(false);
    stopPollingDetectDevice();
    startPollingDetectDevice();
    return false;
  }
  // An empty route means no device, but it leaves the headphone count as it is.
  if (name.empty()) return false;
  if (name == platform::kRouteHeadsetInOut) {
    PollingDetect_wrongRouteCount_Headphone_.store(0);
    return true;
  }
  if (name == platform::kRouteHeadphone) {
    // fetch_add returns the old count, so the ninth headphone reading (8 + 1) raises the event and
    // the count starts again from 0. At one poll per 100 ms that is about 0.9 s, which lets a
    // brief headphone reading pass. Other callers of this method add to the count too.
    if (PollingDetect_wrongRouteCount_Headphone_.fetch_add(1) + 1 >= 9) {
      stopPollingDetectDevice();
      PollingDetect_wrongRouteCount_Headphone_.store(0);
      TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_RouteProblem);
      module().magRecorderHasAudioSessionInitialized.store(false);
      stopPollingDetectDevice();
      startPollingDetectDevice();
    }
    return false;
  }
  PollingDetect_wrongRouteCount_Headphone_.store(0);
  return false;
}

// Refreshes both module values. Input is checked before the && so that its value is updated
// whatever the route is.
bool AE1_AudioController::IsHeadSetPluggedIn() {
  const bool unavailable = CheckAudioInputAvailable();
  return CheckAudioRouteType() == 1 && !unavailable;
}

// Returns true when input is not available; a failed query counts as unavailable. Callers must
// negate the result, as IsHeadSetPluggedIn does.
bool AE1_AudioController::CheckAudioInputAvailable() {
  bool available = false;
  const bool unavailable =
      AudioSession::shared().getInputAvailable(&available) != platform::kAudioOK || !available;
  module().myAudioInputAvailable.store(unavailable);
  return unavailable;
}

int AE1_AudioController::CheckAudioRouteType() {
  std::string name;
  const int type = AudioSession::shared().getRouteName(&name) == platform::kAudioOK ? routeTypeOf(name) : 0;
  module().myAudioRouteType.store(type);
  return type;
}

bool AE1_AudioController::IsOtherAudioIsPlaying() {
  bool playing = false;
  return AudioSession::shared().getOtherAudioIsPlaying(&playing) == platform::kAudioOK && playing;
}

bool AE1_AudioController::isAllowMicrophoneUsage() {
  auto& session = AudioSession::shared();
  if (!session.respondsToRecordPermissionRequest()) return true;
  // The flag is shared with the callback, so an answer that comes after this method has returned
  // still writes to live memory. Only a refusal delivered before the return makes the result
  // false.
  auto granted = std::make_shared<std::atomic<bool>>(true);
  session.requestRecordPermission([granted](bool g) { granted->store(g); });
  return granted->load();
}

void AE1_AudioController::startPollingDetectDevice() {
  if (!PollingDetect_isEnablePolling_.load()) return;
  schedulePoll(routeLoop_, platform::millis(100), kRouteKey, &AE1_AudioController::pollingDetectDevice);
}

void AE1_AudioController::schedulePoll(std::atomic<RunLoop*>& loopSlot, platform::Duration delay,
                                       const char* key, void (AE1_AudioController::*step)()) {
  // The poll runs on the caller's loop, so that thread must keep its loop running. The slot
  // remembers the latest loop, which lets the stop methods cancel there from another thread.
  RunLoop& loop = RunLoop::current();
  loopSlot.store(&loop);
  std::weak_ptr<int> alive = alive_;
  loop.postDelayed(
      delay,
      [this, alive, step] {
        if (alive.lock()) (this->*step)();  // a poll due after destruction would run on a freed object
      },
      this, key);
}

void AE1_AudioController::stopPollingDetectDevice() {
  if (RunLoop* loop = routeLoop_.load()) loop->cancel(this, kRouteKey);
}

void AE1_AudioController::pollingDetectDevice() {
  // Drops a poll still queued under this key, such as one added when an interruption ended, so
  // that chains do not pile up.
  stopPollingDetectDevice();
  const bool present = isDevicePresent();
  if (present && !isDevicePlugged_.load()) {
    isDevicePlugged_.store(true);
    TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_DevicePlugged);
  } else if (!present && isDevicePlugged_.load()) {
    isDevicePlugged_.store(false);
    TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_DeviceUnplugged);
  }
  // Queued only after the work is done, so the period is 100 ms plus the time taken by the query
  // and the observers.
  startPollingDetectDevice();
}

// ---------------------------------------------------------------------------------------------
// Volume

void AE1_AudioController::setupAudioVolume(double volume) {
  // Only stores the level; a running volume chain picks it up at its next step. The initial 0
  // leaves the output untouched.
  requiredAudioVolume_.store(volume);
}

void AE1_AudioController::enableVolumeAdjustInBackground(bool enable) {
  flagEnableVolAdjustInBackground_.store(enable);
}

// Applies the level at once and again every 200 ms until stopped. Unlike route polling, no enable
// flag guards it.
void AE1_AudioController::startPollingUpdateAudioVolume() {
  updateAudioVolume(requiredAudioVolume_.load());
  schedulePoll(volumeLoop_, platform::millis(200), kVolumeKey,
               &AE1_AudioController::pollingUpdateAudioVolume);
}

void AE1_AudioController::stopPollingUpdateAudioVolume() {
  if (RunLoop* loop = volumeLoop_.load()) loop->cancel(this, kVolumeKey);
}

void AE1_AudioController::pollingUpdateAudioVolume() {
  stopPollingUpdateAudioVolume();
  startPollingUpdateAudioVolume();
}

void AE1_AudioController::updateAudioVolume(double volume) {
  if (!flagEnableVolAdjustInBackground_.load() &&
      platform::Application::state() != platform::ApplicationState::Active)
    return;
  auto& session = AudioSession::shared();
  const float hardware = session.hardwareOutputVolume();
  // Levels are compared in whole tenths, cut off rather than rounded: 0.75 against 0.72 is 7
  // against 7 and changes nothing, while 1.0 against 0.95 is 10 against 9 and sets the volume. A
  // required volume of 0 or less is not applied.
  if (static_cast<int>(volume * 10) != static_cast<int>(hardware * 10.0f) && volume > 0)
    session.setApplicationMusicPlayerVolume(static_cast<float>(volume));
}

void AE1_AudioController::hideSystemVolumePopup() {
  std::weak_ptr<int> alive = alive_;
  platform::postToMain([this, alive] {
    if (alive.lock()) hideSystemVolumePopupOnMainThread();  // a controller freed meanwhile is not touched
  });
}

void AE1_AudioController::hideSystemVolumePopupOnMainThread() {
  // Adds at most one view per controller. The mark is a plain bool, so this must run on the main
  // thread, where hideSystemVolumePopup posts it.
  if (isAlreadyHidenSystemVolumeView_) return;
  platform::SystemVolumeView view;
  view.x = -2000;
  view.y = -2000;
  view.width = 0;
  view.height = 0;
  view.alpha = 0.1;
  view.userInteractionEnabled = false;
  AudioSession::shared().addHiddenVolumeView(view);
  isAlreadyHidenSystemVolumeView_ = true;
}

void AE1_AudioController::recordOriginalAudioVolumeLevel() {
  // Only logs the three levels; nothing is kept that could be used to restore them later.
  auto& session = AudioSession::shared();
  LOG_INFO(kTag, "hardware volume {:.2f}, application player {:.2f}, system player {:.2f}",
           session.hardwareOutputVolume(), session.applicationMusicPlayerVolume(),
           session.systemMusicPlayerVolume());
}

}  // namespace lumo::rivar
