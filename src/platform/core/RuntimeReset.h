#pragma once
// Used by Environment::resetForTest: puts the run-time core back to a clean state (pending work
// on the main loop dropped, the calling thread made the main thread, clock switched as asked,
// notification observers removed, application active).
#include "platform/core/Clock.h"

namespace lumo::platform {

void resetRuntimeForTest(bool virtualClock, WallTime start);

}  // namespace lumo::platform
