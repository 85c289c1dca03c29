/*
 * Simulates a device's audio session in memory: activation, category, route, gain, volume and
 * record permission. Application calls read and change that state, while the simulation side sets
 * routes, interruptions and faults and triggers the matching listeners. The state is guarded by
 * one mutex, and callbacks are copied under it and called after its release, so they may call the
 * session again. initialize() has to succeed before the category, activation and property listener
 * calls are accepted.
 */
#include "platform/audio/AudioSession.h"

#include <algorithm>

#include "platform/core/Singletons.h"

namespace lumo::platform {

AudioSession& AudioSession::shared() {
  static AudioSession* session = [] {
    // Not deleted, so the pointer held by the reset hook stays valid.
    auto* s = new AudioSession();
    Singletons::registerReset("AudioSession", [s] { s->reset(); });
    return s;
  }();
  return *session;
}

AudioSession::AudioSession() = default;

// Returns to the starting state without calling anyone: waiting permission completions are dropped
// unanswered. nextRouteObserver_ is left alone, so an id from before the reset cannot remove an
// observer added after it.
void AudioSession::reset() {
  std::lock_guard lock(mutex_);
  faults_ = {};
  initialized_ = false;
  active_ = false;
  activations_ = 0;
  category_ = AudioSessionCategory::None;
  interruption_ = nullptr;
  interruptionUserData_ = nullptr;
  listeners_.clear();
  routeObservers_.clear();
  route_ = kRouteReceiverAndMicrophone;
  routeChangeReason_ = RouteChangeReason::Unknown;
  inputAvailable_ = true;
  otherAudio_ = false;
  gainSettable_ = true;
  inputGain_ = 0.5f;
  hardwareVolume_ = 0.5f;
  systemPlayerVolume_ = 0.5f;
  permission_ = RecordPermission::Granted;
  permissionRequestSupported_ = true;
  pendingPermission_.clear();
  played_.clear();
  volumeViews_.clear();
  windowHook_ = nullptr;
}

AudioStatus AudioSession::initialize(InterruptionListener listener, void* userData) {
  std::lock_guard lock(mutex_);
  if (faults_.initialize) return kAudioFailed;
  // A second call keeps the first listener and its user data. A null listener is accepted;
  // interruptions then change the state silently.
  if (initialized_) return kAudioSessionAlreadyInitialized;
  initialized_ = true;
  interruption_ = listener;
  interruptionUserData_ = userData;
  return kAudioOK;
}

void AudioSession::setInterruptionUserData(void* userData) {
  std::lock_guard lock(mutex_);
  interruptionUserData_ = userData;
}

void* AudioSession::interruptionUserData() const {
  std::lock_guard lock(mutex_);
  return interruptionUserData_;
}

AudioStatus AudioSession::setCategory(AudioSessionCategory category) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kAudioSessionNotInitialized;
  if (faults_.setCategory) return kAudioSessionIncompatibleCategory;
  category_ = category;
  return kAudioOK;
}

AudioStatus AudioSession::setActive(bool active) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kAudioSessionNotInitialized;
  if (active) {
    if (faults_.activate) return kAudioSessionBusy;
    // Counts changes from inactive to active, not calls: true, true, false, true makes 2.
    if (!active_) ++activations_;
    active_ = true;
    return kAudioOK;
  }
  if (faults_.deactivate) return kAudioSessionBusy;
  // Also the answer after an interruption or a server death, as both have already cleared active_.
  if (!active_) return kAudioSessionNotActive;
  active_ = false;
  return kAudioOK;
}

AudioStatus AudioSession::addPropertyListener(AudioSessionProperty property, PropertyListener listener,
                                              void* userData) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kAudioSessionNotInitialized;
  if (listener == nullptr) return kAudioParameterError;
  if ((property == AudioSessionProperty::AudioRouteChange && faults_.addRouteChangeListener) ||
      (property == AudioSessionProperty::AudioInputAvailable && faults_.addInputAvailableListener) ||
      (property == AudioSessionProperty::ServerDied && faults_.addServerDiedListener))
    return kAudioFailed;
  // Duplicates are kept, so a listener added twice is called twice per change.
  listeners_.push_back({property, listener, userData});
  return kAudioOK;
}

AudioStatus AudioSession::removePropertyListener(AudioSessionProperty property, PropertyListener listener,
                                                 void* userData) {
  std::lock_guard lock(mutex_);
  const auto before = listeners_.size();
  // Property, function and user data must all match, and every such entry goes. An error reports
  // that nothing matched.
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.property == property && l.fn == listener && l.userData == userData;
  });
  return listeners_.size() != before ? kAudioOK : kAudioParameterError;
}

int AudioSession::addRouteObserver(RouteObserver observer) {
  std::lock_guard lock(mutex_);
  const int id = ++nextRouteObserver_;
  // An empty observer still uses up an id but is not stored, so notifyRouteChange() need not test
  // for one.
  if (observer) routeObservers_.emplace_back(id, std::move(observer));
  return id;
}

