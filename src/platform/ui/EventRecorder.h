#pragma once
// Every visible effect of the UI layer is recorded here in order: pushes and pops, modal
// presentations, alerts and sheets, overlays and toasts, keyboard, animations, table
// inconsistencies. Tests and the terminal front end read it; other platform parts (open-URL,
// composers ...) may record their effects too. Main thread only, like the rest of the UI layer;
// the newest 50000 events are kept.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::platform {

struct UiEvent {
  uint64_t seq = 0;
  MonoTime time;
  std::string kind;     // "push", "pop", "present", "dismiss", "alert.show", "toast.hide" ...
  std::string subject;  // screen class, alert title, overlay text ...
  std::string detail;   // further text (message, button title, duration ...)
  bool animated = false;
};

class EventRecorder {
 public:
  static void record(std::string kind, std::string subject, std::string detail = {}, bool animated = false);
  static const std::vector<UiEvent>& events();
  // Events of one kind, in order.
  static std::vector<UiEvent> ofKind(const std::string& kind);
  static size_t count(const std::string& kind);
  // Sequence number of the next event: events recorded after a mark have seq >= mark.
  static uint64_t mark();
  static std::vector<UiEvent> since(uint64_t mark);
  static void clear();
  // One line per event ("push RegisterViewController animated").
  static std::string describe(const UiEvent& e);
};

}  // namespace lumo::platform
