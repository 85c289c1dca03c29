#pragma once
// The old-firmware keypad reader's one-byte command vocabulary: command names to one-byte
// identifiers. Several names share a byte (0x90/0x91 for key injection, OTA and session keys,
// 0x5C for keypad amount on and off); the controller tells those requests apart by name.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

class DiviRod0_FormatProtocol {
 public:
  using Value = platform::Value;

  static DiviRod0_FormatProtocol& sharedInstance();
  // Name -> identifier; a new value on every call (76 names).
  Value GetCmdSetDict() const;
  // The names in the order the table is filled, with their identifiers.
  static const std::vector<std::pair<std::string, uint8_t>>& entries();
};

}  // namespace lumo::rivar
