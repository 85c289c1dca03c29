#pragma once
// Size and title bar of the slide-up picker panels.
#include <memory>

#include "platform/ui/Bars.h"

namespace lumo::pickerpanel {

inline constexpr double kPanelWidth = 320, kPanelHeight = 260, kBarHeight = 44, kWheelHeight = 216;

// The panel's bar buttons call the panel; the panel owns its bar and so outlives their actions.
template <class T>
platform::BarButtonItem::Action panelAction(T* view, void (T::*call)()) {
  return [view, call](platform::BarButtonItem&) { (view->*call)(); };
}

inline std::shared_ptr<platform::NavigationBar> makeBar() {
  auto bar = std::make_shared<platform::NavigationBar>();
  bar->setFrame(platform::Rect(0, 0, kPanelWidth, kBarHeight));
  return bar;
}

}  // namespace lumo::pickerpanel
