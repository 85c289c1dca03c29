#pragma once
// Run loops: one per thread. Work is posted to a loop and runs on that loop's thread, in order.
// Delayed work and timers are kept on the loop that scheduled them and fire by the platform
// clock. A loop can be run for a slice from inside a call (re-entrant).
//
// Under the virtual clock the main thread is the one that moves time: whenever it waits (run,
// runFor, runUntil, a Condition or Event wait) and no other thread can make progress, virtual time
// jumps to the next pending deadline of any loop or timed wait. Other threads' loops and waits only
// follow. A thread counts as able to make progress while it runs a task of its loop (blocking I/O
// included) or has posted or due work; threads outside any run loop are only seen while they wait
// on a Condition. Work outside the run loops that the main thread's waits should wait for (a real
// peer's reply) is announced with Clock::ExternalWork. Tasks of a loop are best given their blocking
// work on a RunLoopThread or a dispatch queue, so that the clock sees it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/core/Clock.h"

namespace lumo::platform {

class RunLoop;

// A timer handle. Destroying the handle does not stop the timer; call invalidate().
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
  // Fires now (if valid); a repeating timer keeps its schedule.
  virtual void fire() = 0;
};
using TimerRef = std::shared_ptr<Timer>;

class RunLoop {
 public:
  using Task = std::function<void()>;

  // The loop of the calling thread, created on first use.
  static RunLoop& current();
  // The main loop: the loop of the thread that called setMainThread() (by default the first
  // thread that asked for main()). Everything the user sees runs on it.
  static RunLoop& main();
  // Makes the calling thread the main thread (tests and the program entry call this).
  static void setMainThread();
  static bool isMainThread();

  virtual ~RunLoop();

  // Queues `task` to run on this loop's thread after what is already queued. Thread-safe.
  void post(Task task);
  // Queues `task` to run `delay` from now on this loop. When `target` is not null the call can
  // be cancelled with cancel(target, key) on this same loop.
  void postDelayed(Duration delay, Task task, const void* target = nullptr, std::string key = {});
  // Cancels delayed calls scheduled on this loop for (target, key); an empty key cancels all of
  // the target's calls. Calls scheduled on other loops are untouched.
  void cancel(const void* target, const std::string& key = {});

  // Timers that fire on this loop.
  TimerRef scheduleTimer(Duration interval, bool repeats, std::function<void(Timer&)> fire);

  // Runs `task` on this loop's thread. When `wait` is true the caller blocks until it has run;
  // when the caller is on this loop's thread the task runs inline, now.
  void perform(Task task, bool wait);

  // The run functions below do nothing when called from another thread than the loop's own.

  // Runs this loop on the calling thread (which must be its thread) until stop() is called.
  void run();
  // Runs this loop for `d` of platform time. Under the virtual clock, on the main thread this
  // advances virtual time (Clock::advance); on another thread it waits for time to reach the end.
  void runFor(Duration d);
  // Runs this loop until `done()` holds or `timeout` passes; returns done(). `done` is checked
  // after every task and every wake-up of the loop. Under the virtual clock on the main thread,
  // time moves on only while no other thread can make progress and no external work is pending.
  bool runUntil(const std::function<bool()>& done, Duration timeout);
  // Runs what is ready now (posted tasks, due delayed calls and timers, and what they post),
  // without waiting; returns the number of tasks run.
  int runReady();
  // Asks the innermost run(), runFor() or runUntil() in progress to return.
  void stop();

  std::thread::id threadId() const;
  const std::string& name() const;

  // For the clock: state the scheduler needs.
  struct Impl;
  Impl& impl() { return *impl_; }

 protected:
  explicit RunLoop(std::string name);

 private:
  std::unique_ptr<Impl> impl_;
  friend struct RunLoopRegistry;
};

// A thread with its own run loop. The loop runs until the object is destroyed (or stop()).
class RunLoopThread {
 public:
  explicit RunLoopThread(std::string name);
  ~RunLoopThread();
  RunLoopThread(const RunLoopThread&) = delete;
  RunLoopThread& operator=(const RunLoopThread&) = delete;

  RunLoop& loop();
  void stop();  // stops the loop and joins the thread; tasks still queued are dropped
  // Lets the tasks already posted run, then stops and joins.
  void stopAfterPending();
  bool isCurrent() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Convenience: post to the main loop.
inline void postToMain(RunLoop::Task task) {
  RunLoop::main().post(std::move(task));
}

namespace detail {
// Internal to the run-time core (clock, conditions, queues, test reset); not for other code.
void clockChanged();
void externalWorkChanged(int delta);
int externalWork();
void runUntilIdle();
void advanceVirtual(Duration d);
bool advanceToNext();
// Releases `lock`, waits for a notify of `cond`, the deadline (platform clock, or the real steady
// clock when `realTime`) or a spurious wake-up, and takes `lock` again.
void waitOnCondition(const void* cond, std::unique_lock<std::mutex>& lock, std::optional<MonoTime> deadline,
                     bool realTime = false);
void notifyCondition(const void* cond);
// True when the loop's thread waits for work and nothing is queued or due on it.
bool loopIsIdle(RunLoop& loop);
// Drops the main loop's queued tasks and every loop's delayed calls and timers.
void dropPendingWorkForTest();
}  // namespace detail

}  // namespace lumo::platform
