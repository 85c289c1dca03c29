#include "platform/core/Singletons.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace lumo::platform {

namespace {

struct Entry {
  std::string name;
  std::function<void()> reset;
};

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

std::vector<Entry>& registry() {
  static auto* entries = new std::vector<Entry>();  // never destroyed
  return *entries;
}

}  // namespace

void Singletons::registerReset(const std::string& name, std::function<void()> reset) {
  std::lock_guard g(registryMutex());
  auto& r = registry();
  auto it = std::find_if(r.begin(), r.end(), [&](const Entry& e) { return e.name == name; });
  if (it != r.end()) r.erase(it);
  r.push_back({name, std::move(reset)});
}

void Singletons::resetAll() {
  // Run outside the lock: a reset may drop an object whose destructor registers or uses another
  // singleton.
  std::vector<Entry> entries;
  {
    std::lock_guard g(registryMutex());
    entries = registry();
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->reset) it->reset();
  }
}

}  // namespace lumo::platform
