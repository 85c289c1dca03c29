#include "foundation/services/AudioSessionHeadsetRoute.h"

namespace lumo {

using platform::AudioSession;
using platform::AudioSessionProperty;

AudioSessionHeadsetRoute::AudioSessionHeadsetRoute() {
  tryRegister();
}

bool AudioSessionHeadsetRoute::tryRegister() {
  std::lock_guard g(mutex_);
  if (registered_) return true;
  lastRoute_ = routeName();
  registered_ = AudioSession::shared().addPropertyListener(AudioSessionProperty::AudioRouteChange,
                                                           &AudioSessionHeadsetRoute::onProperty,
                                                           this) == platform::kAudioOK;
  return registered_;
}

AudioSessionHeadsetRoute::~AudioSessionHeadsetRoute() {
  std::lock_guard g(mutex_);
  if (registered_)
    AudioSession::shared().removePropertyListener(AudioSessionProperty::AudioRouteChange,
                                                  &AudioSessionHeadsetRoute::onProperty, this);
}

bool AudioSessionHeadsetRoute::isHeadsetRoute(const std::string& route) {
  return route == "Headphone" || route == "Headset" || route == "HeadsetInOut" ||
         route == "HeadphonesAndMicrophone";
}

std::vector<std::string> AudioSessionHeadsetRoute::portsOfRoute(const std::string& route) {
  if (isHeadsetRoute(route)) return {kAudioPortHeadphones};
  if (route.rfind("Speaker", 0) == 0) return {kAudioPortBuiltInSpeaker};
  if (route.rfind("Receiver", 0) == 0) return {kAudioPortBuiltInReceiver};
  return {};
}

bool AudioSessionHeadsetRoute::setCategoryPlayback() {
  tryRegister();
  return AudioSession::shared().setCategory(platform::AudioSessionCategory::MediaPlayback) ==
         platform::kAudioOK;
}

bool AudioSessionHeadsetRoute::addPropertyListener(PropertyListener listener) {
  const bool ok = tryRegister();
  std::lock_guard g(mutex_);
  listeners_.push_back(std::move(listener));
  return ok;
}

std::string AudioSessionHeadsetRoute::routeName() const {
  std::string name;
  if (AudioSession::shared().getRouteName(&name) != platform::kAudioOK) return {};
  return name;
}

std::vector<std::string> AudioSessionHeadsetRoute::outputPortTypes() const {
  return portsOfRoute(routeName());
}

void AudioSessionHeadsetRoute::setOutputVolume(float volume) {
  AudioSession::shared().setApplicationMusicPlayerVolume(volume);
}

float AudioSessionHeadsetRoute::outputVolume() const {
  return AudioSession::shared().applicationMusicPlayerVolume();
}

void AudioSessionHeadsetRoute::onProperty(void* self, AudioSessionProperty property) {
  if (property == AudioSessionProperty::AudioRouteChange)
    static_cast<AudioSessionHeadsetRoute*>(self)->routeChanged();
}

void AudioSessionHeadsetRoute::routeChanged() {
  const std::string now = routeName();
  std::vector<PropertyListener> listeners;
  int reason;
  {
    std::lock_guard g(mutex_);
    const bool was = isHeadsetRoute(lastRoute_);
    const bool is = isHeadsetRoute(now);
    reason = !was && is   ? kRouteChangeReasonNewDeviceAvailable
             : was && !is ? kRouteChangeReasonOldDeviceUnavailable
                          : kRouteChangeReasonCategoryChange;
    lastRoute_ = now;
    listeners = listeners_;
  }
  platform::Value change = platform::Value::dict();
  change[kRouteChangeReasonKey] = reason;
  for (const auto& l : listeners) l(HeadsetAudioProperty::RouteChange, change);
}

}  // namespace lumo
