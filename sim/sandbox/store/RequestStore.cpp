/*
 * Claims request keys in one database transaction and keeps the first reply for each. A caller
 * claims its keys first, then stores the reply with finish, and a repeat reads it back through
 * reply. A row whose reply is NULL stands for a request still running. Replies that the database
 * refuses go to a bounded map in memory, which has its own mutex and is consulted after the table.
 */
#include "sim/sandbox/store/RequestStore.h"

namespace lumo::sandbox {

namespace {

// expires_at is missing here because migrate adds it, to new and older tables alike; its index
// therefore has to be created there too, after the column.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS request_keys(key TEXT PRIMARY KEY, created_at INTEGER NOT NULL, reply TEXT,
                                        content TEXT);
CREATE INDEX IF NOT EXISTS request_keys_by_age ON request_keys(created_at);
)SQL";

// Expired claims are pruned this often (a small batch at a time under load).
constexpr int64_t kPurgeEverySeconds = 10;
// Claims written before each kept its own end were kept this long after they were made.
constexpr int64_t kUntimedKeepSeconds = 1200;
// Replies kept in memory while the database could not take them (the newest count).
constexpr size_t kMaxUnstored = 4096;

}  // namespace

RequestStore::RequestStore(SandboxDb& db) : db_(db) {}

bool RequestStore::migrate(std::string* error) {
  return db_.exec(kSchema, error) && db_.ensureColumn("request_keys", "content", "TEXT") &&
         db_.ensureColumn("request_keys", "expires_at", "INTEGER") &&
         db_.exec("CREATE INDEX IF NOT EXISTS request_keys_by_end ON request_keys(expires_at)", error) &&
         db_.exec("DELETE FROM request_keys WHERE reply IS NULL", error);
}

RequestStore::Claim RequestStore::claim(const std::vector<std::string>& keys, const std::string& content,
                                        int64_t now, int64_t keepUntil) {
  Claim outcome = Claim::New;
  const bool claimed = db_.transaction([&](Conn c) {
    // Pruning also runs when the clock has stepped back, else it would pause until time passed
    // lastPurge_ again. With lastPurge_ at 100, a claim at 109 skips it and one at 110 prunes.
    if (now - lastPurge_ >= kPurgeEverySeconds || now < lastPurge_) {
      Stmt(c, "DELETE FROM request_keys WHERE expires_at < ?").bind(now).run();
      Stmt(c, "DELETE FROM request_keys WHERE expires_at IS NULL AND created_at < ?")
          .bind(now - kUntimedKeepSeconds)
          .run();
      lastPurge_ = now;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      Stmt insert(c,
                  "INSERT OR IGNORE INTO request_keys(key, created_at, reply, content, expires_at) "
                  "VALUES(?,?,NULL,?,?)");
      insert.bind(keys[i]).bind(now);
      // Only the first key carries the digest, as it is the only one compared on a conflict.
      if (i == 0)
        insert.bind(content);
      else
        insert.bind(std::string());
      insert.bind(keepUntil);
      // A key already there is ignored (no change); a failed insert is the storage's failure.
      if (!insert.run()) {
        outcome = Claim::StorageFailed;
        return false;
      }
      // A key listed twice in `keys` would conflict with itself here and give Repeat, so callers
      // must pass distinct keys.
      if (changes(c) == 1) continue;
      outcome = Claim::Repeat;
      if (i == 0) {
        Stmt first(c, "SELECT content FROM request_keys WHERE key = ?");
        first.bind(keys[0]);
        if (first.row() && !first.isNull(0) && !first.text(0).empty() && first.text(0) != content)
          outcome = Claim::OtherContent;
      }
      // Returning false rolls back the keys inserted earlier in this loop, so a refused request
      // holds none of them.
      return false;
    }
    return true;
  });
  // Not claimed yet nothing found taken: the transaction itself could not begin or commit.
  return claimed ? Claim::New : outcome == Claim::New ? Claim::StorageFailed : outcome;
}

std::optional<std::string> RequestStore::reply(const std::string& key) {
  auto stored = db_.locked([&](Conn c) -> std::optional<std::string> {
    Stmt s(c, "SELECT reply FROM request_keys WHERE key = ?");
    s.bind(key);
    if (!s.row() || s.isNull(0)) return std::nullopt;
    return s.text(0);
  });
  // A NULL reply falls through to memory, where finish may have left it. The database lock is
  // already released, so the two mutexes are never held together.
  if (stored) return stored;
  std::lock_guard lock(unstoredMutex_);
  auto it = unstored_.find(key);
  if (it == unstored_.end()) return std::nullopt;
  return it->second;
}

int64_t RequestStore::count() {
  return db_.locked([&](Conn c) -> int64_t {
    Stmt s(c, "SELECT COUNT(*) FROM request_keys");
    return s.row() ? s.integer(0) : 0;
  });
}

bool RequestStore::known(const std::string& key) {
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT 1 FROM request_keys WHERE key = ?");
    s.bind(key);
    return s.row();
  });
}

void RequestStore::finish(const std::string& key, const std::string& reply) {
  if (db_.locked([&](Conn c) { return finishIn(c, key, reply); })) return;
  std::lock_guard lock(unstoredMutex_);
  // The first reply wins, and returning here keeps one entry per key in the deque, which eviction
  // relies on. The 4097th key pushes out the oldest.
  if (!unstored_.emplace(key, reply).second) return;
  unstoredOrder_.push_back(key);
  if (unstoredOrder_.size() > kMaxUnstored) {
    unstored_.erase(unstoredOrder_.front());
    unstoredOrder_.pop_front();
  }
}

// True means the statement ran, even if it matched no row, so an unknown or already answered key
// does not send finish to the memory map.
bool RequestStore::finishIn(Conn c, const std::string& key, const std::string& reply) {
  return Stmt(c, "UPDATE request_keys SET reply = ? WHERE key = ? AND reply IS NULL")
      .bind(reply)
      .bind(key)
      .run();
}

}  // namespace lumo::sandbox
