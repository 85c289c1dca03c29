#include "platform/core/UserDefaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"

namespace lumo::platform {

namespace {

constexpr char kFileName[] = "defaults.plist";
constexpr char kTmpInfix[] = ".tmp.";

std::atomic<AtomicWriteFault> gFault{AtomicWriteFault::None};
std::atomic<uint64_t> gSyncs{0};
std::atomic<uint64_t> gMainThreadSyncs{0};

int countedFsync(int fd) {
  gSyncs.fetch_add(1, std::memory_order_relaxed);
  if (RunLoop::isMainThread()) gMainThreadSyncs.fetch_add(1, std::memory_order_relaxed);
  return ::fsync(fd);
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes temporary files left by writes of `path` that never reached their rename.
void removeStaleTemps(const std::string& path) {
  std::string dir = dirOf(path);
  auto slash = path.rfind('/');
  std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTmpInfix;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      ::unlink(Paths::join(dir, name).c_str());
  }
  ::closedir(d);
}

}  // namespace

void setAtomicWriteFault(AtomicWriteFault fault) {
  gFault = fault;
}

FileSyncCount fileSyncCount() {
  return FileSyncCount{gSyncs.load(), gMainThreadSyncs.load()};
}

bool writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode, bool durable) {
  const AtomicWriteFault fault = gFault.load();
  std::string tmp = path + kTmpInfix + "XXXXXX";
  if (fault == AtomicWriteFault::Create) return false;
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    LOG_WARN("Storage", "cannot create a temporary file beside {}: {}", path, std::strerror(errno));
    return false;
  }
  // Every file the application writes is its user's alone, whatever a caller asks for.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode & 0700)) == 0;
  if (ok && fault == AtomicWriteFault::Write) {
    // A write cut short: half the contents reached the disk.
    writeAll(fd, contents.substr(0, contents.size() / 2));
    ok = false;
  }
  ok = ok && writeAll(fd, contents);
  ok = ok && (!durable || (fault != AtomicWriteFault::Sync && countedFsync(fd) == 0));
  ok = (::close(fd) == 0) && ok;
  ok = ok && fault != AtomicWriteFault::Rename && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    LOG_WARN("Storage", "writing {} failed", path);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

