#pragma once
// Two full-screen pages of example identity pictures from the package ("Photo1.jpg",
// "Photo2.jpg"), each zoomable; one tap toggles full screen; "确定" appears once the second page
// was shown and closes the screen.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

// One zoomable picture (1.0 to 2.5): a double tap zooms in around the tapped point, or back out.
class PhoteScrollView : public platform::ScrollView, public platform::ScrollViewDelegate {
 public:
  explicit PhoteScrollView(platform::Rect frame);
  // A page with its two-tap recogniser calling zoomInOrOut at the tapped point of the picture.
  static std::shared_ptr<PhoteScrollView> make(platform::Rect frame);
  platform::View* viewForZoomingInScrollView(platform::ScrollView&) override { return imageView_.get(); }
  void zoomInOrOut(platform::Point tap);
  platform::ImageView* imageView() const { return imageView_.get(); }

 private:
  std::shared_ptr<platform::ImageView> imageView_;
};

class PhotoExampleViewController : public platform::ViewController, public platform::ScrollViewDelegate {
 public:
  PhotoExampleViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

  void hideNavBar(bool hidden);
  void singleTap();
  void rightAction();

  platform::ScrollView* scrollView() const { return scrollView_.get(); }
  // The page view created last (the second page).
  PhoteScrollView* imgSrollView() const { return imgSrollView_.get(); }
  // "确定": created on load, the right bar button once the second page was shown.
  VKBarButtonItem* rightItem() const { return rightItem_.get(); }
  bool fullScreen() const { return fullScreen_; }
  // The page last shown, kept across screens.
  static int lastPage();
  static void resetLastPage();  // tests

 private:
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<PhoteScrollView> imgSrollView_;
  std::shared_ptr<VKBarButtonItem> rightItem_;
  bool fullScreen_ = false;
};

}  // namespace lumo