void AudioSession::removeRouteObserver(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(routeObservers_, [id](const auto& o) { return o.first == id; });
}

size_t AudioSession::routeObserverCount() const {
  std::lock_guard lock(mutex_);
  return routeObservers_.size();
}

AudioStatus AudioSession::getRouteName(std::string* name) const {
  std::lock_guard lock(mutex_);
  // A null pointer gives the same status as the simulated failure here, unlike
  // getOtherAudioIsPlaying(), which reports a parameter error.
  if (faults_.routeQuery || name == nullptr) return kAudioFailed;
  *name = route_;
  return kAudioOK;
}

AudioStatus AudioSession::getInputAvailable(bool* available) const {
  std::lock_guard lock(mutex_);
  if (faults_.inputAvailableQuery || available == nullptr) return kAudioFailed;
  *available = inputAvailable_;
  return kAudioOK;
}

AudioStatus AudioSession::getOtherAudioIsPlaying(bool* playing) const {
  std::lock_guard lock(mutex_);
  if (playing == nullptr) return kAudioParameterError;
  *playing = otherAudio_;
  return kAudioOK;
}

AudioStatus AudioSession::getInputGainAvailable(bool* available) const {
  std::lock_guard lock(mutex_);
  if (available == nullptr) return kAudioParameterError;
  *available = gainSettable_;
  return kAudioOK;
}

AudioStatus AudioSession::setInputGain(float gain) {
  std::lock_guard lock(mutex_);
  if (!gainSettable_) return kAudioFailed;
  // Out-of-range gains are limited, not refused: 1.5 is stored as 1.0 and still reports success.
  inputGain_ = std::clamp(gain, 0.0f, 1.0f);
  return kAudioOK;
}

float AudioSession::hardwareOutputVolume() const {
  std::lock_guard lock(mutex_);
  return hardwareVolume_;
}

void AudioSession::setApplicationMusicPlayerVolume(float volume) {
  std::lock_guard lock(mutex_);
  // Shares its value with the hardware volume, so hardwareOutputVolume() changes too;
  // systemPlayerVolume_ stays as it is.
  hardwareVolume_ = std::clamp(volume, 0.0f, 1.0f);
}

float AudioSession::applicationMusicPlayerVolume() const {
  // Takes no lock of its own because hardwareOutputVolume() does.
  return hardwareOutputVolume();
}

float AudioSession::systemMusicPlayerVolume() const {
  std::lock_guard lock(mutex_);
  return systemPlayerVolume_;
}

bool AudioSession::respondsToRecordPermissionRequest() const {
  std::lock_guard lock(mutex_);
  return permissionRequestSupported_;
}

// A decided permission is answered at once on the calling thread, with the lock released. An
// undetermined one stores the completion until answerRecordPermission().
void AudioSession::requestRecordPermission(std::function<void(bool)> completion) {
  RecordPermission decided;
  {
    std::lock_guard lock(mutex_);
    decided = permission_;
    if (decided == RecordPermission::Undetermined) {
      pendingPermission_.push_back(std::move(completion));
      return;
    }
  }
  if (completion) completion(decided == RecordPermission::Granted);
}

// Answers the waiting requests in the order they came. The decision is stored and the list emptied
// first, so each completion runs once, and a completion that asks again is answered immediately.
void AudioSession::answerRecordPermission(bool granted) {
  std::vector<std::function<void(bool)>> pending;
  {
    std::lock_guard lock(mutex_);
    permission_ = granted ? RecordPermission::Granted : RecordPermission::Denied;
    pending.swap(pendingPermission_);
  }
  for (auto& c : pending)
    if (c) c(granted);
}

void AudioSession::playMediaFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  played_.push_back(path);
}

void AudioSession::addHiddenVolumeView(const SystemVolumeView& view) {
  WindowHook hook;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the hook runs without the lock and may call the session.
    hook = windowHook_;
  }
  SystemVolumeView v = view;
  // The hook's answer replaces whatever inWindow the caller passed; without a hook it is false.
  v.inWindow = hook ? hook(view) : false;
  std::lock_guard lock(mutex_);
  volumeViews_.push_back(v);
}

void AudioSession::setFirstWindowHook(WindowHook hook) {
  std::lock_guard lock(mutex_);
  windowHook_ = std::move(hook);
}

// Calls the listeners of one property in the order they were added. Working on a copy lets a
// listener add or remove entries during the loop; such changes count from the next notification.
void AudioSession::notify(AudioSessionProperty property) {
  std::vector<Listener> copy;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_)
      if (l.property == property) copy.push_back(l);
  }
  for (const auto& l : copy) l.fn(l.userData, property);
}

