#pragma once
// Named notifications. Observers run on the thread that posts, synchronously, in the order they
// were added.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::platform {

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender, may be null
  Value userInfo;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using Token = uint64_t;

  static NotificationCenter& defaultCenter();

  // Observe `name` (empty: every name) from `object` (null: any sender). `owner` groups tokens
  // so that removeObserver(owner) drops all of one object's observations.
  Token addObserver(const void* owner, const std::string& name, Observer observer,
                    const void* object = nullptr);
  void removeObserver(Token token);
  void removeObserver(const void* owner, const std::string& name = {});
  void post(const std::string& name, const void* object = nullptr, Value userInfo = {});
  void post(const Notification& n);
  void reset();

 private:
  struct Entry {
    Token token;
    const void* owner;
    std::string name;
    const void* object;
    std::shared_ptr<Observer> observer;
  };
  std::recursive_mutex mutex_;
  std::vector<Entry> entries_;
  Token next_ = 1;
};

}  // namespace lumo::platform
