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

bool VKNavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

unsigned VKNavigationController::supportedInterfaceOrientations() const {
  auto* top = topViewController();
  if (top && top->className() == "SignatureViewController")
    return OrientationLandscapeLeft | OrientationLandscapeRight;
  return OrientationPortrait | OrientationPortraitUpsideDown;
}

VKBarButtonItem::VKBarButtonItem(BarButtonSystemItem item, Action action)
    : BarButtonItem(item, std::move(action)) {
  initTintColor();
}
VKBarButtonItem::VKBarButtonItem(ImageRef image, BarButtonItemStyle style, Action action)
    : BarButtonItem(std::move(image), style, std::move(action)) {
  initTintColor();
}
VKBarButtonItem::VKBarButtonItem(ImageRef image, ImageRef landscapeImagePhone, BarButtonItemStyle style,
                                 Action action)
    : BarButtonItem(std::move(image), style, std::move(action)) {
  setLandscapeImagePhone(std::move(landscapeImagePhone));
  initTintColor();
}
VKBarButtonItem::VKBarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : BarButtonItem(std::move(title), style, std::move(action)) {
  initTintColor();
}
VKBarButtonItem::VKBarButtonItem(std::shared_ptr<View> customView) : BarButtonItem(std::move(customView)) {
  initTintColor();
}

void VKBarButtonItem::initTintColor() {
  setTintColor(systemVersionNumber() >= 7 ? Color::white() : Color::clear());
}

void NavigationBarAppearance::setBackgroundImage(ImageRef image) {
  NavigationBar::appearance().backgroundImages[static_cast<int>(BarMetrics::Default)] = std::move(image);
}

void setLeftItem(NavigationItem& navItem, const BarButtonItemRef& item) {
  if (item) item->setImageInsets(EdgeInsets{0, -10, 0, 0});
  navItem.setLeftBarButtonItem(item);
}

bool SCNavigationBar::platformHasBackgroundImages() {
  return systemVersionNumber() >= 5;
}

void SCNavigationBar::setBackgroundImageForBarMetrics(ImageRef image, BarMetrics metrics) {
  if (platformHasBackgroundImages()) {
    setBackgroundImage(std::move(image), metrics);
    return;
  }
  images_[static_cast<int>(metrics)] = std::move(image);
  updateBackgroundImage();
}

void SCNavigationBar::updateBackgroundImage() {
  int metrics = frame().height() <= 40 ? static_cast<int>(BarMetrics::LandscapePhone)
                                       : static_cast<int>(BarMetrics::Default);
  ImageRef picture;
  if (auto it = images_.find(metrics); it != images_.end()) picture = it->second;
  if (!picture && metrics == static_cast<int>(BarMetrics::LandscapePhone)) {
    if (auto it = images_.find(static_cast<int>(BarMetrics::Default)); it != images_.end())
      picture = it->second;
  }
  if (!picture) return;
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>(bounds());
    imageView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    insertSubview(imageView_, 0);
  }
  imageView_->setImage(std::move(picture));
}

void SCNavigationBar::layoutSubviews() {
  NavigationBar::layoutSubviews();
  if (imageView_) {
    updateBackgroundImage();
    sendSubviewToBack(imageView_.get());
  }
}

}  // namespace lumo