namespace {

// A regular file's first `maxBytes` bytes (all of it when shorter) into a string or a byte vector;
// the rest of a longer file is never read.
template <typename Container>
std::optional<Container> readRegularFile(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Container out;
  out.reserve(std::min(maxBytes, static_cast<size_t>(std::max<off_t>(st.st_size, 0))));
  char buf[16384];
  while (out.size() < maxBytes) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, maxBytes - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path) {
  return readRegularFile<std::string>(path, std::numeric_limits<size_t>::max());
}

std::optional<Bytes> readFileBytes(const std::string& path, size_t maxBytes) {
  return readRegularFile<Bytes>(path, maxBytes);
}

// ---- UserDefaults ----

UserDefaults& UserDefaults::standard() {
  static UserDefaults* instance = [] {
    auto* d = new UserDefaults();  // lives for the whole process
    std::atexit([] { standard().stopAtExit(); });
    return d;
  }();
  return *instance;
}

UserDefaults::UserDefaults() = default;

std::string UserDefaults::path() const {
  return Paths::join(Paths::preferences(), kFileName);
}

void UserDefaults::loadLocked(std::unique_lock<std::mutex>& lock) const {
  // What is pending belongs to the file loaded before.
  if (loaded_ && attempted_ < changes_) writeNowLocked(lock);
  waitForWriterLocked(lock);
  // From here on memory holds what the file holds.
  attempted_ = written_ = changes_;
  lastWriteOk_ = true;
  loadedHome_ = Paths::homeRoot();
  loadedPath_ = path();
  loaded_ = true;
  values_ = Value::Dict{};
  registered_.clear();
  removeStaleTemps(loadedPath_);
  auto text = readFile(loadedPath_);
  if (!text) return;
  auto v = Value::parsePlist(std::string_view(*text));
  if (!v || !v->isDict()) {
    LOG_WARN("Storage", "user defaults file unreadable, starting empty");
    return;
  }
  values_ = std::move(*v);
}

void UserDefaults::ensureLoadedLocked(std::unique_lock<std::mutex>& lock) const {
  // Comparing the home root costs no disk access (path() makes sure the folders exist).
  if (!loaded_ || loadedHome_ != Paths::homeRoot()) loadLocked(lock);
}

void UserDefaults::waitForWriterLocked(std::unique_lock<std::mutex>& lock) const {
  cv_.wait(lock, [this] { return !writing_; });
}

bool UserDefaults::writeNowLocked(std::unique_lock<std::mutex>& lock) const {
  const uint64_t target = changes_;
  while (attempted_ < target || writing_) {
    if (writing_) {
      waitForWriterLocked(lock);
      continue;
    }
    const uint64_t covered = changes_;
    const std::string filePath = loadedPath_;
    const Value snapshot = values_;
    writing_ = true;
    lock.unlock();
    // Binary, as the phone keeps its defaults: a third of the size of the XML form and several
    // times quicker to read at every start. A file written as XML before is read all the same.
    const Bytes bytes = snapshot.toBinaryPlist();
    const bool ok =
        !bytes.empty() &&
        writeFileAtomically(
            filePath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
    lock.lock();
    writing_ = false;
    attempted_ = covered;
    lastWriteOk_ = ok;
    if (ok) written_ = covered;
    // A hurry asked for changes this write covered is over: the next change waits its delay again.
    if (attempted_ == changes_) urgent_ = false;
    cv_.notify_all();
    // Those waiting for changes this write covered.
    std::erase_if(waiters_, [&](Waiter& w) {
      if (w.changes > covered) return false;
      w.written(ok);
      return true;
    });
  }
  return lastWriteOk_ && written_ >= target;
}

void UserDefaults::changedLocked() {
  if (attempted_ == changes_) firstPending_ = std::chrono::steady_clock::now();
  ++changes_;
  if (!writerStarted_ && !stopping_) {
    writerStarted_ = true;
    writer_ = std::thread([this] { writerLoop(); });
    pthread_setname_np(writer_.native_handle(), kWriterThreadName);
  }
  cv_.notify_all();
}

void UserDefaults::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || (attempted_ < changes_ && !writing_); });
    if (stopping_) break;
    // Let the changes of a short while gather into one write. The time of the first pending change
    // is read again at every wake-up: a write by another thread (synchronize, reload) may have
    // taken the changes this wait began for, and the pending ones are younger.
    while (!stopping_ && !urgent_ && attempted_ < changes_ &&
           std::chrono::steady_clock::now() < firstPending_ + writeDelay_)
      cv_.wait_until(lock, firstPending_ + writeDelay_);
    if (stopping_) break;
    urgent_ = false;
    if (attempted_ < changes_ && !writing_) writeNowLocked(lock);
  }
  writerStarted_ = false;
  cv_.notify_all();
}

void UserDefaults::stopAtExit() {
  std::unique_lock lock(mutex_);
  // What is still pending is written by the writer thread, as every other write (the thread that
  // ends the program only waits for it); the write below is for a writer that never started.
  if (writerStarted_ && loaded_ && attempted_ < changes_) {
    urgent_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return (attempted_ >= changes_ && !writing_) || !writerStarted_; });
  }
  stopping_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return !writerStarted_; });
  if (loaded_ && attempted_ < changes_) writeNowLocked(lock);
  // No writer is started once stopping: the thread is ours alone to join.
  std::thread writer = std::move(writer_);
  lock.unlock();
  if (writer.joinable()) writer.join();
}

Value UserDefaults::object(const std::string& key) const {
  std::unique_lock lock(mutex_);
  ensureLoadedLocked(lock);
  // Read through a const view: reading a missing key must not insert a null under it.
  if (const Value* v = std::as_const(values_).find(key)) return *v;
  auto it = registered_.find(key);
  return it == registered_.end() ? Value() : it->second;
}

