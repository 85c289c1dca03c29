/*
 * Keeps messages in one SQLite table and hands them out as shared row objects. Construction opens
 * the file and prepares the table; after a failure the connection is null, reads give nothing and
 * writes are dropped. Queries build new objects and remember them weakly, so a later save can find
 * the ones whose read flag has changed. Inserts go to the database at once, while flag changes and
 * deletions wait for saveContext(). The connection is opened without SQLite's own locking and the
 * lists here have none, so one object must not be used from two threads at the same time.
 */
#include "foundation/records/DataUtil.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace lumo {

namespace {

constexpr const char* kTag = "ModelMessage";

// A prepared statement that finalises itself.
class Statement {
 public:
  // A null connection or a failed prepare leaves the statement null, so callers test it with
  // operator bool before binding or stepping.
  Statement(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      LOG_WARN(kTag, "statement not prepared: {}", sqlite3_errmsg(db));
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalise the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  void bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may be gone before the statement
    // is stepped. Parameter indexes start at 1, whereas column indexes start at 0.
    sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void bindNull(int index) { sqlite3_bind_null(stmt_, index); }
  int step() { return sqlite3_step(stmt_); }
  void reset() {
    sqlite3_reset(stmt_);
    // A reset alone keeps the old bindings; clearing them sets the parameters to NULL, so no value
    // leaks from one row into the next.
    sqlite3_clear_bindings(stmt_);
  }
  std::string text(int column) const {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    // The byte count is asked for after the text, once the value is in its UTF-8 form, and it
    // preserves zero bytes inside the text. NULL reads as an empty string.
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, column))
             : std::string();
  }
  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

bool exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    LOG_WARN(kTag, "store statement failed: {}", error ? error : "?");
    // The message is allocated by SQLite and must be released with its own function, which accepts
    // null.
    sqlite3_free(error);
    return false;
  }
  return true;
}

// The WHERE clause of a query; values are bound in the same order by bindQuery.
std::string whereClause(const MessageQuery& q) {
  std::string where;
  // The first condition opens the clause and later ones extend it: with phone and read set the
  // result is " WHERE phone = ? AND isRead = ?". With nothing set it is empty and the query covers
  // the whole table.
  auto add = [&where](const char* cond) {
    where += where.empty() ? " WHERE " : " AND ";
    where += cond;
  };
  if (q.phone) add("phone = ?");
  if (q.personal) add("personal = ?");
  if (q.read) add("isRead = ?");
  return where;
}

// The index advances only for conditions that are present, so with phone and read set they take 1
// and 2. A new condition must be added at the same position here and in whereClause().
void bindQuery(Statement& st, const MessageQuery& q) {
  int i = 1;
  if (q.phone) st.bind(i++, *q.phone);
  if (q.personal) st.bind(i++, static_cast<int64_t>(*q.personal ? 1 : 0));
  if (q.read) st.bind(i++, static_cast<int64_t>(*q.read ? 1 : 0));
}

}  // namespace

DataUtil::DataUtil(const std::string& modelName) {
  initStoreCoordinator(modelName);
  queryAllData();
}

DataUtil::~DataUtil() {
  // Statements are local to the methods and already finalised by now, which sqlite3_close needs in
  // order to succeed.
  if (context_) sqlite3_close(context_);
}

