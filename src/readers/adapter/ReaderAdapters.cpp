/*
 * Keeps one process-wide map from reader type code to accessor behind a mutex; a lookup copies the
 * accessor out and runs it after unlocking.
 */
#include "readers/adapter/ReaderAdapters.h"

#include <map>
#include <mutex>

namespace lumo {
namespace {
std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
std::map<int, ReaderAdapters::SharedInstance>& table() {
  static std::map<int, ReaderAdapters::SharedInstance> t;
  return t;
}
}  // namespace

void ReaderAdapters::registerAdapter(int posType, SharedInstance sharedInstance) {
  std::lock_guard lock(tableMutex());
  table()[posType] = std::move(sharedInstance);
}

std::shared_ptr<AudioBaseManager> ReaderAdapters::adapterFor(int posType) {
  SharedInstance accessor;
  {
    std::lock_guard lock(tableMutex());
    auto it = table().find(posType);
    if (it == table().end()) return nullptr;
    // Copied so that it runs unlocked: an accessor may come back to this table, and the mutex is
    // not recursive.
    accessor = it->second;
  }
  return accessor ? accessor() : nullptr;
}

bool ReaderAdapters::hasAdapter(int posType) {
  std::lock_guard lock(tableMutex());
  return table().count(posType) != 0;
}

void ReaderAdapters::reset() {
  std::lock_guard lock(tableMutex());
  table().clear();
}

}  // namespace lumo
