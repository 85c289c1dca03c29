// Fuzzes reading the deployment settings file. Settings that were read write out and read back
// the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/protocol/Deployment.h"

// Input that parse rejects ends the run quietly; accepted input goes through toJson and parse
// again, and a failed second parse or a differing field traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The length comes from size, so zero bytes stay part of the text and no terminator follows it.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto settings = lumo::Deployment::parse(text, &error);
  if (!settings) return 0;
  const auto again = lumo::Deployment::parse(lumo::Deployment::toJson(*settings), &error);
  if (!again) __builtin_trap();
  const auto& a = *settings;
  const auto& b = *again;
  // Only fields listed here are compared, so a new setting needs its own line.
  if (a.endpoints != b.endpoints || a.contentServer != b.contentServer || a.caFile != b.caFile ||
      a.signKey != b.signKey || a.mallSignConstant != b.mallSignConstant || a.userPasswordKey != b.userPasswordKey ||
      a.cardPinKey != b.cardPinKey || a.noCardPayKey != b.noCardPayKey || a.partnerHosts != b.partnerHosts ||
      a.partnerSites != b.partnerSites || a.partnerSalt != b.partnerSalt)
    __builtin_trap();
  return 0;
}
