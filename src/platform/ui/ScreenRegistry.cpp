#include "platform/ui/ScreenRegistry.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/core/Singletons.h"

namespace lumo::platform {

namespace {
struct RegisteredScreen {
  ScreenRegistry::Factory factory;
  bool menuItem = false, rootUrl = false;
};
struct Registrar {
  uint64_t order;
  std::function<void()> run;
};
struct State {
  std::map<std::string, RegisteredScreen> entries;
  std::vector<Registrar> pending;
  // The order of the last direct registration or removal of each name, against the registrars'.
  std::map<std::string, uint64_t> changed;
  uint64_t order = 0;
  // While a registrar runs (on the thread that holds the lock): its order.
  std::optional<uint64_t> running;
};
// Recursive: a registrar registers while the lookup that started it holds the lock, so no other
// thread sees the list half made.
std::recursive_mutex g_mutex;
State& state() {
  static State s;
  // A reset of the environment forgets the screens registered (the wiring registers them again).
  static const bool resettable = [] {
    Singletons::registerReset("ScreenRegistry", [] {
      std::lock_guard lock(g_mutex);
      state() = State{};
    });
    return true;
  }();
  (void)resettable;
  return s;
}

// lock held
void runPending(State& s) {
  while (!s.pending.empty()) {
    std::vector<Registrar> now = std::move(s.pending);
    s.pending.clear();
    for (auto& r : now) {
      s.running = r.order;
      r.run();
      s.running.reset();
    }
  }
}

// lock held; null when the name is unknown even after the registrars have run
const RegisteredScreen* findLocked(State& s, const std::string& className) {
  auto it = s.entries.find(className);
  if (it == s.entries.end() && !s.pending.empty()) {
    runPending(s);
    it = s.entries.find(className);
  }
  return it == s.entries.end() ? nullptr : &it->second;
}
}  // namespace

void ScreenRegistry::registerScreen(const std::string& className, Factory factory, bool acceptsMenuItem,
                                    bool acceptsRootUrl) {
  std::lock_guard lock(g_mutex);
  auto& s = state();
  if (s.running) {
    auto it = s.changed.find(className);
    if (it != s.changed.end() && it->second > *s.running) return;  // changed directly since
  } else {
    s.changed[className] = ++s.order;
  }
  s.entries[className] = RegisteredScreen{std::move(factory), acceptsMenuItem, acceptsRootUrl};
}

void ScreenRegistry::registerLater(std::function<void()> registrar) {
  if (!registrar) return;
  std::lock_guard lock(g_mutex);
  auto& s = state();
  s.pending.push_back({++s.order, std::move(registrar)});
}

void ScreenRegistry::unregisterScreen(const std::string& className) {
  std::lock_guard lock(g_mutex);
  auto& s = state();
  if (!s.running) s.changed[className] = ++s.order;
  s.entries.erase(className);
}

bool ScreenRegistry::contains(const std::string& className) {
  std::lock_guard lock(g_mutex);
  return findLocked(state(), className) != nullptr;
}

bool ScreenRegistry::acceptsMenuItem(const std::string& className) {
  std::lock_guard lock(g_mutex);
  const auto* e = findLocked(state(), className);
  return e && e->menuItem;
}

bool ScreenRegistry::acceptsRootUrl(const std::string& className) {
  std::lock_guard lock(g_mutex);
  const auto* e = findLocked(state(), className);
  return e && e->rootUrl;
}

std::vector<std::string> ScreenRegistry::names() {
  std::lock_guard lock(g_mutex);
  auto& s = state();
  runPending(s);
  std::vector<std::string> out;
  for (auto& [n, e] : s.entries) out.push_back(n);
  return out;
}

ViewControllerRef ScreenRegistry::create(const std::string& className) {
  Factory f;
  {
    std::lock_guard lock(g_mutex);
    const auto* e = findLocked(state(), className);
    if (!e || !e->factory) return nullptr;
    f = e->factory;
  }
  return f();
}

ViewControllerRef ScreenRegistry::create(const std::string& className, const Value& menuItem,
                                         const std::string& rootUrl) {
  auto vc = create(className);
  if (!vc) return nullptr;
  if (!menuItem.isNull())
    if (auto* r = dynamic_cast<MenuItemReceiver*>(vc.get())) r->setMenuItem(menuItem);
  if (!rootUrl.empty())
    if (auto* r = dynamic_cast<RootUrlReceiver*>(vc.get())) r->setRootUrl(rootUrl);
  return vc;
}

}  // namespace lumo::platform
