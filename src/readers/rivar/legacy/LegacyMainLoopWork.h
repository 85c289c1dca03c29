#pragma once
// The main-loop work of an old-firmware EMV reader controller: posted tasks and keyed delayed
// tasks (cancellable by key, or all at once) that do nothing once the controller is gone. The
// acknowledgements are kept apart, so that no reset of the controller cancels them.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/RunLoop.h"

namespace lumo::rivar {

class LegacyMainLoopWork {
 public:
  LegacyMainLoopWork() = default;
  ~LegacyMainLoopWork() {
    platform::RunLoop::main().cancel(this);
    platform::RunLoop::main().cancel(&ackTarget_);
  }
  LegacyMainLoopWork(const LegacyMainLoopWork&) = delete;
  LegacyMainLoopWork& operator=(const LegacyMainLoopWork&) = delete;

  void post(std::function<void()> task) {
    platform::postToMain(guarded(std::move(task)));
  }
  void schedule(const std::string& key, double secs, std::function<void()> task) {
    platform::RunLoop::main().postDelayed(platform::seconds(std::max(secs, 0.0)), guarded(std::move(task)), this,
                                          key);
  }
  void cancel(const std::string& key) { platform::RunLoop::main().cancel(this, key); }
  void cancelAll() { platform::RunLoop::main().cancel(this); }
  // An acknowledgement to send after `secs`; no cancel reaches it.
  void scheduleAck(double secs, std::function<void()> task) {
    platform::RunLoop::main().postDelayed(platform::seconds(std::max(secs, 0.0)), guarded(std::move(task)),
                                          &ackTarget_, "GenerateAckWithDelay");
  }
  // `task` run only while this object lives.
  std::function<void()> guarded(std::function<void()> task) const {
    std::weak_ptr<int> alive = alive_;
    return [alive, task = std::move(task)] {
      if (alive.lock()) task();
    };
  }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  int ackTarget_ = 0;
};

}  // namespace lumo::rivar
