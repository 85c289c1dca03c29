#pragma once
// Stand-in for the device's audio session services: category, activation, interruptions, property
// listeners (route change, input availability, media server death), the current route name, input
// availability and gain, the record permission, the hardware output volume and the music players'
// volumes. Tests and the virtual headset jack drive the device side (plugging, interruptions,
// other audio, failures).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace lumo::platform {

enum class AudioSessionCategory {
  None,
  AmbientSound,
  SoloAmbientSound,
  MediaPlayback,
  RecordAudio,
  PlayAndRecord
};

enum class AudioSessionProperty { AudioRouteChange, AudioInputAvailable, ServerDied };

enum class AudioInterruptionState : uint32_t { Begin = 1, End = 0 };

enum class RecordPermission { Undetermined, Granted, Denied };

// Route names the session reports.
inline constexpr const char* kRouteHeadsetInOut = "HeadsetInOut";
inline constexpr const char* kRouteHeadphone = "Headphone";
inline constexpr const char* kRouteReceiverAndMicrophone = "ReceiverAndMicrophone";
inline constexpr const char* kRouteSpeakerAndMicrophone = "SpeakerAndMicrophone";
inline constexpr const char* kRouteHeadphonesAndMicrophone = "HeadphonesAndMicrophone";

// Why the route changed ("OutputDeviceDidChange_Reason" of a route-change notification).
enum class RouteChangeReason : uint32_t {
  Unknown = 0,
  NewDeviceAvailable = 1,
  OldDeviceUnavailable = 2,
  CategoryChange = 3,
  Override = 4
};

// A volume view that was created to hide the system volume overlay.
struct SystemVolumeView {
  double x = 0, y = 0, width = 0, height = 0;
  double alpha = 1;
  bool userInteractionEnabled = true;
  bool inWindow = false;
};

class AudioSession {
 public:
  using InterruptionListener = void (*)(void* userData, AudioInterruptionState state);
  using PropertyListener = void (*)(void* userData, AudioSessionProperty property);

  // Failures the device can be made to report.
  struct Faults {
    bool initialize = false;
    bool setCategory = false;
    bool addRouteChangeListener = false;
    bool addInputAvailableListener = false;
    bool addServerDiedListener = false;
    bool activate = false;
    bool deactivate = false;
    bool routeQuery = false;
    bool inputAvailableQuery = false;
  };

  static AudioSession& shared();

  // ---- Application side
  AudioStatus initialize(InterruptionListener listener, void* userData);
  // Hands interruptions to another object (or none) after the session was initialised.
  void setInterruptionUserData(void* userData);
  void* interruptionUserData() const;
  AudioStatus setCategory(AudioSessionCategory category);
  AudioStatus setActive(bool active);
  AudioStatus addPropertyListener(AudioSessionProperty property, PropertyListener listener, void* userData);
  AudioStatus removePropertyListener(AudioSessionProperty property, PropertyListener listener,
                                     void* userData);
  // The system's route-change notification: heard whether or not the session was initialised
  // (the property listeners above need an initialised session), with the reason of the change.
  // The id it returns removes the observer.
  using RouteObserver = std::function<void(RouteChangeReason reason)>;
  int addRouteObserver(RouteObserver observer);
  void removeRouteObserver(int id);
  // The current route name; empty when there is no route.
  AudioStatus getRouteName(std::string* name) const;
  AudioStatus getInputAvailable(bool* available) const;
  // The reason of the route change being delivered (read it inside a route-change listener).
  RouteChangeReason routeChangeReason() const;
  AudioStatus getOtherAudioIsPlaying(bool* playing) const;
  AudioStatus getInputGainAvailable(bool* available) const;
  AudioStatus setInputGain(float gain);
  float hardwareOutputVolume() const;
  // The application's music player volume; setting it moves the hardware output volume.
  void setApplicationMusicPlayerVolume(float volume);
  float applicationMusicPlayerVolume() const;
  float systemMusicPlayerVolume() const;
  // Record permission: whether the request exists on this system, and the request itself. The
  // completion runs at once when the user has decided, else when the device answers.
  bool respondsToRecordPermissionRequest() const;
  void requestRecordPermission(std::function<void(bool granted)> completion);
  // A media player playing a file once (used by the audio recovery).
  void playMediaFile(const std::string& path);
  // A volume view created off-screen to hide the overlay; attached to the first window when the
  // user-interface layer installed a window hook.
  void addHiddenVolumeView(const SystemVolumeView& view);
  using WindowHook = std::function<bool(const SystemVolumeView&)>;
  void setFirstWindowHook(WindowHook hook);

  // ---- Device side (tests, the virtual jack)
  // Notifies route-change listeners when it changes: reason 2 (old device unavailable) when the
  // route goes back to the built-in receiver, else reason 1 (new device available).
  void setRoute(const std::string& name);
  // Notifies route-change listeners with `reason`, the route staying as it is (e.g. a category
  // change, reason 3).
  void announceRouteChange(RouteChangeReason reason);
  void setInputAvailable(bool available);  // notifies input-availability listeners when it changes
  void setOtherAudioPlaying(bool playing);
  void setInputGainSettable(bool settable);
  void setHardwareOutputVolume(float volume);
  void setRecordPermission(RecordPermission permission);
  void setRecordPermissionRequestSupported(bool supported);
  // Answers pending permission requests (the user tapped a button).
  void answerRecordPermission(bool granted);
  void beginInterruption();
  void endInterruption();
  void killMediaServer();
  Faults& faults();

  // ---- Inspection
  bool isInitialized() const;
  bool isActive() const;
  AudioSessionCategory category() const;
  float inputGain() const;
  size_t listenerCount(AudioSessionProperty property) const;
  size_t routeObserverCount() const;
  std::vector<std::string> playedMediaFiles() const;
  std::vector<SystemVolumeView> hiddenVolumeViews() const;
  int activationCount() const;

  // Back to a fresh device: not initialised, inactive, route "ReceiverAndMicrophone", input
  // available, volume 0.5, permission granted.
  void reset();

 private:
  AudioSession();
  struct Listener {
    AudioSessionProperty property;
    PropertyListener fn;
    void* userData;
  };
  void notify(AudioSessionProperty property);
  void notifyRouteChange(RouteChangeReason reason);

  mutable std::recursive_mutex mutex_;
  Faults faults_;
  bool initialized_ = false;
  bool active_ = false;
  int activations_ = 0;
  AudioSessionCategory category_ = AudioSessionCategory::None;
  InterruptionListener interruption_ = nullptr;
  void* interruptionUserData_ = nullptr;
  std::vector<Listener> listeners_;
  std::vector<std::pair<int, RouteObserver>> routeObservers_;
  int nextRouteObserver_ = 0;
  std::string route_ = kRouteReceiverAndMicrophone;
  RouteChangeReason routeChangeReason_ = RouteChangeReason::Unknown;
  bool inputAvailable_ = true;
  bool otherAudio_ = false;
  bool gainSettable_ = true;
  float inputGain_ = 0.5f;
  float hardwareVolume_ = 0.5f;
  float systemPlayerVolume_ = 0.5f;
  RecordPermission permission_ = RecordPermission::Granted;
  bool permissionRequestSupported_ = true;
  std::vector<std::function<void(bool)>> pendingPermission_;
  std::vector<std::string> played_;
  std::vector<SystemVolumeView> volumeViews_;
  WindowHook windowHook_;
};

}  // namespace lumo::platform
