#pragma once
// User defaults: a persistent dictionary of typed values in Library/Preferences/defaults.plist
// under the app home. Every change is written at once, atomically (temporary file, flush,
// rename) with file mode 0600, so an interrupted write leaves the previous file intact.
// Thread-safe.
#include <mutex>
#include <optional>
#include <string>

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
  // Forgets the in-memory state and reads the file again.
  void reload();
  // Drops every value (memory and file).
  void clear();
  std::string path() const;

 private:
  UserDefaults();
  bool writeLocked();
  void loadLocked();

  mutable std::mutex mutex_;
  Value values_;
  bool loaded_ = false;
};

// The per-class mutual-exclusion region of services that keep values in the defaults: one
// recursive mutex per name, for the life of the process.
//   std::lock_guard g(ClassLock::of("ModelUserInfo"));
class ClassLock {
 public:
  static std::recursive_mutex& of(const std::string& className);
};

// Atomic file write (temporary file in the same folder, flush, fsync, rename) with `mode`.
bool writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600);
std::optional<std::string> readFile(const std::string& path);

}  // namespace lumo::platform
