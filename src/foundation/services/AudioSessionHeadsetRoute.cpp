/*
 * Turns the audio session's route notifications into headset events for registered listeners. The
 * constructor records the current route before it starts observing; each notification re-reads the
 * route name, compares it with the last one and passes on the reason. The mutex guards the last
 * route and the listener list, while ports and volume are asked of the session on each call.
 */
#include "foundation/services/AudioSessionHeadsetRoute.h"

namespace lumo {

using platform::AudioSession;

AudioSessionHeadsetRoute::AudioSessionHeadsetRoute() {
  // Held through registration, so a notification on another thread waits until the starting route
  // and observer id are set.
  std::lock_guard g(mutex_);
  lastRoute_ = routeName();
  observer_ = AudioSession::shared().addRouteObserver([this](platform::RouteChangeReason) { routeChanged(); });
}

AudioSessionHeadsetRoute::~AudioSessionHeadsetRoute() {
  AudioSession::shared().removeRouteObserver(observer_);
}

bool AudioSessionHeadsetRoute::isHeadsetRoute(const std::string& route) {
  return route == "Headphone" || route == "Headset" || route == "HeadsetInOut" ||
         route == "HeadphonesAndMicrophone";
}

std::vector<std::string> AudioSessionHeadsetRoute::portsOfRoute(const std::string& route) {
  if (isHeadsetRoute(route)) return {kAudioPortHeadphones};
  // Matches by prefix, so "SpeakerAndMicrophone" counts as the speaker too.
  if (route.rfind("Speaker", 0) == 0) return {kAudioPortBuiltInSpeaker};
  if (route.rfind("Receiver", 0) == 0) return {kAudioPortBuiltInReceiver};
  return {};
}

bool AudioSessionHeadsetRoute::setCategoryPlayback() {
  return AudioSession::shared().setCategory(platform::AudioSessionCategory::MediaPlayback) ==
         platform::kAudioOK;
}

bool AudioSessionHeadsetRoute::addPropertyListener(PropertyListener listener) {
  std::lock_guard g(mutex_);
  listeners_.push_back(std::move(listener));
  return true;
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

void AudioSessionHeadsetRoute::routeChanged() {
  const std::string now = routeName();
  std::vector<PropertyListener> listeners;
  int reason;
  {
    std::lock_guard g(mutex_);
    const bool was = isHeadsetRoute(lastRoute_);
    const bool is = isHeadsetRoute(now);
    // "Speaker" to "Headphone" is a new device; "Headphone" to "Headset" stays within headset
    // routes and counts as a category change.
    reason = !was && is   ? kRouteChangeReasonNewDeviceAvailable
             : was && !is ? kRouteChangeReasonOldDeviceUnavailable
                          : kRouteChangeReasonCategoryChange;
    lastRoute_ = now;
    // Copied so that listeners run without the lock; one added during a call first hears the next
    // change.
    listeners = listeners_;
  }
  platform::Value change = platform::Value::dict();
  change[kRouteChangeReasonKey] = reason;
  for (const auto& l : listeners) l(HeadsetAudioProperty::RouteChange, change);
}

}  // namespace lumo