// The platform has no compiled data models: the one table of the model "Model" is declared below.
void DataUtil::initStoreCoordinator(const std::string&) {
  const std::string dir = platform::Paths::documents();
  platform::Paths::ensureDir(dir);
  path_ = platform::Paths::join(dir, kMessageStoreFile);
  // Create the file owner-only before SQLite opens it; its journal takes the same mode.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  if (sqlite3_open_v2(path_.c_str(), &context_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    LOG_WARN(kTag, "message store not opened: {}", context_ ? sqlite3_errmsg(context_) : "?");
    // SQLite may return a handle even when opening fails; it supplies the message above and still
    // has to be closed.
    sqlite3_close(context_);
    context_ = nullptr;
    return;
  }
  // Write-ahead log, synced at checkpoints only: a commit (a notice list saved from a reply on
  // the main loop) costs no fsync. A crash of the program loses nothing; a power cut may lose the
  // newest notices (they are a copy of what the server keeps).
  exec(context_, "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=WAL;");
  // The UNIQUE constraint is what lets insert() skip rows that are already stored. The column
  // effectTime may be NULL, which stands for an absent time.
  const bool ok = exec(context_,
                       "CREATE TABLE IF NOT EXISTS MessageList ("
                       " id INTEGER PRIMARY KEY,"
                       " noticeTitle TEXT NOT NULL DEFAULT '',"
                       " noticeCode TEXT NOT NULL DEFAULT '',"
                       " effectTime INTEGER,"
                       " noticeContent TEXT NOT NULL DEFAULT '',"
                       " type TEXT NOT NULL DEFAULT '',"
                       " phone TEXT NOT NULL DEFAULT '',"
                       " isRead INTEGER NOT NULL DEFAULT 0,"
                       " personal INTEGER NOT NULL DEFAULT 0,"
                       " UNIQUE (phone, personal, noticeCode))");
  if (!ok) {
    sqlite3_close(context_);
    context_ = nullptr;
  }
}

// Drops references to rows nobody holds any more before adding the new one, so the list does not
// grow with each repeated query.
MessageListRef DataUtil::track(MessageListRef row) {
  handedOut_.erase(std::remove_if(handedOut_.begin(), handedOut_.end(), [](auto& w) { return w.expired(); }),
                   handedOut_.end());
  handedOut_.push_back(row);
  return row;
}

// Reads the database only: an unsaved flag change does not show, and a row marked for deletion is
// still returned until saveContext(). Two queries give separate objects for the same record. Codes
// sort as text, so "9" comes before "10" in this descending order; equal codes put the higher id
// first.
std::vector<MessageListRef> DataUtil::query(const MessageQuery& q) {
  std::vector<MessageListRef> rows;
  if (!context_) return rows;
  const std::string sql =
      "SELECT id, noticeTitle, noticeCode, effectTime, noticeContent, type, phone, isRead FROM MessageList" +
      whereClause(q) + " ORDER BY noticeCode DESC, id DESC";
  Statement st(context_, sql.c_str());
  if (!st) return rows;
  bindQuery(st, q);
  while (st.step() == SQLITE_ROW) {
    auto row = std::make_shared<MessageList>();
    row->rowId = st.integer(0);
    row->noticeTitle = st.text(1);
    row->noticeCode = st.text(2);
    if (!st.isNull(3)) row->effectTime = platform::WallTime(std::chrono::seconds(st.integer(3)));
    row->noticeContent = st.text(4);
    row->type = st.text(5);
    row->phone = st.text(6);
    row->read = st.integer(7) != 0;
    // The baseline that hasChanges() and saveContext() compare with, to tell whether the caller
    // has changed the flag.
    row->storedRead_ = row->read;
    rows.push_back(track(std::move(row)));
  }
  return rows;
}

// Returns 0 on failure as well, so a zero does not prove that the table has no matching rows.
size_t DataUtil::count(const MessageQuery& q) {
  if (!context_) return 0;
  const std::string sql = "SELECT COUNT(*) FROM MessageList" + whereClause(q);
  Statement st(context_, sql.c_str());
  if (!st) return 0;
  bindQuery(st, q);
  return st.step() == SQLITE_ROW ? static_cast<size_t>(st.integer(0)) : 0;
}

