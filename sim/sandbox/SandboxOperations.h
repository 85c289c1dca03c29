#pragma once
// The operations the sandbox answers. Each request has passed the sign check before it gets
// here; this layer checks date and time, the session of operations that act for a logged-in
// user, opens the password and PIN blocks and acts on the store.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "sim/sandbox/SandboxMessage.h"
#include "sim/sandbox/SandboxRequestLog.h"

namespace lumo::sandbox {

class SandboxStore;
struct SandboxKeys;

struct OperationSettings {
  int passwordIterations = 100000;
  int64_t timeSkewSeconds = 600;  // < 0: transDate and transTime are not checked
  int64_t sessionIdleSeconds = 1800;
  int64_t smsLifetimeSeconds = 600;
  std::string fixedSmsCode;  // empty: six random digits
  int pageSize = 10;
  std::optional<int> utcOffsetSeconds;  // the clients' time zone; default the local one
  std::function<platform::WallTime()> now;
  // Where a new SMS code goes (event log and console).
  std::function<void(const std::string& mobile, const std::string& purpose, const std::string& code)> smsSink;
  // Base address of the content server, for download addresses.
  std::function<std::string()> contentServer;
};

// Local calendar texts of an instant.
struct LocalStamp {
  int64_t unixSeconds = 0;
  int64_t localSeconds = 0;  // unixSeconds shifted into the local zone
  std::string date;          // yyyyMMdd
  std::string time;          // HHmmss
};
LocalStamp localStamp(platform::WallTime when, std::optional<int> utcOffsetSeconds);
// yyyyMMdd + HHmmss read as local seconds (same scale as LocalStamp::localSeconds).
std::optional<int64_t> parseLocal(const std::string& date, const std::string& time);
// Fen as yuan text with two decimals: 12345 -> "123.45", -5 -> "-0.05".
std::string yuanText(int64_t fen);

class SandboxOperations {
 public:
  SandboxOperations(SandboxStore& store, const SandboxKeys& keys, OperationSettings settings);

  SandboxReply handle(const SandboxRequest& request, RequestLogEntry& log);
  bool knows(const std::string& operation) const;
  const OperationSettings& settings() const { return settings_; }

  struct Call;

 private:
  using Handler = SandboxReply (SandboxOperations::*)(Call&);
  struct Entry {
    bool needsSession;
    Handler handler;
  };

  SandboxReply userLogin(Call& c);
  SandboxReply userRegister(Call& c);
  SandboxReply getMobileMac(Call& c);
  SandboxReply retrievePassword(Call& c);
  SandboxReply userUpdatePwd(Call& c);
  SandboxReply userInfoQuery(Call& c);
  SandboxReply acctEnquiry(Call& c);
  SandboxReply getPublicNotice(Call& c);
  SandboxReply getUserInstruction(Call& c);
  SandboxReply clientUpdate(Call& c);
  SandboxReply requestOrder(Call& c);
  SandboxReply acctPay(Call& c);
  SandboxReply cardPay(Call& c);
  SandboxReply signatureUpload(Call& c);
  SandboxReply tradeDetail(Call& c);

  std::optional<SandboxReply> requireSession(Call& c);
  std::optional<std::string> openPassword(Call& c, const std::string& field);
  std::string newSmsCode();

  SandboxStore& store_;
  const SandboxKeys& keys_;
  OperationSettings settings_;
  std::map<std::string, Entry> table_;
};

}  // namespace lumo::sandbox
