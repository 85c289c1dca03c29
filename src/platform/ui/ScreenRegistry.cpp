#include "platform/ui/ScreenRegistry.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/Singletons.h"

namespace lumo::platform {

namespace {
struct RegisteredScreen {
  ScreenRegistry::Factory factory;
  bool menuItem = false, rootUrl = false;
};
struct State {
  std::map<std::string, RegisteredScreen> entries;
  std::vector<std::function<void()>> pending;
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

// lock held. The registrars are taken off the list before they run, so what they register goes
// straight in.
void runPending(State& s) {
  while (!s.pending.empty())
    for (auto& registrar : std::exchange(s.pending, {})) registrar();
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
  runPending(s);  // a registrar queued before this change does not undo it later
  s.entries[className] = RegisteredScreen{std::move(factory), acceptsMenuItem, acceptsRootUrl};
}

void ScreenRegistry::registerLater(std::function<void()> registrar) {
  if (!registrar) return;
  std::lock_guard lock(g_mutex);
  state().pending.push_back(std::move(registrar));
}

void ScreenRegistry::unregisterScreen(const std::string& className) {
  std::lock_guard lock(g_mutex);
  auto& s = state();
  runPending(s);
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
  // "" is how a caller says it gives no address: a page kind that sets its own root address before
  // it loads (feedback, lectures) must keep it, not have it emptied.
  if (!rootUrl.empty())
    if (auto* r = dynamic_cast<RootUrlReceiver*>(vc.get())) r->setRootUrl(rootUrl);
  return vc;
}

}  // namespace lumo::platform
