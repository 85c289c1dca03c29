#pragma once
// One call gives a test a clean process.
#include <string>

#include "platform/core/Clock.h"

namespace lumo::platform {

struct EnvironmentOptions {
  bool virtualClock = true;
  // 2026-01-15 10:30:00 in Asia/Shanghai by default.
  WallTime start = WallTime(std::chrono::seconds(1768444200));
  std::string timeZone = "Asia/Shanghai";
};

class Environment {
 public:
  // Fresh temporary home (Documents, Library ...), empty user defaults, every registered
  // singleton dropped, notification observers removed, application active, main thread = the
  // caller, virtual clock at a fixed instant, time zone Asia/Shanghai, C locale, device values
  // and Info overrides reset, deterministic secure random off.
  static void resetForTest(const EnvironmentOptions& options = {});
  // Removes the temporary home made by resetForTest.
  static void cleanup();
  static void setTimeZone(const std::string& tz);
};

}  // namespace lumo::platform
