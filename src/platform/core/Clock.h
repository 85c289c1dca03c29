#pragma once
// The one source of time. Every timer, delayed call, time-out and timed wait reads it.
// Production runs on the real clock; tests switch to a virtual clock and move it with
// advance(): nothing scheduled fires until then, and due work fires in deadline order on
// every run loop (see RunLoop.h).
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace lumo::platform {

using Duration = std::chrono::nanoseconds;
// Monotonic instant used for deadlines.
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, Duration>;
// Calendar instant used for dates shown or sent.
using WallTime = std::chrono::time_point<std::chrono::system_clock, Duration>;

// Seconds as a Duration: seconds(0.5), seconds(190).
constexpr Duration seconds(double s) {
  return Duration(static_cast<int64_t>(s * 1e9));
}
constexpr Duration millis(int64_t ms) {
  return std::chrono::milliseconds(ms);
}
constexpr double toSeconds(Duration d) {
  return static_cast<double>(d.count()) / 1e9;
}
// The calendar instant of whole seconds since the Unix epoch; nullopt outside what a WallTime
// holds (nanoseconds in 64 bits: about the years 1678 to 2262).
constexpr std::optional<WallTime> wallTimeFromUnixSeconds(int64_t secs) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (secs > kMax || secs < -kMax) return std::nullopt;
  return WallTime(std::chrono::seconds(secs));
}

class Clock {
 public:
  // Monotonic time: real steady clock, or the virtual instant.
  static MonoTime now();
  // Calendar time: real system clock, or the virtual calendar instant.
  static WallTime wallNow();
  // Seconds since the Unix epoch of wallNow().
  static double unixSeconds();

  static bool isVirtual();
  // Switches the process to virtual time starting at `wallStart` (calendar); the monotonic
  // virtual clock starts at an arbitrary fixed origin.
  static void useVirtual(WallTime wallStart);
  static void useReal();

  // Virtual clock only: moves time forward by `d`, stopping at every pending deadline (timers,
  // delayed calls and timed waits of every run loop and thread) in order and letting the owner
  // run the due work before moving on. Ends with runUntilIdle(). Real clock: runs the current
  // loop for `d`.
  static void advance(Duration d);
  // Runs posted and due work on every run loop until none has anything ready and no thread is
  // busy (a thread blocked in a timed wait or in its loop's wait counts as idle). Under the real
  // clock it drains what is ready now.
  static void runUntilIdle();
  // Virtual: advances to the next pending deadline, if any, and returns true; false when nothing
  // is scheduled.
  static bool advanceToNext();

  // Work in flight outside the run loops (a transfer to a real peer on loopback, a child process).
  // While any is pending, a wait on the main thread under the virtual clock (RunLoop::runUntil,
  // run(), a timed Condition or Event wait) does not move virtual time by itself: it waits in real
  // time for the work to end first. Clock::advance, advanceToNext and runFor still move time.
  static void beginExternalWork();
  static void endExternalWork();
  static int pendingExternalWork();
};

// Scoped begin/endExternalWork.
class ExternalWork {
 public:
  ExternalWork() { Clock::beginExternalWork(); }
  ~ExternalWork() { Clock::endExternalWork(); }
  ExternalWork(const ExternalWork&) = delete;
  ExternalWork& operator=(const ExternalWork&) = delete;
};

// Saturating instant arithmetic: now + a very long duration stays representable.
MonoTime addSaturated(MonoTime t, Duration d);

namespace detail {
// Internal to the run-time core: the scheduler moves virtual time.
void setVirtualNow(MonoTime t);
}  // namespace detail

}  // namespace lumo::platform
