/*
 * Holds one process-wide carrier code behind a mutex, read from the environment on first use and
 * again on a reset. A value given to the setter lasts until the next set or reset.
 */
#include "platform/sys/TelephonyNetworkInfo.h"

#include <cstdlib>
#include <mutex>

#include "platform/core/Singletons.h"

namespace lumo::platform {
namespace {

std::optional<std::string> carrierFromEnvironment() {
  const char* code = std::getenv(kCarrierVariable);
  // Unset and empty both mean no carrier.
  if (!code || !*code) return std::nullopt;
  return std::string(code);
}

struct CarrierState {
  std::mutex mutex;
  std::optional<std::string> code = carrierFromEnvironment();
};

CarrierState& carrierState() {
  static CarrierState* s = [] {
    auto* state = new CarrierState;
    Singletons::registerReset("TelephonyNetworkInfo", [state] {
      std::lock_guard lock(state->mutex);
      state->code = carrierFromEnvironment();
    });
    return state;
  }();
  return *s;
}

}  // namespace

std::optional<std::string> TelephonyNetworkInfo::mobileNetworkCode() {
  auto& s = carrierState();
  std::lock_guard lock(s.mutex);
  return s.code;
}

void TelephonyNetworkInfo::setMobileNetworkCode(std::optional<std::string> code) {
  auto& s = carrierState();
  std::lock_guard lock(s.mutex);
  // Keeps the rule of carrierFromEnvironment: a stored code is never an empty string.
  if (code && code->empty()) code.reset();
  s.code = std::move(code);
}

}  // namespace lumo::platform
