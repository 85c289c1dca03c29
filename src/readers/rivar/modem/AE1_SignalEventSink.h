#pragma once
// Signal events of a demodulator driver and the notifications that announce them.
#include <cstdint>

namespace lumo::rivar {

// Notification names posted when a signal starts (the demodulator enters its data state) and when
// a packet has been stored.
inline constexpr const char* kAE1SignalStartNotification = "kNotif_SignalStart_AE";
inline constexpr const char* kAE1SignalEndNotification = "kNotif_SignalEnd_AE";

enum class AE1_SignalEvent : uint8_t { Start = 0, End = 1 };

// Receives signal events on the render thread; implementations must not block or allocate.
class AE1_SignalEventSink {
 public:
  virtual ~AE1_SignalEventSink() = default;
  virtual void onSignalEvent(AE1_SignalEvent event) = 0;
};

}  // namespace lumo::rivar
