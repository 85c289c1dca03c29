#pragma once
// The headset route over the platform audio session: route changes become change descriptions
// with a reason (1 when a headset-type route appeared, 2 when it went, 3 for any other change),
// the output ports follow from the route name, and the volume is the application music player's.
// The application installs it with HeadsetAudioRoute::install at start-up. It observes the
// system's route-change notification, heard whether or not a reader has initialised the session
// yet (nothing else initialises it: a route that waited for that missed the plugs and pulls).
#include <mutex>
#include <string>
#include <vector>

#include "foundation/services/HeadsetAudioRoute.h"
#include "platform/audio/AudioSession.h"

namespace lumo {

class AudioSessionHeadsetRoute : public HeadsetAudioRoute {
 public:
  AudioSessionHeadsetRoute();
  ~AudioSessionHeadsetRoute() override;
  AudioSessionHeadsetRoute(const AudioSessionHeadsetRoute&) = delete;
  AudioSessionHeadsetRoute& operator=(const AudioSessionHeadsetRoute&) = delete;

  bool setCategoryPlayback() override;
  bool addPropertyListener(PropertyListener listener) override;
  std::string routeName() const override;
  std::vector<std::string> outputPortTypes() const override;
  void setOutputVolume(float volume) override;
  float outputVolume() const override;

  static bool isHeadsetRoute(const std::string& route);
  static std::vector<std::string> portsOfRoute(const std::string& route);

 private:
  void routeChanged();

  mutable std::recursive_mutex mutex_;
  std::string lastRoute_;
  std::vector<PropertyListener> listeners_;
  int observer_ = 0;
};

}  // namespace lumo
