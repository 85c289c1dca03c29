/*
 * Answers time queries from either the system clocks or a virtual instant held in atomics, with
 * one flag choosing between them. The virtual calendar is not stored separately: it is derived
 * from the monotonic instant, so moving one moves both. Advancing and draining work is left to the
 * run loop scheduler, which writes the new instant back through setVirtualNow().
 */
#include "platform/core/Clock.h"

#include <atomic>
#include <limits>

#include "platform/core/RunLoop.h"

namespace lumo::platform {

namespace {
// The virtual monotonic clock starts here after every switch to virtual time.
constexpr Duration kVirtualOrigin = std::chrono::seconds(1000000);

std::atomic<bool> gVirtual{false};
std::atomic<int64_t> gVirtualNowNs{kVirtualOrigin.count()};
std::atomic<int64_t> gWallStartNs{0};
}  // namespace

// The limits are compared before adding, because signed overflow is undefined. With a base of 10,
// adding the largest Duration yields MonoTime::max() instead of wrapping to a negative instant.
MonoTime addSaturated(MonoTime t, Duration d) {
  using Rep = Duration::rep;
  Rep base = t.time_since_epoch().count();
  Rep add = d.count();
  if (add > 0 && base > std::numeric_limits<Rep>::max() - add) return MonoTime::max();
  if (add < 0 && base < std::numeric_limits<Rep>::min() - add) return MonoTime::min();
  return MonoTime(Duration(base + add));
}

MonoTime Clock::now() {
  if (gVirtual.load()) return MonoTime(Duration(gVirtualNowNs.load()));
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

WallTime Clock::wallNow() {
  if (gVirtual.load()) {
    // The origin counts as zero elapsed time: an instant of 1000005 s reads as wallStart plus 5 s.
    Duration elapsed = Duration(gVirtualNowNs.load()) - kVirtualOrigin;
    return WallTime(Duration(gWallStartNs.load()) + elapsed);
  }
  return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now());
}

double Clock::unixSeconds() {
  return toSeconds(wallNow().time_since_epoch());
}

bool Clock::isVirtual() {
  return gVirtual.load();
}

void Clock::useVirtual(WallTime wallStart) {
  gWallStartNs = wallStart.time_since_epoch().count();
  gVirtualNowNs = kVirtualOrigin.count();
  // Set after both start values, so a reader coming from the real clock never sees virtual mode
  // with stale ones.
  gVirtual = true;
  detail::clockChanged();
}

void Clock::useReal() {
  gVirtual = false;
  detail::clockChanged();
}

void Clock::advance(Duration d) {
  // A negative step becomes zero, which keeps time from running backwards.
  if (d < Duration::zero()) d = Duration::zero();
  if (isVirtual()) {
    detail::advanceVirtual(d);
  } else {
    RunLoop::current().runFor(d);
  }
}

void Clock::runUntilIdle() {
  detail::runUntilIdle();
}

bool Clock::advanceToNext() {
  if (!isVirtual()) {
    detail::runUntilIdle();
    return false;
  }
  return detail::advanceToNext();
}

void Clock::beginExternalWork() {
  // Each begin needs one matching end; the ExternalWork scope pairs them.
  detail::externalWorkChanged(+1);
}
void Clock::endExternalWork() {
  detail::externalWorkChanged(-1);
}
int Clock::pendingExternalWork() {
  return detail::externalWork();
}

namespace detail {
void setVirtualNow(MonoTime t) {
  gVirtualNowNs = t.time_since_epoch().count();
}
}  // namespace detail

}  // namespace lumo::platform
