#pragma once
// The command vocabulary of the integrated (new-firmware) readers: command name to command ID.
// A name is a role, the command word and "_0x" with the ID ("HostCmd_StartEmv_0x8200"). Host
// commands and acknowledgements use IDs 8000-83FF, reader replies 0000-03FF and 5001; the start-up
// exchange uses the one-byte IDs 55, 66 and 50, the two-tone presence probe "FF".
//
// Pure data; any thread.
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

class EmvDevice_FormatProtocol {
 public:
  using Value = platform::Value;

  static EmvDevice_FormatProtocol& sharedInstance();

  // A new dictionary from name to ID text (upper-case hex) on every call: 145 names.
  Value GetCmdSetDict() const;
  // The entries in the order they are written (147, two of them twice).
  static const std::vector<std::pair<std::string, std::string>>& entries();
  // The ID of a name; empty when the table lacks it.
  static std::string commandIdOf(const std::string& name);
  // The first name written with this ID; empty when none.
  static std::string commandNameOf(const std::string& id);
};

}  // namespace lumo::rivar
