#include "platform/core/NotificationCenter.h"

#include <algorithm>

namespace lumo::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;  // process-wide; emptied by reset()
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* owner, const std::string& name,
                                                          Observer observer, const void* object) {
  if (!observer) return 0;
  std::lock_guard lock(mutex_);
  Token token = next_++;
  entries_.push_back({token, owner, name, object, std::make_shared<Observer>(std::move(observer))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::vector<Entry> dropped;  // observers are destroyed after the lock is released
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; });
  if (it != entries_.end()) {
    dropped.push_back(std::move(*it));
    entries_.erase(it);
  }
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
  std::vector<Entry> dropped;
  std::lock_guard lock(mutex_);
  auto keep = std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return !(e.owner == owner && (name.empty() || e.name == name));
  });
  std::move(keep, entries_.end(), std::back_inserter(dropped));
  entries_.erase(keep, entries_.end());
}

void NotificationCenter::post(const std::string& name, const void* object, Value userInfo) {
  post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
  // Observers run without the lock held (they may add or remove observers, or post), in the order
  // they were added. One removed by an earlier observer of the same post is not called.
  std::vector<std::pair<Token, std::shared_ptr<Observer>>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if ((e.name.empty() || e.name == n.name) && (!e.object || e.object == n.object))
        matching.emplace_back(e.token, e.observer);
  }
  for (auto& [token, observer] : matching) {
    {
      std::lock_guard lock(mutex_);
      bool still =
          std::any_of(entries_.begin(), entries_.end(), [&, t = token](const Entry& e) { return e.token == t; });
      if (!still) continue;
    }
    (*observer)(n);
  }
}

void NotificationCenter::reset() {
  std::vector<Entry> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(entries_);
}

}  // namespace lumo::platform
