#pragma once
// Faults on demand, per operation and optionally per endpoint: no reply (the connection closes
// before a whole reply is sent), a delay before the normal reply, an unreadable reply, HTTP 500,
// a session-expiry answer (respCode "0001" or "0002"), or the request applied and its reply
// dropped (a payment made whose answer never arrives), or the request applied and its connection
// closed without a byte of reply (a server closing a kept connection as a request arrives on it:
// the client may send the same request again on a new one).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumo::sandbox {

enum class FaultKind { NoReply, Delay, Unreadable, Http500, SessionExpired, DropReply, CloseConnection };

struct Fault {
  std::string operation = "*";  // "*" for every operation
  FaultKind kind = FaultKind::NoReply;
  int endpoint = -1;              // 0..2, or -1 for every endpoint
  int64_t delayMs = 0;            // Delay
  std::string respCode = "0002";  // SessionExpired: "0001" or "0002"
  int count = -1;                 // how many requests it hits; -1 without end
};

const char* faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(const std::string& name);

class FaultTable {
 public:
  void add(const Fault& fault);
  void clear();
  std::vector<Fault> list() const;
  // The first fault that applies to this request, counted down once.
  std::optional<Fault> take(const std::string& operation, int endpoint);

  // JSON: one object or an array of objects with "operation", "kind", "endpoint", "delayMs",
  // "respCode", "count".
  static std::optional<std::vector<Fault>> parse(const std::string& json, std::string* error = nullptr);
  static std::string toJson(const std::vector<Fault>& faults);

 private:
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
};

}  // namespace lumo::sandbox
