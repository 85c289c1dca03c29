/*
 * Builds condition variables and a resettable signal on the run loop scheduler's waitOnCondition
 * and notifyCondition, so timed waits follow the platform clock. The predicate forms loop, testing
 * with the caller's lock held before every wait, which makes spurious wake-ups harmless. Event
 * guards a flag with its own mutex and waits through the same Condition, except that
 * waitForRealTime() measures its deadline on the steady clock.
 */
#include "platform/core/Condition.h"

#include "platform/core/RunLoop.h"

namespace lumo::platform {

Condition::Condition() = default;
Condition::~Condition() = default;

void Condition::wait(std::unique_lock<std::mutex>& lock) {
  detail::waitOnCondition(this, lock, std::nullopt);
}

void Condition::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& pred) {
  while (!pred()) wait(lock);
}

bool Condition::waitUntil(std::unique_lock<std::mutex>& lock, MonoTime deadline,
                          const std::function<bool()>& pred) {
  while (!pred()) {
    // A deadline already reached returns without waiting, so a zero timeout merely polls. The
    // predicate is tested once more, as it may have come true since the loop's test.
    if (Clock::now() >= deadline) return pred();
    detail::waitOnCondition(this, lock, deadline);
  }
  return true;
}

bool Condition::waitFor(std::unique_lock<std::mutex>& lock, Duration timeout,
                        const std::function<bool()>& pred) {
  // Saturation lets a huge timeout act as a deadline that is practically never reached.
  return waitUntil(lock, addSaturated(Clock::now(), timeout), pred);
}

void Condition::notifyOne() {
  detail::notifyCondition(this);
}
void Condition::notifyAll() {
  detail::notifyCondition(this);
}

void Event::signal() {
  std::lock_guard lock(mutex_);
  // The flag stays set until reset(); waits do not consume it, so later ones return at once.
  signalled_ = true;
  cond_.notifyAll();
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool Event::isSignalled() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

bool Event::waitFor(Duration timeout) {
  std::unique_lock lock(mutex_);
  return cond_.waitFor(lock, timeout, [this] { return signalled_; });
}

void Event::wait() {
  std::unique_lock lock(mutex_);
  cond_.wait(lock, [this] { return signalled_; });
}

bool Event::waitForRealTime(Duration timeout) {
  std::unique_lock lock(mutex_);
  // Reads the steady clock directly, since Clock::now() can stand still under virtual time.
  auto deadline =
      addSaturated(std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()), timeout);
  while (!signalled_) {
    if (std::chrono::steady_clock::now() >= deadline) return signalled_;
    detail::waitOnCondition(&cond_, lock, deadline, true);
  }
  return true;
}

}  // namespace lumo::platform
