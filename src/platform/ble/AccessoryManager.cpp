/*
 * Simulates the link by keeping a table of entries by name under one mutex and playing each step
 * of the exchange on the main loop one link time later. A request is checked against the table at
 * once; its posted step looks the entry up again, because it may have been removed, dropped or
 * closed in between. Closing raises the entry's generation number, which is how a waiting step
 * notices. The handlers of accessories and listener are called after the mutex is released, so
 * they may call back in.
 */
#include "platform/ble/AccessoryManager.h"

#include <algorithm>

#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo::platform::ble {

namespace {

std::mutex& holderMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<AccessoryManager>& holder() {
  static auto* h = new std::shared_ptr<AccessoryManager>();
  return *h;
}

}  // namespace

// ---- SimAccessory ----

bool SimAccessory::send(const Bytes& data) {
  // The lock is released before sendFrom() takes the manager's mutex. remove() locks the manager
  // first and the accessory second, so holding both here in the reverse order could deadlock.
  std::shared_ptr<AccessoryManager> manager;
  {
    std::lock_guard g(mutex_);
    manager = manager_.lock();
  }
  return manager && manager->sendFrom(this, data);
}

// ---- AccessoryManager ----

std::shared_ptr<AccessoryManager> AccessoryManager::shared() {
  std::lock_guard g(holderMutex());
  auto& h = holder();
  if (!h) {
    h = std::shared_ptr<AccessoryManager>(new AccessoryManager());
    Singletons::registerReset("ble.AccessoryManager", [] {
      // Declared before the guard so that it is destroyed after it: a manager whose last reference
      // was here is torn down with the holder unlocked.
      std::shared_ptr<AccessoryManager> old;
      std::lock_guard g2(holderMutex());
      old.swap(holder());
    });
  }
  return h;
}

AccessoryManager::~AccessoryManager() = default;

