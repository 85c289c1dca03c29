#pragma once
// The help text table every help button reads (user defaults "HelpInfoList", with the version
// "HelpInfoListVersion" and the service phone "HelpInfoListPhone" that came with it), and its
// refresh through "GetUserInstruction", shared by the screens that refresh it.
#include "platform/core/Value.h"

namespace lumo {

struct HelpTexts {
  // The "GetUserInstruction" request: the stored version when there is one, else "0.0.0".
  static platform::Value request();
  // Merges a reply into the table. A list that is not a list of records, or a record without
  // its code or text, drops the whole update (table, version and phone stay).
  static void store(const platform::Value& reply);
};

}  // namespace lumo
