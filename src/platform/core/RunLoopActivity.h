#pragma once
// What a caller waiting for the screen to settle asks of the run loops: whether a short delayed
// step is still to come on a loop, and whether other threads are at work.
#include <optional>

#include "platform/core/Clock.h"

namespace lumo::platform {

class RunLoop;

// The earliest delayed call or one-shot timer of `loop` still to come (repeating timers left
// out); nullopt when there is none.
std::optional<MonoTime> nextOneShotDeadline(RunLoop& loop);
// Whether a thread other than `loop`'s own can make progress now: it runs a task of its loop or
// has work queued or due.
bool otherThreadsBusy(RunLoop& loop);

}  // namespace lumo::platform
