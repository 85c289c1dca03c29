#pragma once
// A tab bar item whose pictures keep their own colours on every system version.
#include <memory>
#include <string>

#include "platform/ui/TabBarItem.h"

namespace lumo {

class YTabBarItem : public platform::TabBarItem {
 public:
  using platform::TabBarItem::TabBarItem;

  // From system version 7 an item with the title and both pictures, drawn in their own colours
  // (never tinted); before 7 an item with the title, the picture and tag 4 whose finished
  // pictures are the selected picture (selected) and the picture (unselected).
  static std::shared_ptr<platform::TabBarItem> item(const std::string& title, platform::ImageRef image,
                                                    platform::ImageRef selectedImage);
};

}  // namespace lumo
