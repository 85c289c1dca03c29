/*
 * Passes a background picture to the platform's bar from system version 5, and on older systems
 * shows it in an image view of its own. On that older path pictures are stored by metrics,
 * updateBackgroundImage picks one by the bar's height, and layoutSubviews picks again, so a new
 * height can bring another picture.
 */
#include "shell/SCNavigationBar.h"

#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

bool SCNavigationBar::platformHasBackgroundImages() {
  // The platform cannot be asked whether its bar answers an operation; the bar has it from version 5.
  return systemVersionNumber() >= 5;
}

void SCNavigationBar::setBackgroundImage(ImageRef image, BarMetrics metrics) {
  if (platformHasBackgroundImages()) {
    NavigationBar::setBackgroundImage(std::move(image), metrics);
    return;
  }
  images_[static_cast<int>(metrics)] = std::move(image);
  updateBackgroundImage();
}

void SCNavigationBar::updateBackgroundImage() {
  // A bar 32 high takes the landscape picture, or the default one if none was set; a bar 44 high
  // takes only the default.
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
    // The background must stay behind the titles and buttons, whatever the platform's layout has
    // just arranged.
    sendSubviewToBack(imageView_.get());
  }
}

}  // namespace lumo