// Reads the delay through linkTime(), which locks mutex_, so call it with that mutex released. The
// delay is fixed at this moment; a later setLinkTime() does not move steps already posted.
void AccessoryManager::later(std::function<void(AccessoryManager&)> fn) {
  std::weak_ptr<AccessoryManager> weak = weak_from_this();
  RunLoop::main().postDelayed(linkTime(), [weak, fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

std::shared_ptr<AccessoryManager::Listener> AccessoryManager::listener() const {
  std::lock_guard g(mutex_);
  return listener_;
}

void AccessoryManager::setListener(std::shared_ptr<Listener> listener) {
  std::lock_guard g(mutex_);
  listener_ = std::move(listener);
}

void AccessoryManager::setLinkTime(Duration time) {
  std::lock_guard g(mutex_);
  linkTime_ = time;
}

Duration AccessoryManager::linkTime() const {
  std::lock_guard g(mutex_);
  return linkTime_;
}

bool AccessoryManager::add(const std::string& name, std::shared_ptr<SimAccessory> accessory) {
  if (name.empty() || !accessory || accessory->protocolStrings().empty()) return false;
  // Comes before the new registration, so the old session closes and its disconnection is queued
  // ahead of the new connection. It also clears the old accessory's manager_, which would undo the
  // lines below if the same object were added again.
  remove(name);
  {
    std::lock_guard g(accessory->mutex_);
    accessory->manager_ = weak_from_this();
    accessory->name_ = name;
  }
  {
    std::lock_guard g(mutex_);
    entries_[name] = Entry{accessory, true, false, 0};
  }
  later([name](AccessoryManager& m) {
    if (!m.accessory(name)) return;
    if (auto l = m.listener(); l && l->connected) l->connected(name);
  });
  return true;
}

// Needs mutex_ held. The number goes up even with no session open, so that an openSession() still
// on its way fails. The closing handler goes into `after` for the caller to run once unlocked,
// because it may call the manager and the mutex is not recursive.
void AccessoryManager::closeLocked(Entry& entry, std::vector<std::function<void()>>& after) {
  ++entry.generation;
  if (!entry.sessionOpen) return;
  entry.sessionOpen = false;
  auto accessory = entry.accessory;
  after.push_back([accessory] { accessory->onSessionClosed(); });
}

bool AccessoryManager::remove(const std::string& name) {
  std::vector<std::function<void()>> after;
  bool wasConnected = false;
  {
    std::lock_guard g(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    closeLocked(it->second, after);
    wasConnected = it->second.connected;
    {
      std::lock_guard g2(it->second.accessory->mutex_);
      it->second.accessory->manager_.reset();
    }
    entries_.erase(it);
  }
  for (auto& f : after) f();
  // After dropLink() the entry is already unconnected and that call announces the loss itself, so
  // it is not announced twice.
  if (wasConnected)
    later([name](AccessoryManager& m) {
      if (auto l = m.listener(); l && l->disconnected) l->disconnected(name);
    });
  return true;
}

bool AccessoryManager::dropLink(const std::string& name) {
  std::vector<std::function<void()>> after;
  uint64_t generation = 0;
  {
    std::lock_guard g(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    closeLocked(it->second, after);
    it->second.connected = false;
    generation = it->second.generation;
  }
  for (auto& f : after) f();
  later([name, generation](AccessoryManager& m) {
    if (auto l = m.listener(); l && l->disconnected) l->disconnected(name);
    // Back in reach: connected again at the platform level (no session).
    {
      std::lock_guard g(m.mutex_);
      auto it = m.entries_.find(name);
      // A second drop within the link time raises the number again, say from 1 to 2; the first
      // drop's step then stops here and the second one's reconnects. At the default 20 ms, a
      // single drop is announced after about 20 ms and the return after about 40 ms.
      if (it == m.entries_.end() || it->second.generation != generation) return;
      it->second.connected = true;
    }
    m.later([name](AccessoryManager& m2) {
      if (!m2.accessory(name)) return;
      if (auto l = m2.listener(); l && l->connected) l->connected(name);
    });
  });
  return true;
}

std::shared_ptr<SimAccessory> AccessoryManager::accessory(const std::string& name) const {
  std::lock_guard g(mutex_);
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.accessory;
}

// Calls protocolStrings() with mutex_ held, so an implementation must not call back into the
// manager from it.
std::vector<AccessoryInfo> AccessoryManager::connectedAccessories() const {
  std::lock_guard g(mutex_);
  std::vector<AccessoryInfo> out;
  for (const auto& [name, e] : entries_)
    if (e.connected) out.push_back({name, e.accessory->protocolStrings(), e.sessionOpen});
  return out;
}

bool AccessoryManager::openSession(const std::string& name, const std::string& protocol) {
  uint64_t generation = 0;
  {
    std::lock_guard g(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end() || !it->second.connected) return false;
    const auto protocols = it->second.accessory->protocolStrings();
    if (!protocol.empty() && std::find(protocols.begin(), protocols.end(), protocol) == protocols.end())
      return false;
    generation = it->second.generation;
  }
  later([name, generation](AccessoryManager& m) {
    std::shared_ptr<SimAccessory> accessory;
    {
      std::lock_guard g(m.mutex_);
      auto it = m.entries_.find(name);
      if (it != m.entries_.end() && it->second.connected && it->second.generation == generation) {
        it->second.sessionOpen = true;
        accessory = it->second.accessory;
      }
    }
    auto l = m.listener();
    if (!accessory) {
      if (l && l->sessionFailed) l->sessionFailed(name);
      return;
    }
    // The session already counts as open, so the accessory may send from this handler; its data
    // goes through later() and reaches the listener after sessionOpened.
    accessory->onSessionOpened();
    if (l && l->sessionOpened) l->sessionOpened(name);
  });
  return true;
}

void AccessoryManager::closeSession(const std::string& name) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard g(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return;
    closeLocked(it->second, after);
  }
  for (auto& f : after) f();
}

bool AccessoryManager::isSessionOpen(const std::string& name) const {
  std::lock_guard g(mutex_);
  auto it = entries_.find(name);
  return it != entries_.end() && it->second.sessionOpen;
}

// True means queued, not delivered: the piece is dropped if the session closes before the link
// time is over. The bytes are copied into the step, so the caller may reuse its buffer.
bool AccessoryManager::write(const std::string& name, const Bytes& data) {
  uint64_t generation = 0;
  {
    std::lock_guard g(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end() || !it->second.sessionOpen) return false;
    generation = it->second.generation;
  }
  later([name, generation, data](AccessoryManager& m) {
    std::shared_ptr<SimAccessory> accessory;
    {
      std::lock_guard g(m.mutex_);
      auto it = m.entries_.find(name);
      if (it == m.entries_.end() || !it->second.sessionOpen || it->second.generation != generation) return;
      accessory = it->second.accessory;
    }
    accessory->onReceive(data);
  });
  return true;
}

bool AccessoryManager::sendFrom(const SimAccessory* accessory, const Bytes& data) {
  std::string name;
  uint64_t generation = 0;
  {
    std::lock_guard g(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e.second.accessory.get() == accessory; });
    if (it == entries_.end() || !it->second.sessionOpen) return false;
    name = it->first;
    generation = it->second.generation;
  }
  later([name, generation, data](AccessoryManager& m) {
    {
      std::lock_guard g(m.mutex_);
      auto it = m.entries_.find(name);
      if (it == m.entries_.end() || !it->second.sessionOpen || it->second.generation != generation) return;
    }
    if (auto l = m.listener(); l && l->received) l->received(name, data);
  });
  return true;
}

}  // namespace lumo::platform::ble
