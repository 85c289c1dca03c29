#include "platform/core/RuntimeReset.h"

#include "platform/core/Application.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"

namespace lumo::platform {

void resetRuntimeForTest(bool virtualClock, WallTime start) {
  RunLoop::setMainThread();
  // Nothing scheduled by an earlier test may fire in this one: the main loop's queue and every
  // loop's delayed calls and timers go. Worker threads and their loops stay.
  detail::dropPendingWorkForTest();
  if (virtualClock) {
    Clock::useVirtual(start);
  } else {
    Clock::useReal();
  }
  NotificationCenter::defaultCenter().reset();
  Application::reset();
}

}  // namespace lumo::platform
