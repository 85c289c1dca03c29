#pragma once
// The requests the sandbox has seen, for the duplicate check: each request claims its keys
// (who sent it, its date, time and serial; for some operations also its password blocks) for as
// long as its date and time stay acceptable. A repeated request finds its key taken; the first
// request's reply is kept with the key so that a repeated money operation gets it again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

class RequestStore {
 public:
  explicit RequestStore(SandboxDb& db);
  // Creates the table and forgets claims whose request never finished (the process ended while
  // it ran, so its effects were rolled back with it).
  bool migrate(std::string* error);

  // Claims every key at `now`, keeping claims for `keepSeconds`; all or none. False when one of
  // them was claimed before.
  bool claim(const std::vector<std::string>& keys, int64_t now, int64_t keepSeconds);
  // The reply kept with a claimed key: nullopt while its request runs (or when the key is unknown).
  std::optional<std::string> reply(const std::string& key);
  bool known(const std::string& key);
  // Keeps the first reply of a claimed key (once; later calls change nothing).
  void finish(const std::string& key, const std::string& reply);
  static bool finishIn(Conn c, const std::string& key, const std::string& reply);

 private:
  SandboxDb& db_;
  int64_t lastPurge_ = 0;
};

}  // namespace lumo::sandbox
