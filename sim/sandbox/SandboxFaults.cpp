/*
 * Keeps an ordered list of faults to inject and converts it to and from JSON. Text goes through
 * parse, whose results can be handed to add one by one; take then picks the fault for a request
 * and uses up one of its counts. Every access to the list holds the mutex, while parse and toJson
 * are static and touch no table.
 */
#include "sim/sandbox/SandboxFaults.h"

#include <nlohmann/json.hpp>

namespace lumo::sandbox {

namespace {

struct KindName {
  FaultKind kind;
  const char* name;
};
// Serves both directions of the name lookup. A new FaultKind needs a row here, or it is written as
// "unknown", a name that parse refuses.
constexpr KindName kKinds[] = {{FaultKind::NoReply, "noReply"},
                               {FaultKind::Delay, "delay"},
                               {FaultKind::Unreadable, "unreadable"},
                               {FaultKind::Http500, "http500"},
                               {FaultKind::SessionExpired, "sessionExpired"},
                               {FaultKind::DropReply, "dropReply"},
                               {FaultKind::CloseConnection, "closeConnection"}};

}  // namespace

const char* faultKindName(FaultKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  return "unknown";
}

std::optional<FaultKind> faultKindFromName(const std::string& name) {
  for (const auto& k : kKinds)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

void FaultTable::add(const Fault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void FaultTable::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<Fault> FaultTable::list() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

// Insertion order is the priority: an early "*" entry hides a later one for a specific operation
// as long as it has counts left. Matching and counting share one lock, so two requests cannot both
// use the last count.
std::optional<Fault> FaultTable::take(const std::string& operation, int endpoint) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->operation != "*" && it->operation != operation) continue;
    if (it->endpoint >= 0 && it->endpoint != endpoint) continue;
    // Copied before the countdown because erase destroys the entry; the returned count is
    // therefore the value before this hit.
    Fault hit = *it;
    // A count of 2 drops to 1 and stays, then 1 drops to 0 and the entry goes. A count of -1 fails
    // the first test and never runs out.
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    return hit;
  }
  return std::nullopt;
}

// All or nothing: one bad item refuses the whole text. Only "kind" is required; absent fields keep
// the defaults of Fault. An empty array is valid and gives an empty list.
std::optional<std::vector<Fault>> FaultTable::parse(const std::string& json, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<Fault>> {
    if (error) *error = why;
    return std::nullopt;
  };
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded()) return fail("not JSON");
  // A single object is wrapped so that the loop below handles both accepted forms.
  if (j.is_object()) j = nlohmann::json::array({j});
  if (!j.is_array()) return fail("expected an object or an array");
  std::vector<Fault> out;
  for (const auto& item : j) {
    if (!item.is_object()) return fail("each fault is an object");
    Fault f;
    // The item is const, and operator[] on a const object requires the key to exist, so contains
    // has to come first.
    if (item.contains("operation")) {
      if (!item["operation"].is_string()) return fail("operation is text");
      f.operation = item["operation"].get<std::string>();
      if (f.operation.empty()) return fail("operation is empty");
    }
    if (!item.contains("kind") || !item["kind"].is_string()) return fail("kind is missing");
    auto kind = faultKindFromName(item["kind"].get<std::string>());
    if (!kind) return fail("unknown kind");
    f.kind = *kind;
    if (item.contains("endpoint")) {
      if (!item["endpoint"].is_number_integer()) return fail("endpoint is a number");
      f.endpoint = item["endpoint"].get<int>();
      if (f.endpoint < -1 || f.endpoint > 2) return fail("endpoint is -1, 0, 1 or 2");
    }
    if (item.contains("delayMs")) {
      if (!item["delayMs"].is_number_integer()) return fail("delayMs is a number");
      f.delayMs = item["delayMs"].get<int64_t>();
      if (f.delayMs < 0 || f.delayMs > 600000) return fail("delayMs is 0 to 600000");
    }
    if (item.contains("respCode")) {
      if (!item["respCode"].is_string()) return fail("respCode is text");
      f.respCode = item["respCode"].get<std::string>();
      // These are the codes of kNotLoggedIn and kSessionExpired. The check applies whatever the
      // kind is.
      if (f.respCode != "0001" && f.respCode != "0002") return fail("respCode is 0001 or 0002");
    }
    if (item.contains("count")) {
      if (!item["count"].is_number_integer()) return fail("count is a number");
      f.count = item["count"].get<int>();
      if (f.count == 0 || f.count < -1) return fail("count is -1 or positive");
    }
    out.push_back(f);
  }
  return out;
}

std::string FaultTable::toJson(const std::vector<Fault>& faults) {
  nlohmann::json j = nlohmann::json::array();
  for (const auto& f : faults) {
    j.push_back({{"operation", f.operation},
                 {"kind", faultKindName(f.kind)},
                 {"endpoint", f.endpoint},
                 {"delayMs", f.delayMs},
                 {"respCode", f.respCode},
                 {"count", f.count}});
  }
  return j.dump();
}

}  // namespace lumo::sandbox
