#pragma once
// What the headset listener needs of the phone's audio: the playback category, the route-change
// listener, the current route (its name and output port types) and the output volume. The
// application connects it to the audio session by installing an implementation; the default one
// is a scripted route for tests and for runs without audio (built-in speaker, nothing plugged).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo {

enum class HeadsetAudioProperty { RouteChange, InputAvailable, Other };

// Key of the change description that holds the reason of a route change (32-bit integer).
inline constexpr const char* kRouteChangeReasonKey = "OutputDeviceDidChange_Reason";
inline constexpr int kRouteChangeReasonNewDeviceAvailable = 1;
inline constexpr int kRouteChangeReasonOldDeviceUnavailable = 2;
inline constexpr int kRouteChangeReasonCategoryChange = 3;

// Output port types.
inline constexpr const char* kAudioPortHeadphones = "Headphones";
inline constexpr const char* kAudioPortHeadsetMic = "HeadsetMic";
inline constexpr const char* kAudioPortBuiltInSpeaker = "Speaker";
inline constexpr const char* kAudioPortBuiltInReceiver = "Receiver";

class HeadsetAudioRoute {
 public:
  using PropertyListener = std::function<void(HeadsetAudioProperty property, const platform::Value& change)>;

  virtual ~HeadsetAudioRoute() = default;

  static HeadsetAudioRoute& current();
  static void install(std::shared_ptr<HeadsetAudioRoute> route);
  static void reset();  // back to a fresh scripted route

  // Returns false on failure.
  virtual bool setCategoryPlayback() = 0;
  virtual bool addPropertyListener(PropertyListener listener) = 0;
  virtual std::string routeName() const = 0;
  virtual std::vector<std::string> outputPortTypes() const = 0;
  // The application music player's volume (the system output volume).
  virtual void setOutputVolume(float volume) = 0;
  virtual float outputVolume() const = 0;
};

// The scripted route: tests plug and pull devices and read what the listener did.
class ScriptedHeadsetAudioRoute : public HeadsetAudioRoute {
 public:
  bool setCategoryPlayback() override;
  bool addPropertyListener(PropertyListener listener) override;
  std::string routeName() const override;
  std::vector<std::string> outputPortTypes() const override;
  void setOutputVolume(float volume) override;
  float outputVolume() const override;

  // Device side: sets the route without telling anyone.
  void setRoute(std::string name, std::vector<std::string> outputPorts);
  // Tells every listener of a property change; a route change carries `reason`.
  void notify(HeadsetAudioProperty property, int reason);
  // Plugs a headset-type device in (route "HeadsetInOut", headset ports, reason 1) or pulls it
  // out (route "SpeakerAndMicrophone", speaker port, reason 2).
  void plug();
  void unplug();

  bool categoryIsPlayback() const;
  size_t listenerCount() const;
  std::vector<float> volumeChanges() const;
  void setCategoryFails(bool fails);

 private:
  mutable std::mutex mutex_;
  std::string route_ = "SpeakerAndMicrophone";
  std::vector<std::string> ports_{kAudioPortBuiltInSpeaker};
  std::vector<PropertyListener> listeners_;
  bool playback_ = false;
  bool categoryFails_ = false;
  float volume_ = 0.5f;
  std::vector<float> volumeChanges_;
};

}  // namespace lumo
