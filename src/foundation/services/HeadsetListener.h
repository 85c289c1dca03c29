#pragma once
// Watches the audio route for devices on the headset jack: tells its delegate (the reader
// manager) of each plug and pull, turns the output volume up to full on a plug and down to a low
// level on a pull, and answers whether a headset-type device is on the route now.
#include <memory>
#include <mutex>

namespace lumo {

class HeadsetListenerDelegate {
 public:
  virtual ~HeadsetListenerDelegate() = default;
  // Optional: YES after a new output device became available, NO after the previous one went.
  virtual void headsetListenerPlugIn(bool pluggedIn) {}
};

class HeadsetListener {
 public:
  // Created once on first use; it listens until the process ends.
  static HeadsetListener& sharedHeadsetListener();
  static bool hasHeadphone();
  static bool isHeadsetPluggedIn();

  // Not retained.
  void setDelegate(std::weak_ptr<HeadsetListenerDelegate> delegate);
  std::shared_ptr<HeadsetListenerDelegate> delegate() const;

  float defaultMaxVolume() const;
  void setDefaultMaxVolume(float v);
  float defaultMinVolume() const;
  void setDefaultMinVolume(float v);

  HeadsetListener();
  ~HeadsetListener();
  HeadsetListener(const HeadsetListener&) = delete;
  HeadsetListener& operator=(const HeadsetListener&) = delete;

  // The platform's route-change notification, which the listener also observes (the audio
  // session's property listener does the work; the notification's reason is only read).
  static constexpr const char* kRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
  static constexpr const char* kRouteChangeReasonInfoKey = "AVAudioSessionRouteChangeReasonKey";

 private:
  struct State;
  static void routeChanged(const std::shared_ptr<State>& state, int reason);

  std::shared_ptr<State> state_;
};

}  // namespace lumo
