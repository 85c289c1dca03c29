#include "sim/sandbox/store/SandboxDb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::sandbox {

namespace {

thread_local uint64_t tStorageFailures = 0;
thread_local bool tReadOnly = false;

// Notes a result code that says the storage failed rather than the statement: no room, an I/O
// error, or a database that can no longer be written (a file system remounted read-only after
// errors).
void noteResult(int rc) {
  switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
      ++tStorageFailures;
      break;
    default:
      break;
  }
}

// Refuses statements that would change the database while the preparing thread is read-only.
int authorize(void*, int action, const char*, const char*, const char*, const char*) {
  if (!tReadOnly) return SQLITE_OK;
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
      ++tStorageFailures;
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

uint64_t storageFailures() {
  return tStorageFailures;
}

ReadOnlyScope::ReadOnlyScope() : previous_(tReadOnly) {
  tReadOnly = true;
}

ReadOnlyScope::~ReadOnlyScope() {
  tReadOnly = previous_;
}

Stmt::Stmt(Conn c, const char* sql) {
  const int rc = sqlite3_prepare_v2(c.db, sql, -1, &s_, nullptr);
  noteResult(rc);
  ok_ = rc == SQLITE_OK;
}

Stmt::~Stmt() {
  sqlite3_finalize(s_);
}

Stmt& Stmt::bind(const std::string& v) {
  if (ok_) sqlite3_bind_text(s_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bind(int64_t v) {
  if (ok_) sqlite3_bind_int64(s_, ++index_, v);
  return *this;
}

Stmt& Stmt::bind(const Bytes& v) {
  if (ok_) sqlite3_bind_blob(s_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

bool Stmt::row() {
  if (!ok_) return false;
  const int rc = sqlite3_step(s_);
  noteResult(rc);
  return rc == SQLITE_ROW;
}

bool Stmt::run() {
  if (!ok_) return false;
  const int rc = sqlite3_step(s_);
  noteResult(rc);
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

std::string Stmt::text(int col) {
  const unsigned char* t = sqlite3_column_text(s_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, col)))
           : std::string();
}

int64_t Stmt::integer(int col) {
  return sqlite3_column_int64(s_, col);
}

Bytes Stmt::blob(int col) {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, col));
  int n = sqlite3_column_bytes(s_, col);
  return p ? Bytes(p, p + n) : Bytes();
}

bool Stmt::isNull(int col) {
  return sqlite3_column_type(s_, col) == SQLITE_NULL;
}

int changes(Conn c) {
  return sqlite3_changes(c.db);
}

std::unique_ptr<SandboxDb> SandboxDb::open(const std::string& path, std::string* error) {
  // Create the file with owner-only access before SQLite opens it; its journals follow its mode.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot create " + path;
    return nullptr;
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    if (error) *error = db ? sqlite3_errmsg(db) : "cannot open database";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_set_authorizer(db, &authorize, nullptr);
  std::unique_ptr<SandboxDb> out(new SandboxDb(db));
  // Write-ahead log: a commit is one append, and a killed process loses no committed
  // transaction (synchronous NORMAL gives up only the last commits on a power cut).
  if (!out->exec("PRAGMA journal_mode=WAL", error) || !out->exec("PRAGMA synchronous=NORMAL", error) ||
      !out->exec("PRAGMA foreign_keys=ON", error) ||
      !out->exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)", error))
    return nullptr;
  return out;
}

SandboxDb::~SandboxDb() {
  sqlite3_close(db_);
}

bool SandboxDb::exec(const std::string& sql, std::string* error) {
  std::lock_guard lock(mutex_);
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  noteResult(rc);
  if (rc == SQLITE_OK) return true;
  if (error) *error = sqlite3_errmsg(db_);
  return false;
}

bool SandboxDb::ensureColumn(const std::string& table, const std::string& column,
                             const std::string& declaration) {
  std::lock_guard lock(mutex_);
  // Table and column names come from the stores' own constants, never from a request.
  Stmt info(Conn{db_}, ("PRAGMA table_info(" + table + ")").c_str());
  while (info.row())
    if (info.text(1) == column) return true;
  const std::string sql = "ALTER TABLE " + table + " ADD COLUMN " + column + " " + declaration;
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string SandboxDb::meta(const std::string& key) {
  return locked([&](Conn c) { return metaIn(c, key); });
}

void SandboxDb::setMeta(const std::string& key, const std::string& value) {
  locked([&](Conn c) { setMetaIn(c, key, value); });
}

std::string SandboxDb::metaIn(Conn c, const std::string& key) {
  Stmt s(c, "SELECT value FROM meta WHERE key = ?");
  s.bind(key);
  return s.row() ? s.text(0) : std::string();
}

bool SandboxDb::setMetaIn(Conn c, const std::string& key, const std::string& value) {
  return Stmt(c, "INSERT OR REPLACE INTO meta(key, value) VALUES(?,?)").bind(key).bind(value).run();
}

bool SandboxDb::transaction(const std::function<bool(Conn)>& f) {
  std::lock_guard lock(mutex_);
  return transactionLocked(Conn{db_}, f);
}

bool SandboxDb::transactionLocked(Conn c, const std::function<bool(Conn)>& f) {
  int rc = sqlite3_exec(c.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  noteResult(rc);
  if (rc != SQLITE_OK) return false;
  if (f(c)) {
    rc = sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr);
    noteResult(rc);
    if (rc == SQLITE_OK) return true;
  }
  // A failed write may have rolled the transaction back already; this one then does nothing.
  if (!sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace lumo::sandbox
