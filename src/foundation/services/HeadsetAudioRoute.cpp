/*
 * Holds the process's one audio route and implements the scripted route wholly in memory. The slot
 * is filled on first use, replaced by an install and emptied by a reset, under one mutex; the
 * scripted route guards its own fields with another. Listeners belong to the route they were added
 * to and are not carried over, so a route has to be installed before listeners register.
 */
#include "foundation/services/HeadsetAudioRoute.h"

#include "platform/core/Singletons.h"

namespace lumo {

namespace {

std::mutex& routeMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<HeadsetAudioRoute>& routeSlot() {
  // Never freed, so the slot stays usable while other statics are destroyed at exit.
  static auto* slot = new std::shared_ptr<HeadsetAudioRoute>();
  return *slot;
}

}  // namespace

HeadsetAudioRoute& HeadsetAudioRoute::current() {
  std::lock_guard g(routeMutex());
  // Registers the reset hook once, on the first call. The hook takes routeMutex itself, so it must
  // not run while that is held.
  static const bool registered = [] {
    platform::Singletons::registerReset("HeadsetAudioRoute", [] { HeadsetAudioRoute::reset(); });
    return true;
  }();
  (void)registered;
  auto& slot = routeSlot();
  if (!slot) slot = std::make_shared<ScriptedHeadsetAudioRoute>();
  return *slot;
}

void HeadsetAudioRoute::install(std::shared_ptr<HeadsetAudioRoute> route) {
  std::lock_guard g(routeMutex());
  // A null route just empties the slot; the next current() then builds a scripted one.
  routeSlot() = std::move(route);
}

void HeadsetAudioRoute::reset() {
  // Declared outside the locked block so that the old route is destroyed after the mutex is
  // released, and its destructor may use this class again.
  std::shared_ptr<HeadsetAudioRoute> old;
  {
    std::lock_guard g(routeMutex());
    old.swap(routeSlot());
  }
}

bool ScriptedHeadsetAudioRoute::setCategoryPlayback() {
  std::lock_guard g(mutex_);
  // A failure leaves playback_ as it was.
  if (categoryFails_) return false;
  playback_ = true;
  return true;
}

bool ScriptedHeadsetAudioRoute::addPropertyListener(PropertyListener listener) {
  std::lock_guard g(mutex_);
  listeners_.push_back(std::move(listener));
  return true;
}

std::string ScriptedHeadsetAudioRoute::routeName() const {
  std::lock_guard g(mutex_);
  return route_;
}

std::vector<std::string> ScriptedHeadsetAudioRoute::outputPortTypes() const {
  std::lock_guard g(mutex_);
  return ports_;
}

void ScriptedHeadsetAudioRoute::setOutputVolume(float volume) {
  std::lock_guard g(mutex_);
  volume_ = volume;
  volumeChanges_.push_back(volume);
}

float ScriptedHeadsetAudioRoute::outputVolume() const {
  std::lock_guard g(mutex_);
  return volume_;
}

void ScriptedHeadsetAudioRoute::setRoute(std::string name, std::vector<std::string> outputPorts) {
  std::lock_guard g(mutex_);
  route_ = std::move(name);
  ports_ = std::move(outputPorts);
}

void ScriptedHeadsetAudioRoute::notify(HeadsetAudioProperty property, int reason) {
  // The listeners run on a copy, without the mutex: one that sets the volume on this route would
  // otherwise deadlock. A listener added meanwhile first hears the next change.
  std::vector<PropertyListener> listeners;
  {
    std::lock_guard g(mutex_);
    listeners = listeners_;
  }
  platform::Value change = platform::Value::dict();
  if (property == HeadsetAudioProperty::RouteChange) change[kRouteChangeReasonKey] = reason;
  for (const auto& l : listeners) l(property, change);
}

void ScriptedHeadsetAudioRoute::plug() {
  // The route changes before the notice goes out, so a listener that asks for the ports already
  // sees the headphones.
  setRoute("HeadsetInOut", {kAudioPortHeadphones});
  notify(HeadsetAudioProperty::RouteChange, kRouteChangeReasonNewDeviceAvailable);
}

void ScriptedHeadsetAudioRoute::unplug() {
  setRoute("SpeakerAndMicrophone", {kAudioPortBuiltInSpeaker});
  notify(HeadsetAudioProperty::RouteChange, kRouteChangeReasonOldDeviceUnavailable);
}

bool ScriptedHeadsetAudioRoute::categoryIsPlayback() const {
  std::lock_guard g(mutex_);
  return playback_;
}

size_t ScriptedHeadsetAudioRoute::listenerCount() const {
  std::lock_guard g(mutex_);
  return listeners_.size();
}

std::vector<float> ScriptedHeadsetAudioRoute::volumeChanges() const {
  std::lock_guard g(mutex_);
  return volumeChanges_;
}

void ScriptedHeadsetAudioRoute::setCategoryFails(bool fails) {
  std::lock_guard g(mutex_);
  categoryFails_ = fails;
}

}  // namespace lumo
