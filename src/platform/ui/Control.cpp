/*
 * Turns touches into calls of registered actions: a touch updates the highlight first, then sends
 * its event to each entry whose mask shares a bit with it. A disabled control ignores touches, but
 * sendActions itself does not check that.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace lumo::platform {

unsigned Control::state() const {
  unsigned s = StateNormal;
  if (highlighted_) s |= StateHighlighted;
  if (!enabled_) s |= StateDisabled;
  if (selected_) s |= StateSelected;
  return s;
}

void Control::addTarget(unsigned events, Action action, const void* target) {
  if (!action) return;
  actions_.push_back({events, std::move(action), target});
}

void Control::removeTarget(const void* target, unsigned events) {
  // Clears bits only, so an entry for 0x41 with 0x01 removed still answers 0x40.
  for (auto& e : actions_)
    if (!target || e.target == target) e.events &= ~events;
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](auto& e) { return e.events == 0; }),
                 actions_.end());
}

bool Control::hasActions(unsigned events) const {
  return actionCount(events) > 0;
}

size_t Control::actionCount(unsigned events) const {
  return static_cast<size_t>(
      std::count_if(actions_.begin(), actions_.end(), [&](auto& e) { return (e.events & events) != 0; }));
}

void Control::sendActions(unsigned events) {
  // Keeps a shared-owned control alive if an action drops its last owner.
  auto keep = weak_from_this().lock();
  // Copied first, so actions may add or remove targets; one removed mid-send still runs.
  std::vector<Action> run;
  for (auto& e : actions_)
    if (e.events & events) run.push_back(e.action);
  for (auto& a : run) a(*this);
}

void Control::touchesBegan() {
  if (!enabled_) return;
  setHighlighted(true);
  sendActions(TouchDown);
}

void Control::touchesEnded() {
  if (!enabled_) return;
  setHighlighted(false);
  sendActions(TouchUpInside);
}

}  // namespace lumo::platform
