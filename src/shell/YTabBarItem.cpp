/*
 * Picks one of two ways to build a tab bar item by system version; an unreadable version reads as
 * 0 and takes the second.
 */
#include "shell/YTabBarItem.h"

#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

std::shared_ptr<TabBarItem> YTabBarItem::item(const std::string& title, ImageRef image,
                                              ImageRef selectedImage) {
  if (systemVersionNumber() >= 7) {
    auto item = std::make_shared<YTabBarItem>(title, std::move(image), std::move(selectedImage));
    item->setImageRenderingMode(ImageRenderingMode::AlwaysOriginal);
    return item;
  }
  // Not moved here: the next call still needs the picture.
  auto item = std::make_shared<YTabBarItem>(title, image, 4);
  item->setFinishedSelectedImage_withFinishedUnselectedImage(std::move(selectedImage), std::move(image));
  return item;
}

}  // namespace lumo
