#include "shell/VKNavigationController.h"

#include <cstdlib>

#include "platform/core/Device.h"

namespace lumo {

using namespace lumo::platform;

double systemVersionNumber() {
  const std::string& text = Device::values().systemVersion;
  // Leading number only ("7.1.2" reads 7.1), as the platform's number value of a text.
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? 0 : v;
}

VKNavigationController::VKNavigationController(std::shared_ptr<ViewController> root)
    : NavigationController(std::move(root)) {
  navigationBar().setTranslucent(false);
  // The stand-in bar takes one title colour: it has no title attribute keys to choose by version.
  navigationBar().setTitleTextColor(Color::white());
}

bool VKNavigationController::effectiveAnimated(bool animated) {
  double v = systemVersionNumber();
  if (v >= 7.0 && v < 8.0) return false;
  return animated;
}

void VKNavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
  NavigationController::pushViewController(std::move(vc), effectiveAnimated(animated));
}

std::shared_ptr<ViewController> VKNavigationController::popViewControllerAnimated(bool animated) {
  return NavigationController::popViewControllerAnimated(effectiveAnimated(animated));
}

std::vector<std::shared_ptr<ViewController>> VKNavigationController::popToViewController(ViewController* vc,
                                                                                         bool animated) {
  return NavigationController::popToViewController(vc, effectiveAnimated(animated));
}

std::vector<std::shared_ptr<ViewController>> VKNavigationController::popToRootViewControllerAnimated(
    bool animated) {
  return NavigationController::popToRootViewControllerAnimated(effectiveAnimated(animated));
}

// Every stack: portrait turns only, landscape while the signature screen is on top. The stand-in
// platform has no turn decided by the enclosing stack (a turn asks the top screen itself), so
// these two answers are what the stack reports, not what turns the screen.
bool VKNavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

unsigned VKNavigationController::supportedInterfaceOrientations() const {
  auto* top = topViewController();
  if (top && top->className() == "SignatureViewController")
    return OrientationLandscapeLeft | OrientationLandscapeRight;
  return OrientationPortrait | OrientationPortraitUpsideDown;
}

}  // namespace lumo
