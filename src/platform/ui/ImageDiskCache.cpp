#include "platform/ui/ImageDiskCache.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/crypto/Crypto.h"

namespace lumo::platform {

namespace {

constexpr const char* kDiskCacheTag = "ImageDiskCache";

// A prepared statement that finalises itself.
class CacheStatement {
 public:
  CacheStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      LOG_WARN(kDiskCacheTag, "statement not prepared: {}", sqlite3_errmsg(db));
      stmt_ = nullptr;
    }
  }
  ~CacheStatement() { sqlite3_finalize(stmt_); }
  CacheStatement(const CacheStatement&) = delete;
  CacheStatement& operator=(const CacheStatement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  void bind(int i, const std::string& text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
  void bind(int i, const ImageDiskCache::Data& blob) {
    sqlite3_bind_blob(stmt_, i, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  }
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  ImageDiskCache::Data blob(int column) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p && n > 0 ? ImageDiskCache::Data(p, p + n) : ImageDiskCache::Data();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

int64_t wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::wallNow().time_since_epoch()).count();
}

}  // namespace

struct ImageDiskCache::Db {
  sqlite3* handle = nullptr;
};

ImageDiskCache::ImageDiskCache() = default;

ImageDiskCache::~ImageDiskCache() {
  close();
}

std::string ImageDiskCache::path() {
  return Paths::join(Paths::caches(), "images.sqlite");
}

std::string ImageDiskCache::digest(const std::string& url) {
  return crypto::hexEncode(crypto::sha256(url), false);
}

void ImageDiskCache::close() {
  if (db_) {
    sqlite3_close(db_->handle);
    delete db_;
    db_ = nullptr;
  }
  openPath_.clear();
}

namespace {

// Opens (making it when missing) the cache database `file`; null when it cannot be used.
sqlite3* openCacheFile(const std::string& file) {
  if (!Paths::ensureDir(Paths::caches())) return nullptr;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    LOG_WARN(kDiskCacheTag, "cannot open the picture cache");
    sqlite3_close(handle);
    return nullptr;
  }
  // The pictures a user looked at are nobody else's business.
  ::chmod(file.c_str(), 0600);
  char* error = nullptr;
  // A cache may lose its latest pictures when the process dies, never its consistency: the
  // write-ahead log without syncing keeps fsync off the paths that show pictures. The process
  // never closes the cache, so the log is moved into the database every few pages (no fsync
  // either) and kept short: the next start reads the whole log back before the first picture.
  // Syncing is off before the switch to the log, which on a new file is a write of its own: making
  // the cache is not synced either, as none of its writes is.
  if (sqlite3_exec(handle,
                   "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=32;"
                   "PRAGMA journal_size_limit=262144;"
                   "CREATE TABLE IF NOT EXISTS images (digest TEXT PRIMARY KEY, bytes BLOB NOT NULL, "
                   "last_use INTEGER NOT NULL);"
                   "CREATE INDEX IF NOT EXISTS images_last_use ON images(last_use);",
                   nullptr, nullptr, &error) != SQLITE_OK) {
    LOG_WARN(kDiskCacheTag, "cannot prepare the picture cache: {}", error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(handle);
    return nullptr;
  }
  return handle;
}

// The database opened ahead of its first use by prepare(), until an instance takes it over.
struct PreparedCacheFile {
  std::mutex mutex;
  std::string path;  // the file prepared, or already opened by an instance
  sqlite3* handle = nullptr;
};

PreparedCacheFile& preparedCacheFile() {
  static auto* prepared = new PreparedCacheFile();
  return *prepared;
}

}  // namespace

void ImageDiskCache::prepare() {
  auto& prepared = preparedCacheFile();
  std::lock_guard lock(prepared.mutex);
  const std::string file = path();
  if (prepared.path == file) return;
  if (prepared.handle) sqlite3_close(prepared.handle);  // of another home
  prepared.handle = openCacheFile(file);
  prepared.path = prepared.handle ? file : std::string();
}

bool ImageDiskCache::open() {
  const std::string file = path();
  if (db_ && openPath_ == file) return true;
  close();
  sqlite3* handle = nullptr;
  {
    // A preparation under way is waited for rather than done twice.
    auto& prepared = preparedCacheFile();
    std::lock_guard lock(prepared.mutex);
    if (prepared.handle && prepared.path == file) {
      handle = std::exchange(prepared.handle, nullptr);
    } else {
      handle = openCacheFile(file);
      if (handle) prepared.path = file;
    }
  }
  if (!handle) return false;
  db_ = new Db{handle};
  openPath_ = file;
  return true;
}

namespace {

// A time of use later than every one kept, so that the order of uses is exact even when the
// clock has not moved between them.
int64_t nextUse(sqlite3* db) {
  CacheStatement latest(db, "SELECT MAX(last_use) FROM images");
  int64_t last = 0;
  if (latest && latest.step() == SQLITE_ROW) last = latest.integer(0);
  return std::max(wallMillis(), last + 1);
}

}  // namespace

std::optional<ImageDiskCache::Data> ImageDiskCache::find(const std::string& url) {
  if (!open()) return std::nullopt;
  const std::string key = digest(url);
  std::optional<Data> found;
  {
    CacheStatement select(db_->handle, "SELECT bytes FROM images WHERE digest = ?1");
    if (!select) return std::nullopt;
    select.bind(1, key);
    if (select.step() != SQLITE_ROW) return std::nullopt;
    found = select.blob(0);
  }
  CacheStatement touch(db_->handle, "UPDATE images SET last_use = ?1 WHERE digest = ?2");
  if (touch) {
    touch.bind(1, nextUse(db_->handle));
    touch.bind(2, key);
    touch.step();
  }
  return found;
}

bool ImageDiskCache::contains(const std::string& url) {
  if (!open()) return false;
  CacheStatement select(db_->handle, "SELECT 1 FROM images WHERE digest = ?1");
  if (!select) return false;
  select.bind(1, digest(url));
  return select.step() == SQLITE_ROW;
}

bool ImageDiskCache::store(const std::string& url, const Data& data) {
  if (data.empty() || data.size() > limit_ || !open()) return false;
  CacheStatement insert(db_->handle, "INSERT OR REPLACE INTO images (digest, bytes, last_use) VALUES (?1, ?2, ?3)");
  if (!insert) return false;
  insert.bind(1, digest(url));
  insert.bind(2, data);
  insert.bind(3, nextUse(db_->handle));
  if (insert.step() != SQLITE_DONE) {
    LOG_WARN(kDiskCacheTag, "cannot keep a picture: {}", sqlite3_errmsg(db_->handle));
    return false;
  }
  evict();
  return true;
}

void ImageDiskCache::remove(const std::string& url) {
  if (!open()) return;
  CacheStatement erase(db_->handle, "DELETE FROM images WHERE digest = ?1");
  if (!erase) return;
  erase.bind(1, digest(url));
  erase.step();
}

size_t ImageDiskCache::totalBytes() {
  if (!open()) return 0;
  CacheStatement sum(db_->handle, "SELECT COALESCE(SUM(LENGTH(bytes)), 0) FROM images");
  return sum && sum.step() == SQLITE_ROW ? static_cast<size_t>(sum.integer(0)) : 0;
}

size_t ImageDiskCache::count() {
  if (!open()) return 0;
  CacheStatement rows(db_->handle, "SELECT COUNT(*) FROM images");
  return rows && rows.step() == SQLITE_ROW ? static_cast<size_t>(rows.integer(0)) : 0;
}

void ImageDiskCache::setLimit(size_t bytes) {
  limit_ = bytes;
  if (db_) evict();
}

void ImageDiskCache::evict() {
  // The oldest use leaves first, one picture at a time, until the rest fits the bound.
  while (totalBytes() > limit_) {
    CacheStatement oldest(db_->handle,
                          "DELETE FROM images WHERE digest = (SELECT digest FROM images ORDER BY last_use ASC LIMIT 1)");
    if (!oldest || oldest.step() != SQLITE_DONE || sqlite3_changes(db_->handle) == 0) return;
  }
}

}  // namespace lumo::platform
