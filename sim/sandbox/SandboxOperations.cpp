#include "sim/sandbox/SandboxOperations.h"

#include <optional>
#include <thread>

#include "sim/sandbox/SandboxCodes.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

namespace {

// How long a repeat waits for the reply of its first request, which is still running.
constexpr auto kRepeatWait = std::chrono::seconds(10);
constexpr auto kRepeatPoll = std::chrono::milliseconds(20);

// The keys a request claims: who sent it (the logged-in user, else the number it names, else
// the phone attribute and the device), its date, time and serial; for operations refused when
// repeated also each password block, so that a captured login re-signed with another serial is
// refused as well (a block opens only with its own date and time).
std::vector<std::string> repeatKeys(const Call& c, const Operation& operation) {
  const SandboxRequest& r = c.req;
  std::string who = c.sessionMobile;
  if (who.empty()) who = r.get("mobileNo");
  if (who.empty()) who = r.attribute("phone") + "/" + r.attribute("mobileSerialNum");
  std::vector<std::string> keys = {sha256Hex("request|" + who + "|" + r.get("transDate") + "|" +
                                             r.get("transTime") + "|" + r.get("transLogNo"))};
  if (operation.repeat == Repeat::Refuse) {
    for (const char* field : {"password", "newPassword"})
      if (const std::string* block = r.find(field); block && !block->empty())
        keys.push_back(sha256Hex("block|" + *block));
  }
  return keys;
}

// The request's content: its operation and every field (names and values, in order), but for
// the password and PIN blocks, which a client sending the same request again seals anew (random
// padding); what they hold is bound to the request's date and time, and its order, already.
std::string contentDigest(const SandboxRequest& r) {
  std::string text = r.operation;
  for (const auto& [name, value] : r.fields) {
    if (name == "password" || name == "newPassword" || name == "cardPassword") continue;
    text += '\n' + std::to_string(name.size()) + ':' + name + '=' + std::to_string(value.size()) + ':';
    text += value;
  }
  return sha256Hex(text);
}

}  // namespace

SandboxOperations::SandboxOperations(SandboxStore& store, const SandboxKeys& keys, OperationSettings settings)
    : store_(store), keys_(keys), settings_(std::move(settings)) {
  if (!settings_.now) settings_.now = [] { return platform::Clock::wallNow(); };
  registerAccountOperations(table_);
  registerPaymentOperations(table_);
  registerServicesOperations(table_);
  registerGiftCardOperations(table_);
  registerTravelOperations(table_);
  registerHotelOperations(table_);
  registerMallOperations(table_);
  registerWithdrawalOperations(table_);
  registerIdentityOperations(table_);
  registerWalletOperations(table_);
  registerTopUpOperations(table_);
  registerBillOperations(table_);
}

bool SandboxOperations::knows(const std::string& operation) const {
  return table_.find(operation) != nullptr;
}

std::string SandboxOperations::ownOrderNamed(const SandboxRequest& request) const {
  const std::string orderId = request.get("orderId");
  if (orderId.empty() || !table_.find(request.operation)) return {};
  const std::string phone = request.attribute("phone");
  const int64_t now = localStamp(settings_.now(), settings_.utcOffsetSeconds).unixSeconds;
  if (!store_.accounts().sessionLive(phone, request.attribute("token"), now, settings_.sessionIdleSeconds))
    return {};
  auto order = store_.payments().order(orderId);
  return order && order->mobile == phone ? orderId : std::string();
}

int64_t SandboxOperations::repeatWindowSeconds() const {
  // A request is accepted while its date and time are within the skew on either side of the
  // clock, so its keys are kept for twice the skew.
  int64_t skew = settings_.timeSkewSeconds >= 0 ? std::max<int64_t>(settings_.timeSkewSeconds, 60) : 600;
  return 2 * skew;
}

int64_t SandboxOperations::repeatKeysNeededUntil(const LocalStamp& now, int64_t sentLocal) const {
  // A repeat is refused by its keys only while its date and time would still be accepted: until
  // its own time plus the skew. Unchecked times are accepted at any time; their keys are kept for
  // the window.
  const int64_t floor = now.unixSeconds + 60;
  if (settings_.timeSkewSeconds < 0) return now.unixSeconds + repeatWindowSeconds();
  return std::max(floor, now.unixSeconds + (sentLocal - now.localSeconds) + settings_.timeSkewSeconds);
}

SandboxReply SandboxOperations::handle(const SandboxRequest& request, RequestLogEntry& log) {
  Call c{store_, keys_, settings_, request, log, localStamp(settings_.now(), settings_.utcOffsetSeconds),
         {},     {}};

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
    // The account a request names must be the logged-in one (the payee lookup and the shop
    // lookup, which name another user, excepted; they act for the session's user alone).
    const bool namesAnother = request.operation == "UserInfoQuery" || request.operation == "RQCommodityQuery";
    if (!namesAnother && request.has("mobileNo") && request.get("mobileNo") != c.sessionMobile)
      return c.refuse(codes::kWrongAccount);
  }

  // One duplicate check for every operation.
  auto keys = repeatKeys(c, *operation);
  c.repeatKey = keys.front();
  RequestStore& requests = store_.requests();
  const RequestStore::Claim claim =
      requests.claim(keys, contentDigest(request), c.now.unixSeconds, repeatKeysNeededUntil(c.now, *sent));
  if (claim == RequestStore::Claim::StorageFailed) {
    // The store takes no writes (disk full, file-size limit, I/O error, read-only), so a repeat of this
    // request could not be told from it: it may read, and is answered when it only read; anything
    // it would change is refused as the storage failure it is.
    const uint64_t failuresBefore = storageFailures();
    std::optional<SandboxReply> reply;
    {
      ReadOnlyScope readOnly;
      reply = operation->handler(c);
    }
    if (storageFailures() != failuresBefore) return c.refuse(codes::kStorageFailed);
    return *reply;
  }
  if (claim != RequestStore::Claim::New) {
    log.repeated = true;
    // Another request under a key already used: never the first one's reply.
    if (claim == RequestStore::Claim::OtherContent) return c.refuse(codes::kRepeatedOther);
    if (operation->repeat == Repeat::Rerun) return operation->handler(c);
    if (operation->repeat == Repeat::Replay && requests.known(c.repeatKey)) {
      for (auto waited = std::chrono::milliseconds(0); waited < kRepeatWait; waited += kRepeatPoll) {
        if (auto kept = requests.reply(c.repeatKey)) {
          if (auto reply = SandboxReply::fromJson(*kept)) return *reply;
          break;
        }
        std::this_thread::sleep_for(kRepeatPoll);
      }
    }
    return c.refuse(codes::kRepeated);
  }
  const uint64_t failuresBefore = storageFailures();
  SandboxReply reply = operation->handler(c);
  // A refusal that came of a failed write says so, not what the handler made of the failure.
  if (reply.respCode() != codes::kOk.code && storageFailures() != failuresBefore)
    reply = c.refuse(codes::kStorageFailed);
  requests.finish(c.repeatKey, operation->repeat == Repeat::Replay ? reply.toJson() : std::string());
  return reply;
}

}  // namespace lumo::sandbox
