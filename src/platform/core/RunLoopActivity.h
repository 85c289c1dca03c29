#pragma once
// What a caller waiting for the screen to settle asks of a run loop: the delayed steps still to
// come on it.
#include <string>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::platform {

class RunLoop;

// A delayed call or one-shot timer waiting on a loop; `target` and `key` as it was posted with
// (null and empty for a call posted without them, and for timers).
struct PendingStep {
  MonoTime at;
  const void* target = nullptr;
  std::string key;
};

// The delayed calls and one-shot timers of `loop` due by `until`, earliest first (repeating
// timers left out).
std::vector<PendingStep> pendingOneShots(RunLoop& loop, MonoTime until);

}  // namespace lumo::platform
