#include "platform/ui/EdgeSwipeBack.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/NavigationController.h"

namespace lumo::platform {

namespace {

// The stacks that allow the swipe (main thread only, as every screen operation); a stack that is
// gone drops out by itself.
std::vector<std::weak_ptr<const ViewController>>& enabledStacks() {
  static auto* stacks = new std::vector<std::weak_ptr<const ViewController>>;
  return *stacks;
}

}  // namespace

void EdgeSwipeBack::setEnabled(NavigationController& nav, bool on) {
  auto& stacks = enabledStacks();
  std::erase_if(stacks, [&](const auto& w) {
    auto s = w.lock();
    return !s || s.get() == &nav;
  });
  if (on) stacks.push_back(nav.weak_from_this());
}

bool EdgeSwipeBack::isEnabled(const NavigationController& nav) {
  const auto& stacks = enabledStacks();
  return std::any_of(stacks.begin(), stacks.end(), [&](const auto& w) { return w.lock().get() == &nav; });
}

}  // namespace lumo::platform
