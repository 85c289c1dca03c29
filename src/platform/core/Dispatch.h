#pragma once
// Dispatch queues over run-loop threads.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Clock.h"

namespace lumo::platform {

class RunLoop;

// Runs tasks one at a time, in order, on a thread of its own.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();  // finishes queued tasks, then joins
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> task);
  void asyncAfter(Duration delay, std::function<void()> task);
  // Runs inline when called from the queue itself.
  void sync(std::function<void()> task);
  bool isCurrent() const;
  const std::string& label() const;
  RunLoop& loop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process-wide concurrent queue: tasks run on a small pool of worker threads.
class GlobalQueue {
 public:
  static void async(std::function<void()> task);
  // The same for work the person waits on (a picture decoding, a page's request being built):
  // counted as work in flight outside the run loops until `task` returns, so that the terminal's
  // settle and a wait on the virtual clock wait for it and for what it posts to the main loop.
  static void asyncCounted(std::function<void()> task);
  static void asyncAfter(Duration delay, std::function<void()> task);
  // Main-queue helpers (same as posting to RunLoop::main()).
  static void mainAsync(std::function<void()> task);
  static void mainAsyncAfter(Duration delay, std::function<void()> task);
};

}  // namespace lumo::platform