void AudioSession::setRoute(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    // Setting the current route again tells nobody.
    if (route_ == name) return;
    route_ = name;
  }
  // Moving to either built-in route is reported as the loss of a device, even when coming from the
  // other built-in one; any other name counts as a new device.
  notifyRouteChange(name == kRouteReceiverAndMicrophone || name == kRouteSpeakerAndMicrophone
                        ? RouteChangeReason::OldDeviceUnavailable
                        : RouteChangeReason::NewDeviceAvailable);
}

// Sends the notifications without touching route_, so a change can be announced while the route
// name stays the same.
void AudioSession::announceRouteChange(RouteChangeReason reason) {
  notifyRouteChange(reason);
}

// Property listeners receive no reason and read it through routeChangeReason(), so it is set just
// while they run. Observers come second and get it as an argument.
void AudioSession::notifyRouteChange(RouteChangeReason reason) {
  RouteChangeReason previous;
  {
    std::lock_guard lock(mutex_);
    previous = routeChangeReason_;
    routeChangeReason_ = reason;
  }
  notify(AudioSessionProperty::AudioRouteChange);
  std::vector<RouteObserver> observers;
  {
    std::lock_guard lock(mutex_);
    // Puts back the earlier reason rather than a fixed value, so changes can nest: if a listener
    // sets another route, the inner call restores the outer reason for the remaining listeners.
    routeChangeReason_ = previous;
    // Copied after the listeners have run, so an observer added by one of them is already told of
    // this change.
    for (const auto& o : routeObservers_) observers.push_back(o.second);
  }
  for (const auto& o : observers) o(reason);
}

RouteChangeReason AudioSession::routeChangeReason() const {
  std::lock_guard lock(mutex_);
  return routeChangeReason_;
}

void AudioSession::setInputAvailable(bool available) {
  {
    std::lock_guard lock(mutex_);
    // Listeners hear of real changes only.
    if (inputAvailable_ == available) return;
    inputAvailable_ = available;
  }
  notify(AudioSessionProperty::AudioInputAvailable);
}

// Calls no listener; the application learns of it by asking getOtherAudioIsPlaying().
void AudioSession::setOtherAudioPlaying(bool playing) {
  std::lock_guard lock(mutex_);
  otherAudio_ = playing;
}

void AudioSession::setInputGainSettable(bool settable) {
  std::lock_guard lock(mutex_);
  // Affects later setInputGain() calls; the stored gain is kept.
  gainSettable_ = settable;
}

void AudioSession::setHardwareOutputVolume(float volume) {
  std::lock_guard lock(mutex_);
  hardwareVolume_ = std::clamp(volume, 0.0f, 1.0f);
}

// Does not answer completions already waiting; answerRecordPermission() does that.
void AudioSession::setRecordPermission(RecordPermission permission) {
  std::lock_guard lock(mutex_);
  permission_ = permission;
}

void AudioSession::setRecordPermissionRequestSupported(bool supported) {
  std::lock_guard lock(mutex_);
  // Changes just what respondsToRecordPermissionRequest() reports; requestRecordPermission() does
  // not consult it.
  permissionRequestSupported_ = supported;
}

void AudioSession::beginInterruption() {
  InterruptionListener fn;
  void* user;
  {
    std::lock_guard lock(mutex_);
    // Cleared before the listener is called, so the listener already sees an inactive session.
    active_ = false;
    fn = interruption_;
    user = interruptionUserData_;
  }
  if (fn) fn(user, AudioInterruptionState::Begin);
}

// Does not restore active_; the application has to call setActive(true) again, which counts as a
// new activation.
void AudioSession::endInterruption() {
  InterruptionListener fn;
  void* user;
  {
    std::lock_guard lock(mutex_);
    fn = interruption_;
    user = interruptionUserData_;
  }
  if (fn) fn(user, AudioInterruptionState::End);
}

void AudioSession::killMediaServer() {
  {
    std::lock_guard lock(mutex_);
    // Category, listeners and initialized_ survive, so the session can be activated again without
    // initialize().
    active_ = false;
  }
  notify(AudioSessionProperty::ServerDied);
}

// Returns the live flags: one set through this reference makes the matching calls fail until it is
// cleared or reset() runs.
AudioSession::Faults& AudioSession::faults() {
  return faults_;
}

bool AudioSession::isInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}
bool AudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}
AudioSessionCategory AudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}
float AudioSession::inputGain() const {
  std::lock_guard lock(mutex_);
  return inputGain_;
}
size_t AudioSession::listenerCount(AudioSessionProperty property) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(listeners_.begin(), listeners_.end(),
                                           [&](const Listener& l) { return l.property == property; }));
}
// Returns a copy, which later playMediaFile() calls do not change.
std::vector<std::string> AudioSession::playedMediaFiles() const {
  std::lock_guard lock(mutex_);
  return played_;
}
std::vector<SystemVolumeView> AudioSession::hiddenVolumeViews() const {
  std::lock_guard lock(mutex_);
  return volumeViews_;
}
int AudioSession::activationCount() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

}  // namespace lumo::platform
