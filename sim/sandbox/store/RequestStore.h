#pragma once
// The requests the sandbox has seen, for the duplicate check: each request claims its keys
// (who sent it, its date, time and serial; for some operations also its password blocks) for as
// long as its date and time stay acceptable, with a digest of its content. A repeated request
// finds its key taken, and the digest tells a true repeat from another request reusing the key;
// the first request's reply is kept with the key so that a repeated money operation gets it again.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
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

  enum class Claim { New, Repeat, OtherContent, StorageFailed };
  // Claims every key at `now` (Unix seconds) until `keepUntil`, when the duplicate rule no longer
  // needs them and they are pruned; all or none. New when none was claimed before; else Repeat
  // when the first key was claimed by a request of this `content` digest (or an earlier schema's,
  // which kept none), OtherContent when by another request. StorageFailed when the claim could
  // not be written (disk full, file-size limit, I/O error): nothing is known about the keys then.
  Claim claim(const std::vector<std::string>& keys, const std::string& content, int64_t now,
              int64_t keepUntil);
  // The claims kept now (expired ones go at the next prune).
  int64_t count();
  // The reply kept with a claimed key: nullopt while its request runs (or when the key is unknown).
  std::optional<std::string> reply(const std::string& key);
  bool known(const std::string& key);
  // Keeps the first reply of a claimed key (once; later calls change nothing). When the database
  // cannot take it (storage failure), the reply is kept in memory for the key's repeats instead,
  // so that they get it rather than wait for a reply that is never stored.
  void finish(const std::string& key, const std::string& reply);
  static bool finishIn(Conn c, const std::string& key, const std::string& reply);

 private:
  SandboxDb& db_;
  int64_t lastPurge_ = 0;
  std::mutex unstoredMutex_;
  // Replies the database could not take, by key, in the order they came (oldest dropped first).
  std::map<std::string, std::string> unstored_;
  std::deque<std::string> unstoredOrder_;
};

}  // namespace lumo::sandbox
