/*
 * Checks the condition before each round of ready main-loop work, so an already true one runs
 * nothing, and yields the thread when runReady() returns 0.
 */
#include "support/MainLoopWait.h"

#include <chrono>
#include <thread>

#include "platform/core/RunLoop.h"

namespace lumo::testing {

bool runMainLoopUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (platform::RunLoop::main().runReady() == 0) std::this_thread::yield();
  }
  return true;
}

}  // namespace lumo::testing
