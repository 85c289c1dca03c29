#pragma once
// The bar button item of almost every bar button, one background picture for all bars and the
// left-item placement.
#include <memory>
#include <string>

#include "platform/ui/Bars.h"

namespace lumo {

// A bar button item tinted for the system version.
class VKBarButtonItem : public platform::BarButtonItem {
 public:
  VKBarButtonItem(platform::BarButtonSystemItem item, Action action = {});
  VKBarButtonItem(platform::ImageRef image, platform::BarButtonItemStyle style, Action action = {});
  VKBarButtonItem(platform::ImageRef image, platform::ImageRef landscapeImagePhone,
                  platform::BarButtonItemStyle style, Action action = {});
  VKBarButtonItem(std::string title, platform::BarButtonItemStyle style, Action action = {});
  explicit VKBarButtonItem(std::shared_ptr<platform::View> customView);

  // White on system version 7 and later, clear before.
  void initTintColor();
};

// The appearance of every navigation bar.
struct NavigationBarAppearance {
  // From system version 7 for the top-attached position and the default metrics, before 7 for
  // the default metrics: in both cases the default metrics of the shared appearance (the
  // stand-in bars have no bar positions).
  static void setBackgroundImage(platform::ImageRef image);
};

// Makes `item` the left bar button item of `navItem`, its picture moved 10 points to the left.
void setLeftItem(platform::NavigationItem& navItem, const platform::BarButtonItemRef& item);

}  // namespace lumo
