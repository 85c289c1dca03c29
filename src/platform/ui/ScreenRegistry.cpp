#include "platform/ui/ScreenRegistry.h"

#include <map>
#include <mutex>

#include "platform/core/Singletons.h"

namespace lumo::platform {

namespace {
struct RegisteredScreen {
  ScreenRegistry::Factory factory;
  bool menuItem = false, rootUrl = false;
};
std::mutex g_mutex;
std::map<std::string, RegisteredScreen>& entries() {
  static std::map<std::string, RegisteredScreen> e;
  // A reset of the environment forgets the screens registered (the wiring registers them again).
  static const bool resettable = [] {
    Singletons::registerReset("ScreenRegistry", [] {
      std::lock_guard lock(g_mutex);
      entries().clear();
    });
    return true;
  }();
  (void)resettable;
  return e;
}
}  // namespace

void ScreenRegistry::registerScreen(const std::string& className, Factory factory, bool acceptsMenuItem,
                                    bool acceptsRootUrl) {
  std::lock_guard lock(g_mutex);
  entries()[className] = RegisteredScreen{std::move(factory), acceptsMenuItem, acceptsRootUrl};
}

void ScreenRegistry::unregisterScreen(const std::string& className) {
  std::lock_guard lock(g_mutex);
  entries().erase(className);
}

bool ScreenRegistry::contains(const std::string& className) {
  std::lock_guard lock(g_mutex);
  return entries().count(className) > 0;
}

bool ScreenRegistry::acceptsMenuItem(const std::string& className) {
  std::lock_guard lock(g_mutex);
  auto it = entries().find(className);
  return it != entries().end() && it->second.menuItem;
}

bool ScreenRegistry::acceptsRootUrl(const std::string& className) {
  std::lock_guard lock(g_mutex);
  auto it = entries().find(className);
  return it != entries().end() && it->second.rootUrl;
}

std::vector<std::string> ScreenRegistry::names() {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> out;
  for (auto& [n, e] : entries()) out.push_back(n);
  return out;
}

ViewControllerRef ScreenRegistry::create(const std::string& className) {
  Factory f;
  {
    std::lock_guard lock(g_mutex);
    auto it = entries().find(className);
    if (it == entries().end() || !it->second.factory) return nullptr;
    f = it->second.factory;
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
