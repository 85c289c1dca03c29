#pragma once
// The operator's agent information from the content server (company name, hotline, download and
// web addresses), cached in the user defaults under "AgentInfo" so screens always have the last
// good copy.
#include <string>

#include "platform/core/Value.h"

namespace lumo {

class ModelAgent {
 public:
  static constexpr const char* kAgentInfoKey = "AgentInfo";
  static constexpr const char* kAgentPath = "/newsManagePlatform/RQShowAgentInfo2App";

  // Asks the content server and caches a successful answer; no callback, failures are silent.
  static void newAgentInfo();
  // The cached information; an empty dictionary when none is stored.
  static platform::Value getAgentInfo();
  // The cached "verState", or "0.0.0" when there is none.
  static std::string getAgentInfoVersion();
  // Stores the information (JSON nulls inside are dropped); a non-dictionary removes the cache.
  static void setAgentInfo(const platform::Value& info);

  // True when a content-server reply reports success ("message"."resultCode" is "0000").
  static bool replySucceeded(const platform::Value& reply);
  // A copy without JSON nulls (the user defaults cannot keep them).
  static platform::Value withoutNulls(const platform::Value& value);
};

}  // namespace lumo
