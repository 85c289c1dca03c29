#pragma once
// The old-firmware EMV reader's one-byte command vocabulary: command names to one-byte
// identifiers. The host sends the even identifier of most pairs and the reader answers with the
// next odd one; 0xF1 is the acknowledgement in both directions. Code refers to commands by name
// and takes the identifier from the table.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

class RovAdari0_FormatProtocol {
 public:
  using Value = platform::Value;

  static RovAdari0_FormatProtocol& sharedInstance();
  // Name -> identifier; a new value on every call. 82 names, each name of the vocabulary once (a
  // count of 85 would need names the vocabulary does not have); 0x87 is the value of two of them.
  Value GetCmdSetDict() const;
  // The names in the order the table is filled, with their identifiers.
  static const std::vector<std::pair<std::string, uint8_t>>& entries();
};

}  // namespace lumo::rivar
