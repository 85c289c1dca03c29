#pragma once
// The navigation stack of the window's root and of the modal stacks.
#include <memory>
#include <vector>

#include "platform/ui/NavigationController.h"

namespace lumo {

// The number value of the device's system version text ("7.1" -> 7.1; unreadable -> 0).
double systemVersionNumber();

// Orientations a navigation stack supports, as a set of flags.
enum OrientationMask : unsigned {
  OrientationPortrait = 1u << 1,
  OrientationPortraitUpsideDown = 1u << 2,
  OrientationLandscapeRight = 1u << 3,
  OrientationLandscapeLeft = 1u << 4,
};

class VKNavigationController : public platform::NavigationController {
 public:
  // Bar not translucent, white title text.
  explicit VKNavigationController(std::shared_ptr<platform::ViewController> root = nullptr);

  // Never animated on system versions from 7.0 up to, not including, 8.0; elsewhere as asked.
  void pushViewController(std::shared_ptr<platform::ViewController> vc, bool animated) override;
  std::shared_ptr<platform::ViewController> popViewControllerAnimated(bool animated) override;
  std::vector<std::shared_ptr<platform::ViewController>> popToViewController(platform::ViewController* vc,
                                                                             bool animated) override;
  std::vector<std::shared_ptr<platform::ViewController>> popToRootViewControllerAnimated(
      bool animated) override;

  // The platform has no categories to answer for every navigation controller: every stack the
  // application makes is a VKNavigationController, so the two orientation answers live here.
  // Portrait, upright or upside down, only.
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override;
  // Landscape while the cardholder signature screen is on top, portrait otherwise.
  unsigned supportedInterfaceOrientations() const;

  // The animation flag the stack really uses on this system version.
  static bool effectiveAnimated(bool animated);
};

}  // namespace lumo
