#pragma once
// The application's navigation look: the navigation stack of the window's root and of the modal
// stacks, the bar button item of almost every bar button, one background picture for all bars,
// the left-item placement, and a bar that keeps its own background pictures.
#include <map>
#include <memory>

#include "platform/ui/Bars.h"
#include "platform/ui/ImageView.h"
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

  // Portrait, upright or upside down, only.
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override;
  // Landscape while the cardholder signature screen is on top, portrait otherwise.
  unsigned supportedInterfaceOrientations() const;

  // The animation flag the stack really uses on this system version.
  static bool effectiveAnimated(bool animated);
};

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
  // the default metrics: in both cases the default metrics of the shared appearance.
  static void setBackgroundImage(platform::ImageRef image);
};

// Makes `item` the left bar button item of `navItem`, its picture moved 10 points to the left.
void setLeftItem(platform::NavigationItem& navItem, const platform::BarButtonItemRef& item);

// A navigation bar that keeps background pictures by bar metrics when the platform's bar cannot.
class SCNavigationBar : public platform::NavigationBar {
 public:
  // Whether the platform bar sets background pictures itself (true from system version 5).
  static bool platformHasBackgroundImages();

  void setBackgroundImageForBarMetrics(platform::ImageRef image, platform::BarMetrics metrics);
  void updateBackgroundImage();
  void layoutSubviews() override;

  const std::map<int, platform::ImageRef>& backgroundImages() const { return images_; }
  platform::ImageView* backgroundImageView() const { return imageView_.get(); }

 private:
  std::map<int, platform::ImageRef> images_;
  std::shared_ptr<platform::ImageView> imageView_;
};

}  // namespace lumo
