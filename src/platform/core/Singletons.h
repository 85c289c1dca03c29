#pragma once
// Process-wide singletons register how to drop themselves, so a test can start clean.
#include <functional>
#include <string>

namespace lumo::platform {

class Singletons {
 public:
  // `reset` is called by resetAll(), newest registration first. Registrations are kept, so each
  // reset must do nothing when its singleton is already gone; registering a name again replaces
  // the earlier reset and counts as the newest.
  static void registerReset(const std::string& name, std::function<void()> reset);
  static void resetAll();
};

}  // namespace lumo::platform
