#pragma once
// Stand-in for the telephony network information: the mobile network code of the SIM's carrier.
// It starts from the environment variable LUMO_CARRIER (no SIM when unset or empty) and is set by
// the terminal's `carrier` command or a test; a test reset reads the variable again.
#include <optional>
#include <string>

namespace lumo::platform {

inline constexpr const char* kCarrierVariable = "LUMO_CARRIER";

struct TelephonyNetworkInfo {
  // The carrier's mobile network code; none without a SIM.
  static std::optional<std::string> mobileNetworkCode();
  static void setMobileNetworkCode(std::optional<std::string> code);
};

}  // namespace lumo::platform
