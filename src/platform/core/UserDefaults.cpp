#include "platform/core/UserDefaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace lumo::platform {

namespace {

constexpr char kFileName[] = "defaults.plist";
constexpr char kTmpInfix[] = ".tmp.";

std::atomic<AtomicWriteFault> gFault{AtomicWriteFault::None};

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

bool writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode) {
  const AtomicWriteFault fault = gFault.load();
  std::string tmp = path + kTmpInfix + "XXXXXX";
  if (fault == AtomicWriteFault::Create) return false;
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    LOG_WARN("Storage", "cannot create a temporary file beside {}: {}", path, std::strerror(errno));
    return false;
  }
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  if (ok && fault == AtomicWriteFault::Write) {
    // A write cut short: half the contents reached the disk.
    writeAll(fd, contents.substr(0, contents.size() / 2));
    ok = false;
  }
  ok = ok && writeAll(fd, contents);
  ok = ok && fault != AtomicWriteFault::Sync && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && fault != AtomicWriteFault::Rename && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    LOG_WARN("Storage", "writing {} failed", path);
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// ---- UserDefaults ----

UserDefaults& UserDefaults::standard() {
  static UserDefaults* instance = new UserDefaults();  // lives for the whole process
  return *instance;
}

UserDefaults::UserDefaults() = default;

std::string UserDefaults::path() const {
  return Paths::join(Paths::preferences(), kFileName);
}

void UserDefaults::loadLocked() const {
  loadedPath_ = path();
  loaded_ = true;
  values_ = Value::Dict{};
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

void UserDefaults::ensureLoadedLocked() const {
  if (!loaded_ || loadedPath_ != path()) loadLocked();
}

bool UserDefaults::writeLocked() {
  return writeFileAtomically(loadedPath_, values_.toXmlPlist(), 0600);
}

Value UserDefaults::object(const std::string& key) const {
  std::lock_guard g(mutex_);
  ensureLoadedLocked();
  return values_[key];
}

void UserDefaults::set(const std::string& key, Value value) {
  std::lock_guard g(mutex_);
  ensureLoadedLocked();
  if (value.isNull())
    values_.erase(key);
  else
    values_[key] = std::move(value);
  writeLocked();
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard g(mutex_);
  ensureLoadedLocked();
  if (values_.erase(key)) writeLocked();
}

bool UserDefaults::contains(const std::string& key) const {
  std::lock_guard g(mutex_);
  ensureLoadedLocked();
  return values_.contains(key);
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
  std::lock_guard g(mutex_);
  ensureLoadedLocked();
  return writeLocked();
}

void UserDefaults::reload() {
  std::lock_guard g(mutex_);
  loadLocked();
}

void UserDefaults::clear() {
  std::lock_guard g(mutex_);
  loadedPath_ = path();
  loaded_ = true;
  values_ = Value::Dict{};
  ::unlink(loadedPath_.c_str());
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
