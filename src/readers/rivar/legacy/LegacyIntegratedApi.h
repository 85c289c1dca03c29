#pragma once
// The version registry as the old-firmware and swipe controllers answer it: the map of the
// library's parts ("RUzoved", "ZedAveri", "DiviRod") with their version or build texts. The
// registry sits with the facades, above these controllers, and installs itself here; until it
// has, the answer is an empty map.
#include <atomic>

#include "platform/core/Value.h"

namespace lumo::rivar {

class LegacyIntegratedApi {
 public:
  // buildNumber NO: the version texts; YES: the build texts.
  using Source = platform::Value (*)(bool buildNumber);

  static void install(Source source) { slot().store(source); }
  static platform::Value table(bool buildNumber) {
    const Source source = slot().load();
    return source ? source(buildNumber) : platform::Value(platform::Value::Dict{});
  }

 private:
  static std::atomic<Source>& slot() {
    static std::atomic<Source> s{nullptr};
    return s;
  }
};

}  // namespace lumo::rivar
