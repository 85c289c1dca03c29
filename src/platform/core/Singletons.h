#pragma once
// Process-wide singletons register how to drop themselves, so a test can start clean.
#include <functional>
#include <string>

namespace lumo::platform {

class Singletons {
 public:
  // `reset` is called by resetAll() (in reverse order of registration of first use).
  static void registerReset(const std::string& name, std::function<void()> reset);
  static void resetAll();
};

}  // namespace lumo::platform
