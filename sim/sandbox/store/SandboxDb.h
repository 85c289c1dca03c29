#pragma once
// The one SQLite connection of the sandbox, shared by the stores of every domain. Each domain
// store adds its tables; every statement binds its values; a mutex guards the connection, and
// work that must be atomic runs inside one transaction.
//
//   db.locked([&](Conn& c) { Stmt(c, "SELECT ...").bind(x)... });
//   db.transaction([&](Conn& c) { ...; return true; });  // false or an early exit rolls back
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumo::sandbox {

using Bytes = std::vector<uint8_t>;

// The connection as handed to code that holds the lock.
struct Conn {
  sqlite3* db;
};

// One prepared statement with bound values; finalised on scope exit.
class Stmt {
 public:
  Stmt(Conn c, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(const std::string& v);
  Stmt& bind(const char* v) { return bind(std::string(v)); }
  Stmt& bind(int64_t v);
  Stmt& bind(int v) { return bind(static_cast<int64_t>(v)); }
  Stmt& bind(const Bytes& v);
  // True while a row is available.
  bool row();
  // Runs to completion; true on success.
  bool run();
  std::string text(int col);
  int64_t integer(int col);
  Bytes blob(int col);
  bool isNull(int col);

 private:
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
  int index_ = 0;
};

// Rows changed by the last statement of the connection.
int changes(Conn c);

// Failures of the storage under the database (disk full, file-size limit, I/O error, a write
// refused under ReadOnlyScope) seen by statements of the calling thread so far. A request
// compares the count before and after its work to tell such a failure from a business refusal.
uint64_t storageFailures();

// While one lives, statements prepared on its thread may only read: a write is refused (and
// counted as a storage failure). For serving reads while the store cannot take writes.
class ReadOnlyScope {
 public:
  ReadOnlyScope();
  ~ReadOnlyScope();
  ReadOnlyScope(const ReadOnlyScope&) = delete;
  ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

 private:
  bool previous_;
};

class SandboxDb {
 public:
  // Opens (creating with mode 0600) the database file.
  static std::unique_ptr<SandboxDb> open(const std::string& path, std::string* error = nullptr);
  ~SandboxDb();
  SandboxDb(const SandboxDb&) = delete;
  SandboxDb& operator=(const SandboxDb&) = delete;

  // Runs schema text (CREATE TABLE IF NOT EXISTS ...); false with the reason on failure.
  bool exec(const std::string& sql, std::string* error = nullptr);
  // Adds a column to a table of an earlier schema when it lacks it.
  bool ensureColumn(const std::string& table, const std::string& column, const std::string& declaration);

  template <class F>
  auto locked(F&& f) {
    std::lock_guard lock(mutex_);
    return f(Conn{db_});
  }
  // Small named values any domain keeps (help version, service phone, serials).
  std::string meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);
  static std::string metaIn(Conn c, const std::string& key);
  static bool setMetaIn(Conn c, const std::string& key, const std::string& value);

  // BEGIN IMMEDIATE; commits when `f` returns true, else rolls back. False when it did not commit.
  bool transaction(const std::function<bool(Conn)>& f);
  // The same inside a lock that is already held.
  static bool transactionLocked(Conn c, const std::function<bool(Conn)>& f);

 private:
  explicit SandboxDb(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::mutex mutex_;
};

}  // namespace lumo::sandbox