size_t DataUtil::insert(const std::vector<MessageList>& rows) {
  if (!context_ || rows.empty()) return 0;
  // A row already stored (same owner, kind and code) is not stored again: two fetches of one kind
  // in flight (login and the message centre) get the same rows, which would otherwise show twice
  // and count as unread again after the user had read them.
  Statement st(context_,
               "INSERT OR IGNORE INTO MessageList"
               " (noticeTitle, noticeCode, effectTime, noticeContent, type, phone, isRead, personal)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!st) return 0;
  size_t added = 0;
  // One transaction spans the batch, so the rows are committed together instead of one by one.
  exec(context_, "BEGIN");
  for (const auto& r : rows) {
    st.bind(1, r.noticeTitle);
    st.bind(2, r.noticeCode);
    if (r.effectTime)
      st.bind(
          3, static_cast<int64_t>(
                 std::chrono::duration_cast<std::chrono::seconds>(r.effectTime->time_since_epoch()).count()));
    else
      st.bindNull(3);
    st.bind(4, r.noticeContent);
    st.bind(5, r.type);
    st.bind(6, r.phone);
    st.bind(7, static_cast<int64_t>(r.read ? 1 : 0));
    // The kind is stored as its own column, derived from the type: "2" gives 1, anything else 0.
    // Queries filter on it and the uniqueness rule includes it.
    st.bind(8, static_cast<int64_t>(r.isPersonal() ? 1 : 0));
    // An ignored duplicate also ends with SQLITE_DONE but changes no row, so both tests are
    // needed. Three rows of which one is already stored give 2.
    if (st.step() == SQLITE_DONE && sqlite3_changes(context_) > 0) ++added;
    st.reset();
  }
  if (!exec(context_, "COMMIT")) {
    exec(context_, "ROLLBACK");
    return 0;
  }
  return added;
}

// Only marks the object and queues its id; the caller's copy stays readable. The flag stops the
// same object from being queued twice, and a second object of the same record merely queues a
// DELETE that matches nothing.
void DataUtil::deleteNSManagedObject(const MessageListRef& row) {
  if (!row || row->deleted_) return;
  row->deleted_ = true;
  pendingDeletes_.push_back(row->rowId);
}

// Only rows still held somewhere can be examined. If the last reference to a row goes before
// saveContext(), its changed flag is lost, whereas a deletion survives because its id is kept
// separately.
bool DataUtil::hasChanges() const {
  if (!pendingDeletes_.empty()) return true;
  for (const auto& w : handedOut_)
    if (auto row = w.lock(); row && !row->deleted_ && row->read != row->storedRead_) return true;
  return false;
}

void DataUtil::saveContext() {
  if (!context_ || !hasChanges()) return;
  exec(context_, "BEGIN");
  {
    // The inner block ends the lifetime of both statements before the COMMIT.
    Statement del(context_, "DELETE FROM MessageList WHERE id = ?");
    for (int64_t id : pendingDeletes_) {
      if (!del) break;
      del.bind(1, id);
      del.step();
      del.reset();
    }
    Statement upd(context_, "UPDATE MessageList SET isRead = ? WHERE id = ?");
    for (const auto& w : handedOut_) {
      auto row = w.lock();
      // Skips rows that are gone, deleted or unchanged, so an UPDATE runs only where the flag
      // differs from its baseline.
      if (!upd || !row || row->deleted_ || row->read == row->storedRead_) continue;
      upd.bind(1, static_cast<int64_t>(row->read ? 1 : 0));
      upd.bind(2, row->rowId);
      if (upd.step() == SQLITE_DONE) row->storedRead_ = row->read;
      upd.reset();
    }
  }
  if (!exec(context_, "COMMIT")) exec(context_, "ROLLBACK");
  pendingDeletes_.clear();
  // Rows of the same record handed out by other queries learn the stored flag.
  for (const auto& w : handedOut_)
    if (auto row = w.lock()) row->storedRead_ = row->read;
}

// An empty query has no conditions, so this counts the whole table and drops the figure. It
// creates no row objects and therefore tracks none.
void DataUtil::queryAllData() {
  (void)count({});
}

}  // namespace lumo