void UserDefaults::registerDefaults(const Value::Dict& values) {
  std::unique_lock lock(mutex_);
  ensureLoadedLocked(lock);
  for (const auto& [key, value] : values) registered_[key] = value;
}

void UserDefaults::set(const std::string& key, Value value) {
  std::unique_lock lock(mutex_);
  ensureLoadedLocked(lock);
  // Setting what is already there changes nothing and asks for no write.
  const Value* current = values_.find(key);
  if (value.isNull()) {
    if (current == nullptr) return;
    values_.erase(key);
  } else {
    if (current != nullptr && *current == value) return;
    values_[key] = std::move(value);
  }
  changedLocked();
}

void UserDefaults::remove(const std::string& key) {
  std::unique_lock lock(mutex_);
  ensureLoadedLocked(lock);
  if (values_.erase(key)) changedLocked();
}

bool UserDefaults::contains(const std::string& key) const {
  std::unique_lock lock(mutex_);
  ensureLoadedLocked(lock);
  return values_.contains(key) || registered_.count(key) != 0;
}

std::string UserDefaults::string(const std::string& key, const std::string& def) const {
  return object(key).asString(def);
}
int64_t UserDefaults::integer(const std::string& key, int64_t def) const {
  return object(key).asInt(def);
}
bool UserDefaults::boolean(const std::string& key, bool def) const {
  return object(key).asBool(def);
}
double UserDefaults::real(const std::string& key, double def) const {
  return object(key).asReal(def);
}

Value UserDefaults::dictionary(const std::string& key) const {
  Value v = object(key);
  return v.isDict() ? v : Value();
}

Value UserDefaults::array(const std::string& key) const {
  Value v = object(key);
  return v.isArray() ? v : Value();
}

bool UserDefaults::synchronize() {
  std::unique_lock lock(mutex_);
  if (!loaded_) return true;  // nothing read, nothing changed
  const uint64_t target = changes_;
  // Nothing pending: no hurry is asked of the writer (it would rush the next change to disk alone).
  if (attempted_ >= target && !writing_) return lastWriteOk_ && written_ >= target;
  if (stopping_ || !writerStarted_) return writeNowLocked(lock);
  // The writer does the write at once; this thread only waits.
  urgent_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return (attempted_ >= target && !writing_) || !writerStarted_; });
  if (attempted_ < target) return writeNowLocked(lock);  // the writer stopped meanwhile
  return lastWriteOk_ && written_ >= target;
}

void UserDefaults::whenWritten(std::function<void(bool ok)> written) {
  std::unique_lock lock(mutex_);
  if (!loaded_ || written_ >= changes_) {
    lock.unlock();
    written(true);
    return;
  }
  waiters_.push_back(Waiter{changes_, std::move(written)});
  urgent_ = true;
  cv_.notify_all();
}

void UserDefaults::setWriteDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  writeDelay_ = delay;
  cv_.notify_all();
}

uint64_t UserDefaults::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

uint64_t UserDefaults::writtenChanges() const {
  std::lock_guard lock(mutex_);
  return written_;
}

void UserDefaults::reload() {
  std::unique_lock lock(mutex_);
  loadLocked(lock);
}

void UserDefaults::clear() {
  std::unique_lock lock(mutex_);
  waitForWriterLocked(lock);
  loadedHome_ = Paths::homeRoot();
  loadedPath_ = path();
  loaded_ = true;
  values_ = Value::Dict{};
  registered_.clear();
  // Nothing of the dropped values is written any more: what is on disk (nothing) is current.
  attempted_ = written_ = changes_;
  lastWriteOk_ = true;
  ::unlink(loadedPath_.c_str());
  for (auto& w : waiters_) w.written(true);
  waiters_.clear();
}

// ---- ClassLock ----

std::recursive_mutex& ClassLock::of(const std::string& className) {
  static std::mutex mapMutex;
  // Never destroyed: services may take their lock while the process ends.
  static auto* locks = new std::map<std::string, std::unique_ptr<std::recursive_mutex>>();
  std::lock_guard g(mapMutex);
  auto& slot = (*locks)[className];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

}  // namespace lumo::platform
