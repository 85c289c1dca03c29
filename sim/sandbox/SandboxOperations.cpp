#include "sim/sandbox/SandboxOperations.h"

#include "sim/sandbox/SandboxCodes.h"

namespace lumo::sandbox {

SandboxOperations::SandboxOperations(SandboxStore& store, const SandboxKeys& keys, OperationSettings settings)
    : store_(store), keys_(keys), settings_(std::move(settings)) {
  if (!settings_.now) settings_.now = [] { return platform::Clock::wallNow(); };
  registerAccountOperations(table_);
  registerPaymentOperations(table_);
  registerServicesOperations(table_);
  registerTravelOperations(table_);
  registerMallOperations(table_);
}

bool SandboxOperations::knows(const std::string& operation) const {
  return table_.find(operation) != nullptr;
}

SandboxReply SandboxOperations::handle(const SandboxRequest& request, RequestLogEntry& log) {
  Call c{store_, keys_, settings_, request, log, localStamp(settings_.now(), settings_.utcOffsetSeconds), {}};

  // Date and time: present, well-formed and close to the sandbox's clock.
  auto sent = parseLocal(request.get("transDate"), request.get("transTime"));
  if (!sent) return c.refuse(codes::kBadTime);
  if (settings_.timeSkewSeconds >= 0) {
    int64_t skew = *sent - c.now.localSeconds;
    if (skew < 0) skew = -skew;
    if (skew > settings_.timeSkewSeconds) return c.refuse(codes::kBadTime);
    log.timeChecked = true;
  }

  const Operation* operation = table_.find(request.operation);
  if (!operation) return c.refuse(codes::kUnsupported);
  if (operation->session == Session::Required) {
    if (auto refused = c.requireSession()) return *refused;
    // The account a request names must be the logged-in one (the payee lookup excepted).
    if (request.operation != "UserInfoQuery" && request.has("mobileNo") && request.get("mobileNo") != c.sessionMobile)
      return c.refuse(codes::kWrongAccount);
  }
  return operation->handler(c);
}

}  // namespace lumo::sandbox
