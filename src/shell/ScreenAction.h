#pragma once
// The one way to bind a control's action (or a tap handler, a bar button, a delayed call) to a
// member of a screen without keeping the screen alive: once the screen is gone, the action does
// nothing.
#include <memory>

#include "platform/ui/ViewController.h"

namespace lumo {

// The result takes any arguments and ignores them, so it serves as a platform::Control::Action,
// a platform::BarButtonItem::Action, a tap handler or a std::function<void()>. A screen that is
// not owned yet (still being built) is called directly: it owns the controls it binds.
template <class T>
auto screenAction(T* screen, void (T::*call)()) {
  std::weak_ptr<platform::ViewController> weak = screen->weak_from_this();
  T* unowned = weak.expired() ? screen : nullptr;
  return [weak, unowned, call](auto&&...) {
    if (unowned) {
      (unowned->*call)();
    } else if (auto self = weak.lock()) {
      (static_cast<T*>(self.get())->*call)();
    }
  };
}

// The same for a member that takes the control sending the action (as the control's own type).
template <class T, class Sender>
auto screenAction(T* screen, void (T::*call)(Sender&)) {
  std::weak_ptr<platform::ViewController> weak = screen->weak_from_this();
  T* unowned = weak.expired() ? screen : nullptr;
  return [weak, unowned, call](auto& sender) {
    if (unowned) {
      (unowned->*call)(static_cast<Sender&>(sender));
    } else if (auto self = weak.lock()) {
      (static_cast<T*>(self.get())->*call)(static_cast<Sender&>(sender));
    }
  };
}

}  // namespace lumo
