#pragma once
// Audio session and route controller: prepares the audio session for a headset-jack reader,
// watches interruptions, tells whether a reader (a headset with microphone) is plugged in by polling
// the route, keeps the output volume at the level the reader needs, and reports everything as a
// numeric audio event to its observers (key path "KvoKeyPath_AudioSessionAndRouteChange_AE").
//
// Polling runs as delayed calls on the run loop of the thread that started it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/core/Clock.h"

namespace lumo::platform {
class RunLoop;
}

namespace lumo::rivar {

inline constexpr const char* kKvoKeyPath_AudioSessionAndRouteChange_AE =
    "KvoKeyPath_AudioSessionAndRouteChange_AE";

// Audio event codes.
enum AE1_AudioEvent : int {
  AE1_AudioEvent_SessionSetupFailed = 6,
  AE1_AudioEvent_ActivationFailed = 7,
  AE1_AudioEvent_ActivationFailedOtherAudio = 501,
  AE1_AudioEvent_DeactivationFailed = 8,
  AE1_AudioEvent_InterruptionBegan = 103,
  AE1_AudioEvent_InterruptionDeactivated = 101,
  AE1_AudioEvent_InterruptionEnded = 102,
  AE1_AudioEvent_RouteProblem = 202,
  AE1_AudioEvent_DevicePlugged = 401,
  AE1_AudioEvent_DeviceUnplugged = 402,
};

class AE1_AudioController {
 public:
  // Observers hear (key path, new event code) synchronously on the thread that raised the event.
  using Observer = std::function<void(const std::string& keyPath, int eventCode)>;
  using ObserverToken = uint64_t;

  AE1_AudioController();
  ~AE1_AudioController();
  AE1_AudioController(const AE1_AudioController&) = delete;
  AE1_AudioController& operator=(const AE1_AudioController&) = delete;

  void setupAudioSession();
  bool activateAudioSession();
  bool deactivateAudioSession();
  void removePropertyListener();
  void setDetectDeviceChange(bool detect);
  bool isDevicePresent();
  bool IsHeadSetPluggedIn();
  bool CheckAudioInputAvailable();
  int CheckAudioRouteType();
  bool IsOtherAudioIsPlaying();
  bool isAllowMicrophoneUsage();
  void startPollingDetectDevice();
  void stopPollingDetectDevice();
  void pollingDetectDevice();
  void setupAudioVolume(double volume);
  void startPollingUpdateAudioVolume();
  void stopPollingUpdateAudioVolume();
  void pollingUpdateAudioVolume();
  void updateAudioVolume(double volume);
  void enableVolumeAdjustInBackground(bool enable);
  void hideSystemVolumePopup();
  void hideSystemVolumePopupOnMainThread();
  void recordOriginalAudioVolumeLevel();
  void TriggerKvo_AudioEventWithEventCode(int code);
  void TriggerKvo_AudioEvent();
  static void ForceResetMagRecorderHasAudioSessionInitializedAfterKillMediaserverd();
  static bool automaticallyNotifiesObserversForKey(const std::string&) { return true; }
  static std::string getAudioEngineVersion() { return "1164"; }

  ObserverToken addObserver(Observer observer);
  void removeObserver(ObserverToken token);

  // Accessors (the setters store without announcing an event).
  int objAudioEventCode() const { return objAudioEventCode_.load(); }
  void setObjAudioEventCode(int code) { objAudioEventCode_.store(code); }
  int PollingDetect_wrongRouteCount_Headphone() const {
    return PollingDetect_wrongRouteCount_Headphone_.load();
  }
  void setPollingDetect_wrongRouteCount_Headphone(int count) {
    PollingDetect_wrongRouteCount_Headphone_.store(count);
  }
  bool isAudioBeingInterrupted() const { return isAudioBeingInterrupted_.load(); }
  void setIsAudioBeingInterrupted(bool interrupted) { isAudioBeingInterrupted_.store(interrupted); }
  double requiredAudioVolume() const { return requiredAudioVolume_.load(); }
  void setRequiredAudioVolume(double volume) { requiredAudioVolume_.store(volume); }
  bool isDevicePlugged() const { return isDevicePlugged_.load(); }
  bool detectDeviceChange() const { return detectDeviceChange_.load(); }
  bool isAddedListener_AudioRouteChange() const { return isAddedListener_AudioRouteChange_; }
  bool isAddedListener_AudioInputAvailable() const { return isAddedListener_AudioInputAvailable_; }
  bool isAddedListener_ServerDied() const { return isAddedListener_ServerDied_; }

  // Module-wide values.
  static bool magRecorderHasAudioSessionInitialized();
  static int myAudioRouteType();
  static bool myAudioInputAvailable();
  static int routeTypeOf(const std::string& routeName);

 private:
  // Runs `step` after `delay` on the calling thread's loop (remembered in `loopSlot` for the
  // cancel), unless the controller is gone by then.
  void schedulePoll(std::atomic<platform::RunLoop*>& loopSlot, platform::Duration delay, const char* key,
                    void (AE1_AudioController::*step)());
  static void interruptionListener(void* userData, platform::AudioInterruptionState state);
  static void propertyListener(void* userData, platform::AudioSessionProperty property);

  std::atomic<int> objAudioEventCode_{0};
  bool isAddedListener_AudioRouteChange_ = false;
  bool isAddedListener_AudioInputAvailable_ = false;
  bool isAddedListener_ServerDied_ = false;
  std::atomic<bool> isAudioBeingInterrupted_{false};
  std::atomic<bool> detectDeviceChange_{false};
  std::atomic<bool> PollingDetect_isEnablePolling_{false};
  std::atomic<bool> isDevicePlugged_{false};
  bool isAlreadyHidenSystemVolumeView_ = false;
  std::atomic<int> PollingDetect_wrongRouteCount_Headphone_{0};
  std::atomic<double> requiredAudioVolume_{0.0};
  std::atomic<bool> flagEnableVolAdjustInBackground_{false};

  std::atomic<platform::RunLoop*> routeLoop_{nullptr};
  std::atomic<platform::RunLoop*> volumeLoop_{nullptr};
  // The observer list stands in for the platform's key-value observation, which is safe to join and
  // leave from any thread while events are raised on the audio and engine threads.
  std::mutex observerMutex_;
  std::vector<std::pair<ObserverToken, std::shared_ptr<Observer>>> observers_;
  ObserverToken nextToken_ = 1;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumo::rivar
