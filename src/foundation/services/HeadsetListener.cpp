/*
 * Answers route changes by setting the output volume and telling a weakly held delegate.
 * Construction registers a property listener with the current route; each plug or pull picks a
 * volume from the shared state, sets it on the route and then reaches the delegate on the main
 * thread. Callbacks hold that state weakly, so they fall silent once the listener is destroyed.
 * The static queries read the route afresh and need no instance.
 */
#include "foundation/services/HeadsetListener.h"

#include <cstdlib>
#include <string>

#include "foundation/services/HeadsetAudioRoute.h"
#include "platform/core/Device.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo {

// The mutex guards all the other fields, since a route may report a change on another thread while
// a setter runs.
struct HeadsetListener::State {
  mutable std::mutex mutex;
  std::weak_ptr<HeadsetListenerDelegate> delegate;
  float maxVolume = 1.0f;
  float minVolume = 0.3f;
};

namespace {

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

std::unique_ptr<HeadsetListener>& sharedSlot() {
  static auto* slot = new std::unique_ptr<HeadsetListener>();
  return *slot;
}

}  // namespace

HeadsetListener& HeadsetListener::sharedHeadsetListener() {
  std::lock_guard g(sharedMutex());
  static const bool registered = [] {
    platform::Singletons::registerReset("HeadsetListener", [] {
      // Swapped out under the lock but destroyed after it, so the destructor's observer removal
      // runs without sharedMutex held.
      std::unique_ptr<HeadsetListener> old;
      {
        std::lock_guard g2(sharedMutex());
        old.swap(sharedSlot());
      }
    });
    return true;
  }();
  (void)registered;
  auto& slot = sharedSlot();
  // The constructor runs under sharedMutex and takes the route's lock inside it, so code holding
  // the route's lock must not ask for the shared listener.
  if (!slot) slot = std::make_unique<HeadsetListener>();
  return *slot;
}

HeadsetListener::HeadsetListener() : state_(std::make_shared<State>()) {
  auto& route = HeadsetAudioRoute::current();
  route.setCategoryPlayback();  // a failure is ignored
  // The listener holds only the state, so a route that outlives this object calls nothing.
  std::weak_ptr<State> weak = state_;
  route.addPropertyListener([weak](HeadsetAudioProperty property, const platform::Value& change) {
    if (property != HeadsetAudioProperty::RouteChange) return;
    if (auto state = weak.lock())
      routeChanged(state, static_cast<int32_t>(change[kRouteChangeReasonKey].asInt(0)));
  });
  platform::NotificationCenter::defaultCenter().addObserver(
      this, kRouteChangeNotification, [](const platform::Notification& n) {
        // The reason is read and nothing more is done: the property listener above acts.
        (void)n.userInfo[kRouteChangeReasonInfoKey].asInt(0);
      });
}

// Only the notification observer is removed. The property listener stays with the route, where its
// weak pointer no longer locks.
HeadsetListener::~HeadsetListener() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void HeadsetListener::routeChanged(const std::shared_ptr<State>& state, int reason) {
  bool pluggedIn;
  float volume;
  {
    std::lock_guard g(state->mutex);
    // With the default levels, reason 1 gives volume 1.0 and reason 2 gives 0.3; another reason,
    // such as 3, changes no volume and tells nobody.
    if (reason == kRouteChangeReasonNewDeviceAvailable) {
      pluggedIn = true;
      volume = state->maxVolume;
    } else if (reason == kRouteChangeReasonOldDeviceUnavailable) {
      pluggedIn = false;
      volume = state->minVolume;
    } else {
      return;
    }
  }
  // Done after the state's mutex is released, so a route that calls back into the listener from
  // here cannot deadlock on it.
  HeadsetAudioRoute::current().setOutputVolume(volume);
  // The reader manager hears each plug and pull once, in order, on the main thread.
  std::weak_ptr<State> weak = state;
  // The delegate is looked up when this runs, not when it is queued, so one replaced or destroyed
  // in between is respected.
  auto tell = [weak, pluggedIn] {
    auto live = weak.lock();
    if (!live) return;
    std::shared_ptr<HeadsetListenerDelegate> delegate;
    {
      // Held only for the lookup: the delegate may call setDelegate from its callback.
      std::lock_guard g(live->mutex);
      delegate = live->delegate.lock();
    }
    if (delegate) delegate->headsetListenerPlugIn(pluggedIn);
  };
  if (platform::RunLoop::isMainThread())
    tell();
  else
    platform::postToMain(std::move(tell));
}

bool HeadsetListener::isHeadsetPluggedIn() {
  for (const auto& port : HeadsetAudioRoute::current().outputPortTypes())
    if (port == kAudioPortHeadphones || port == kAudioPortHeadsetMic) return true;
  return false;
}

bool HeadsetListener::hasHeadphone() {
  // Compared as a number because "10.3" would sort before "7.0" as text. From 7 on the port types
  // decide, below that the route's name; a version that does not parse counts as 0.
  if (std::atof(platform::Device::values().systemVersion.c_str()) >= 7.0) return isHeadsetPluggedIn();
  const std::string route = HeadsetAudioRoute::current().routeName();
  return route == "Headphone" || route == "Headset" || route == "HeadsetInOut" ||
         route == "HeadphonesAndMicrophone";
}

void HeadsetListener::setDelegate(std::weak_ptr<HeadsetListenerDelegate> delegate) {
  std::lock_guard g(state_->mutex);
  state_->delegate = std::move(delegate);
}

std::shared_ptr<HeadsetListenerDelegate> HeadsetListener::delegate() const {
  std::lock_guard g(state_->mutex);
  // Null when no delegate was set or it is gone; otherwise the result keeps it alive while the
  // caller uses it.
  return state_->delegate.lock();
}

float HeadsetListener::defaultMaxVolume() const {
  std::lock_guard g(state_->mutex);
  return state_->maxVolume;
}

void HeadsetListener::setDefaultMaxVolume(float v) {
  std::lock_guard g(state_->mutex);
  // Takes effect at the next plug; the present output volume is left alone.
  state_->maxVolume = v;
}

float HeadsetListener::defaultMinVolume() const {
  std::lock_guard g(state_->mutex);
  return state_->minVolume;
}

void HeadsetListener::setDefaultMinVolume(float v) {
  std::lock_guard g(state_->mutex);
  state_->minVolume = v;
}

}  // namespace lumo
