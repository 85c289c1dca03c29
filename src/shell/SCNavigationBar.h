#pragma once
// A navigation bar that keeps its own background pictures.
#include <map>
#include <memory>

#include "platform/ui/Bars.h"
#include "platform/ui/ImageView.h"

namespace lumo {

// A navigation bar that keeps background pictures by bar metrics when the platform's bar cannot.
class SCNavigationBar : public platform::NavigationBar {
 public:
  // Whether the platform bar sets background pictures itself (true from system version 5).
  static bool platformHasBackgroundImages();

  // setBackgroundImage:forBarMetrics: of this bar, in place of the platform bar's.
  void setBackgroundImage(platform::ImageRef image, platform::BarMetrics metrics);
  void updateBackgroundImage();
  void layoutSubviews() override;

  const std::map<int, platform::ImageRef>& backgroundImages() const { return images_; }
  platform::ImageView* backgroundImageView() const { return imageView_.get(); }

 private:
  std::map<int, platform::ImageRef> images_;
  std::shared_ptr<platform::ImageView> imageView_;
};

}  // namespace lumo
