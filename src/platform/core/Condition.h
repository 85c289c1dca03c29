#pragma once
// A condition variable whose timed wait runs on the platform clock: under the virtual clock a
// wait ends when a test advances time past its deadline (Clock::advance stops there). A wait on the
// main thread moves virtual time itself once no other thread can make progress (see RunLoop.h).
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/core/Clock.h"

namespace lumo::platform {

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Waits until notified (spurious wake-ups are possible; prefer the predicate forms).
  void wait(std::unique_lock<std::mutex>& lock);
  void wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& pred);
  // Waits until `pred` holds or `deadline` passes on the platform clock; returns pred().
  bool waitUntil(std::unique_lock<std::mutex>& lock, MonoTime deadline, const std::function<bool()>& pred);
  bool waitFor(std::unique_lock<std::mutex>& lock, Duration timeout, const std::function<bool()>& pred);
  // Wakes the waiters (notifyOne may wake more than one; waits re-check their predicate).
  void notifyOne();
  void notifyAll();
};

// A one-shot signal with a timed wait (semaphore of one).
class Event {
 public:
  void signal();
  void reset();
  bool isSignalled() const;
  // Returns true when signalled before `timeout` (platform clock).
  bool waitFor(Duration timeout);
  void wait();
  // Returns true when signalled before `timeout` of real (steady) time, whatever the platform
  // clock: a safety net for tests that wait for other threads. Never moves virtual time.
  bool waitForRealTime(Duration timeout);

 private:
  mutable std::mutex mutex_;
  Condition cond_;
  bool signalled_ = false;
};

}  // namespace lumo::platform
