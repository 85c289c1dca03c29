#pragma once
// The headset route over the platform audio session: route changes become change descriptions
// with a reason (1 when a headset-type route appeared, 2 when it went, 3 for any other change),
// the output ports follow from the route name, and the volume is the application music player's.
// The application installs it with HeadsetAudioRoute::install at start-up. The session accepts
// listeners only once it is initialised: until then the route registers again at each use, and
// changes before that are not heard.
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
  static void onProperty(void* self, platform::AudioSessionProperty property);
  void routeChanged();
  bool tryRegister();

  mutable std::recursive_mutex mutex_;
  std::string lastRoute_;
  std::vector<PropertyListener> listeners_;
  bool registered_ = false;
};

}  // namespace lumo
