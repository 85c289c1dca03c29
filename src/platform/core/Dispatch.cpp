/*
 * Turns task submission into posts on run loops. A serial queue owns one run-loop thread, and that
 * loop's one-at-a-time running is what gives the queue its order. The global queue shares up to
 * eight workers and picks one anew for each submission, so its tasks have no order among
 * themselves. The main-queue helpers use the main loop instead.
 */
#include "platform/core/Dispatch.h"

#include <mutex>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"

namespace lumo::platform {

struct SerialQueue::State {
  // Members are initialised in declaration order, so `label` already holds the text when `thread`
  // copies its name from it.
  explicit State(std::string l) : label(std::move(l)), thread(label) {}
  std::string label;
  RunLoopThread thread;
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_unique<State>(std::move(label))) {}

SerialQueue::~SerialQueue() {
  // The stop is itself a posted task, so delayed tasks not yet due when it runs are dropped with
  // the loop.
  state_->thread.stopAfterPending();
}

void SerialQueue::async(std::function<void()> task) {
  state_->thread.loop().post(std::move(task));
}

void SerialQueue::asyncAfter(Duration delay, std::function<void()> task) {
  state_->thread.loop().postDelayed(delay, std::move(task));
}

void SerialQueue::sync(std::function<void()> task) {
  state_->thread.loop().perform(std::move(task), true);
}

bool SerialQueue::isCurrent() const {
  return state_->thread.isCurrent();
}

const std::string& SerialQueue::label() const {
  return state_->label;
}

RunLoop& SerialQueue::loop() {
  return state_->thread.loop();
}

namespace {

// Worker threads of the global queue. They live for the process (never joined), so that they
// survive test resets and process exit does not wait for them.
class WorkerPool {
 public:
  static constexpr size_t kMaxWorkers = 8;

  RunLoop& pick() {
    std::lock_guard lock(mutex_);
    // A worker still starting up does not count as idle, so a burst of tasks adds threads until
    // there are eight.
    for (auto* w : workers_)
      if (detail::loopIsIdle(w->loop())) return w->loop();
    if (workers_.size() < kMaxWorkers) {
      workers_.push_back(new RunLoopThread("lumo.global." + std::to_string(workers_.size() + 1)));
      return workers_.back()->loop();
    }
    // All eight are busy: take them in turn, so counts 0 and 8 both give the first worker.
    return workers_[next_++ % workers_.size()]->loop();
  }

 private:
  std::mutex mutex_;
  std::vector<RunLoopThread*> workers_;
  size_t next_ = 0;
};

WorkerPool& pool() {
  static auto* p = new WorkerPool;
  return *p;
}

}  // namespace

void GlobalQueue::async(std::function<void()> task) {
  pool().pick().post(std::move(task));
}

void GlobalQueue::asyncCounted(std::function<void()> task) {
  // Counted before the post, so the task is never queued uncounted. The count falls only after the
  // task returns, when whatever it posted is already in its loop.
  Clock::beginExternalWork();
  async([task = std::move(task)] {
    task();
    Clock::endExternalWork();
  });
}

void GlobalQueue::asyncAfter(Duration delay, std::function<void()> task) {
  pool().pick().postDelayed(delay, std::move(task));
}

void GlobalQueue::mainAsync(std::function<void()> task) {
  RunLoop::main().post(std::move(task));
}

void GlobalQueue::mainAsyncAfter(Duration delay, std::function<void()> task) {
  RunLoop::main().postDelayed(delay, std::move(task));
}

}  // namespace lumo::platform
