#pragma once
// What a caller waiting for the screen to settle asks of a run loop: whether a short delayed step
// is still to come on it.
#include <optional>

#include "platform/core/Clock.h"

namespace lumo::platform {

class RunLoop;

// The earliest delayed call or one-shot timer of `loop` still to come (repeating timers left
// out); nullopt when there is none.
std::optional<MonoTime> nextOneShotDeadline(RunLoop& loop);

}  // namespace lumo::platform
