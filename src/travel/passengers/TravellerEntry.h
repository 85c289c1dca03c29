#pragma once
// What the traveller form checks before it saves a traveller, and the fields it sends.
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

struct TravellerEntry {
  std::string name;
  std::string pid;       // ID number
  std::string mobileNo;  // the traveller's own number
  bool isMale = true;

  // How a refused entry is told: a short toast or an alert titled "提示".
  enum class Shown { Toast, Alert };
  struct Refusal {
    Shown shown;
    std::string message;
  };

  // The first problem of an entry whose three fields are filled: a name of 2 to 4 Chinese
  // characters, a mobile number of 11 characters, an ID number of 18 characters. A number holding
  // "|" or "^" (the order text's separators) is refused like a malformed one.
  std::optional<Refusal> check() const;
  // True when a name is NOT acceptable: fewer than 2 or more than 4 characters, or any
  // character outside U+4E00 to U+9FA5 (the pattern "^[一-龥]+$").
  static bool nameRefused(const std::string& name);

  // The fields of "SaveLinkManInfo" (no `linkManNum`) or "UpdateLinkManInfo" (the traveller's
  // "CID"), besides the caller's "mobileNo".
  platform::Value requestFields(const std::string& callerMobileNo,
                                const std::optional<std::string>& linkManNum) const;

  // The ID number as a list shows it: characters 7 to 14 of one longer than 14 characters
  // replaced by eight stars.
  static std::string maskedPid(const std::string& pid);
};

}  // namespace lumo
