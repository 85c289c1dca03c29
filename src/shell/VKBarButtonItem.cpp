#include "shell/VKBarButtonItem.h"

#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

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
  // The stand-in bars have no bar positions: the default metrics stands for top-attached from 7 too.
  NavigationBar::appearance().backgroundImages[static_cast<int>(BarMetrics::Default)] = std::move(image);
}

void setLeftItem(NavigationItem& navItem, const BarButtonItemRef& item) {
  // No item: none is placed (nothing to move); touching a missing item would end the process.
  if (item) item->setImageInsets(EdgeInsets{0, -10, 0, 0});
  navItem.setLeftBarButtonItem(item);
}

}  // namespace lumo
