#pragma once
// The dispatcher of the operations the sandbox answers. Each request has passed the sign check
// before it gets here; this layer checks date and time, the session of operations that act for
// a logged-in user and whether the request was seen before (the one duplicate check), then runs
// the operation's row (registered by its domain, ops/).
#include <string>

#include "sim/sandbox/SandboxMessage.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/ops/Operation.h"

namespace lumo::sandbox {

class SandboxStore;
struct SandboxKeys;

class SandboxOperations {
 public:
  SandboxOperations(SandboxStore& store, const SandboxKeys& keys, OperationSettings settings);

  SandboxReply handle(const SandboxRequest& request, RequestLogEntry& log);
  bool knows(const std::string& operation) const;
  // The payment order ("orderId") a request acts on when it is an order of the user whose live
  // session sent it; "" otherwise (no order named, no such order, another user's order, no live
  // session). Changes nothing. Only such a request holds the order's enquiry at "paying".
  std::string ownOrderNamed(const SandboxRequest& request) const;
  const OperationSettings& settings() const { return settings_; }
  // How long the keys of a request are kept for the duplicate check.
  int64_t repeatWindowSeconds() const;
  // Until when (Unix seconds) the keys of a request sent at `sentLocal` (local seconds) are needed.
  int64_t repeatKeysNeededUntil(const LocalStamp& now, int64_t sentLocal) const;

 private:
  SandboxStore& store_;
  const SandboxKeys& keys_;
  OperationSettings settings_;
  OperationTable table_;
};

}  // namespace lumo::sandbox
