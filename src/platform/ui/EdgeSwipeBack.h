#pragma once
// The swipe from the screen's left edge that pops the top screen of a navigation stack where no
// bar shows a back button: off unless a screen turns it on for its stack while it is shown (a
// screen that hides the navigation bar and offers no way out of its own).
namespace lumo::platform {

class NavigationController;

struct EdgeSwipeBack {
  static void setEnabled(NavigationController& nav, bool on);
  static bool isEnabled(const NavigationController& nav);
};

}  // namespace lumo::platform
