#pragma once
// User defaults: a persistent dictionary of typed values in Library/Preferences/defaults.plist
// (a binary property list) under the app home. Changes take effect in memory at once and are
// written lazily, as the phone platform does: a writer thread collects the changes of a short
// while (kWriteDelay) and writes them all in one go, atomically (temporary file, flush, one fsync,
// rename) with file mode 0600, so an interrupted write leaves the previous file intact and the
// calling thread (the main loop as a rule) never waits for the disk. synchronize() has the writer
// write what is pending at once and waits for it.
// Pending changes are written before the home folder changes, by Environment::resetForTest and
// Environment::cleanup, and when the process exits normally; a killed process loses at most the
// changes of its last kWriteDelay. When a write fails the values stay in memory, synchronize()
// reports false and the next change writes everything again. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::platform {

class UserDefaults {
 public:
  static UserDefaults& standard();

  Value object(const std::string& key) const;  // null when missing (and not registered)
  void set(const std::string& key, Value value);
  void remove(const std::string& key);
  bool contains(const std::string& key) const;
  // The registration domain: values answered for keys the defaults do not hold. Memory only
  // (never written); forgotten with the rest of the in-memory state (reload, clear, a new home).
  void registerDefaults(const Value::Dict& values);

  std::string string(const std::string& key, const std::string& def = {}) const;
  int64_t integer(const std::string& key, int64_t def = 0) const;
  bool boolean(const std::string& key, bool def = false) const;
  double real(const std::string& key, double def = 0.0) const;
  Value dictionary(const std::string& key) const;  // null unless a dictionary
  Value array(const std::string& key) const;       // null unless an array

  // How long the writer collects changes before it writes them.
  static constexpr std::chrono::milliseconds kWriteDelay{1000};
  // Tests: another collecting time (Environment::resetForTest puts kWriteDelay back).
  void setWriteDelay(std::chrono::milliseconds delay);

  // Writes the pending changes now and waits for the write; true when everything changed so far
  // is on disk (also when nothing was pending and the last write succeeded).
  bool synchronize();
  // Changes made so far (a counter that only grows), and how many of them are known to be on disk:
  // a change is durable once writtenChanges() reaches the changes() value read right after it.
  uint64_t changes() const;
  uint64_t writtenChanges() const;
  // Has the writer write the changes made so far at once (without waiting for it) and calls
  // `written` when it has: on the writer thread, with false when the write failed; at once, on the
  // calling thread, when they are on disk already. `written` runs with the defaults locked and must
  // not use them.
  void whenWritten(std::function<void(bool ok)> written);
  // Writes pending changes, then forgets the in-memory state and reads the file again. The file is
  // also read again on the next use after the home folder changed.
  void reload();
  // Drops every value (memory and file); pending changes are dropped too.
  void clear();
  std::string path() const;

  // The writer thread's name, as the system lists it.
  static constexpr const char* kWriterThreadName = "lumo.defaults";
  // What the process does at exit (registered by standard()): writes what is pending and ends the
  // writer thread; nothing is written later.
  void stopAtExit();

 private:
  UserDefaults();
  void loadLocked(std::unique_lock<std::mutex>& lock) const;
  void ensureLoadedLocked(std::unique_lock<std::mutex>& lock) const;
  void changedLocked();
  // Writes the values as they are now (waiting first for a write in flight); the lock is released
  // during the write. Returns the outcome for the changes made up to the call.
  bool writeNowLocked(std::unique_lock<std::mutex>& lock) const;
  void waitForWriterLocked(std::unique_lock<std::mutex>& lock) const;
  void writerLoop();

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable Value values_;
  mutable Value::Dict registered_;
  mutable bool loaded_ = false;
  mutable std::string loadedPath_;
  mutable std::string loadedHome_;
  // Change bookkeeping: changes counted, the count covered by the last write attempt, the count
  // known to be on disk, and whether that last attempt succeeded.
  uint64_t changes_ = 0;
  mutable uint64_t attempted_ = 0;
  mutable uint64_t written_ = 0;
  mutable bool lastWriteOk_ = true;
  mutable bool writing_ = false;
  // Writer thread (started with the first change, joined at exit: a thread still ending while
  // the process ends races the exit handlers that run after ours).
  std::thread writer_;
  bool writerStarted_ = false;
  bool stopping_ = false;
  mutable bool urgent_ = false;  // synchronize() or whenWritten() waits: write without delay
  struct Waiter {
    uint64_t changes;
    std::function<void(bool)> written;
  };
  mutable std::vector<Waiter> waiters_;
  std::chrono::steady_clock::time_point firstPending_;
  std::chrono::milliseconds writeDelay_ = kWriteDelay;
};

// The per-class mutual-exclusion region of services that keep values in the defaults: one
// recursive mutex per name, for the life of the process.
//   std::lock_guard g(ClassLock::of("ModelUserInfo"));
class ClassLock {
 public:
  static std::recursive_mutex& of(const std::string& className);
};

// Atomic file write (temporary file in the same folder, flush, fsync, rename) with `mode`, of which
// only the owner's bits count (group and others get nothing): after a crash the file holds either
// the old or the new contents. One fsync per write: the contents reach
// the disk before the rename that publishes them. Leftover temporary files of an interrupted write
// are named `path` + ".tmp." + six characters. A file that can be made again from the package
// (a cache) passes `durable` false: still whole or absent after a crash, never half written or
// with a wider mode, but without the fsync (so a start on the main thread does not wait for the
// disk).
bool writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600,
                         bool durable = true);

// The fsync calls made by the platform's file writing so far, in all and on the main thread.
struct FileSyncCount {
  uint64_t total = 0;
  uint64_t onMainThread = 0;
};
FileSyncCount fileSyncCount();
// A regular file's contents (nullopt when it cannot be read or is no regular file).
std::optional<std::string> readFile(const std::string& path);
// The same as bytes, no more than the first `maxBytes` of a longer file read.
std::optional<Bytes> readFileBytes(const std::string& path, size_t maxBytes);

// Tests: makes every following atomic write fail at one step, as a full disk or a crash there
// would. Environment::resetForTest puts it back to None.
enum class AtomicWriteFault { None, Create, Write, Sync, Rename };
void setAtomicWriteFault(AtomicWriteFault fault);

}  // namespace lumo::platform
