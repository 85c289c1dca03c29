#include "sim/sandbox/store/RequestStore.h"

namespace lumo::sandbox {

namespace {

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS request_keys(key TEXT PRIMARY KEY, created_at INTEGER NOT NULL, reply TEXT);
CREATE INDEX IF NOT EXISTS request_keys_by_age ON request_keys(created_at);
)SQL";

constexpr int64_t kPurgeEverySeconds = 60;

}  // namespace

RequestStore::RequestStore(SandboxDb& db) : db_(db) {}

bool RequestStore::migrate(std::string* error) {
  return db_.exec(kSchema, error) && db_.exec("DELETE FROM request_keys WHERE reply IS NULL", error);
}

bool RequestStore::claim(const std::vector<std::string>& keys, int64_t now, int64_t keepSeconds) {
  return db_.transaction([&](Conn c) {
    if (now - lastPurge_ >= kPurgeEverySeconds || now < lastPurge_) {
      Stmt(c, "DELETE FROM request_keys WHERE created_at < ?").bind(now - keepSeconds).run();
      lastPurge_ = now;
    }
    for (const auto& key : keys) {
      if (!Stmt(c, "INSERT OR IGNORE INTO request_keys(key, created_at, reply) VALUES(?,?,NULL)")
               .bind(key)
               .bind(now)
               .run() ||
          changes(c) != 1)
        return false;
    }
    return true;
  });
}

std::optional<std::string> RequestStore::reply(const std::string& key) {
  return db_.locked([&](Conn c) -> std::optional<std::string> {
    Stmt s(c, "SELECT reply FROM request_keys WHERE key = ?");
    s.bind(key);
    if (!s.row() || s.isNull(0)) return std::nullopt;
    return s.text(0);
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
  db_.locked([&](Conn c) { finishIn(c, key, reply); });
}

bool RequestStore::finishIn(Conn c, const std::string& key, const std::string& reply) {
  return Stmt(c, "UPDATE request_keys SET reply = ? WHERE key = ? AND reply IS NULL").bind(reply).bind(key).run();
}

}  // namespace lumo::sandbox
