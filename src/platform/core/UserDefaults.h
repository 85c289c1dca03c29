#pragma once
// User defaults: a persistent dictionary of typed values in Library/Preferences/defaults.plist
// under the app home. Every change is written at once, atomically (temporary file, flush,
// rename) with file mode 0600, so an interrupted write leaves the previous file intact. When a
// write fails the value stays in memory, synchronize() reports false and the next change writes
// everything again. Thread-safe.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace lumo::platform {

class UserDefaults {
 public:
  static UserDefaults& standard();

  Value object(const std::string& key) const;  // null when missing
  void set(const std::string& key, Value value);
  void remove(const std::string& key);
  bool contains(const std::string& key) const;

  std::string string(const std::string& key, const std::string& def = {}) const;
  int64_t integer(const std::string& key, int64_t def = 0) const;
  bool boolean(const std::string& key, bool def = false) const;
  double real(const std::string& key, double def = 0.0) const;
  Value dictionary(const std::string& key) const;  // null unless a dictionary
  Value array(const std::string& key) const;       // null unless an array

  // Writes now (set() already does); returns false on failure.
  bool synchronize();
  // Forgets the in-memory state and reads the file again. The file is also read again on the
  // next use after the home folder changed.
  void reload();
  // Drops every value (memory and file).
  void clear();
  std::string path() const;

 private:
  UserDefaults();
  bool writeLocked();
  void loadLocked() const;
  void ensureLoadedLocked() const;

  mutable std::mutex mutex_;
  mutable Value values_;
  mutable bool loaded_ = false;
  mutable std::string loadedPath_;
};

// The per-class mutual-exclusion region of services that keep values in the defaults: one
// recursive mutex per name, for the life of the process.
//   std::lock_guard g(ClassLock::of("ModelUserInfo"));
class ClassLock {
 public:
  static std::recursive_mutex& of(const std::string& className);
};

// Atomic file write (temporary file in the same folder, flush, fsync, rename) with `mode`.
// Leftover temporary files of an interrupted write are named `path` + ".tmp." + six characters.
bool writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600);
std::optional<std::string> readFile(const std::string& path);

// Tests: makes every following atomic write fail at one step, as a full disk or a crash there
// would. Environment::resetForTest puts it back to None.
enum class AtomicWriteFault { None, Create, Write, Sync, Rename };
void setAtomicWriteFault(AtomicWriteFault fault);

}  // namespace lumo::platform
