/*
 * Shows two example photos side by side in a paging scroll view, each in a zooming scroll view of
 * its own. The outer view reports to the controller, which tracks the page by offset and tag; each
 * inner view is its own delegate and handles the double tap. A single tap shows or hides the bars
 * through hideNavBar, which starts them hidden once the screen has appeared.
 */
#include "withdrawal/PhotoExampleViewController.h"

#include <algorithm>
#include <climits>
#include <string>

#include "platform/ui/DoubleTapRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/ScreenAction.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr double kExampleMinZoom = 1.0;
constexpr double kExampleMaxZoom = 2.5;
constexpr double kExampleZoomSide = 80;  // the rectangle a double tap zooms to
// Shared by the screen's instances and kept after one closes, until resetLastPage sets it back to
// 0.
int gLastExamplePage = 0;

}  // namespace

PhoteScrollView::PhoteScrollView(Rect frame) : ScrollView(frame) {
  setMaximumZoomScale(kExampleMaxZoom);
  setMinimumZoomScale(kExampleMinZoom);
  setDelegate(this);
  // bounds, not frame: the second page's frame starts one screen width to the right, and that
  // offset must not be applied again inside the page.
  imageView_ = std::make_shared<ImageView>(bounds());
  imageView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  addSubview(imageView_);
}

// Attaches the double tap, which the constructor does not, so a page constructed directly would
// not react to it. The cast in the handler holds because it is attached to a PhoteScrollView.
std::shared_ptr<PhoteScrollView> PhoteScrollView::make(Rect frame) {
  auto page = std::make_shared<PhoteScrollView>(frame);
  DoubleTapRecognizer::attach(*page, [](View& v, Point at) {
    auto& self = static_cast<PhoteScrollView&>(v);
    // From the visible area to the picture's own points (the zoom never falls below 1.0).
    const double zoom = self.zoomScale();
    // At zoom 2 with an offset of 100, a tap at 60 is the picture's point (60 + 100) / 2 = 80.
    self.zoomInOrOut({(at.x + self.contentOffset().x) / zoom, (at.y + self.contentOffset().y) / zoom});
  });
  return page;
}

// At the largest zoom the tap goes back to 1.0; from a lower one, even partway through a pinch, it
// zooms to the tapped point.
void PhoteScrollView::zoomInOrOut(Point tap) {
  if (zoomScale() >= kExampleMaxZoom) {
    setZoomScale(kExampleMinZoom, true);
    return;
  }
  // The 80 x 80 rectangle around the tap fills the view as far as the largest zoom allows.
  const Size size = frame().size;
  // A 320 x 568 page gives 4, 7.1 and 2.5, so the scale is 2.5.
  const double scale =
      std::min({size.width / kExampleZoomSide, size.height / kExampleZoomSide, kExampleMaxZoom});
  setZoomScale(scale, true);
  // Centres the tap, held within the picture's edges. With width 320 and scale 2.5 the offset
  // ranges from 0 to 480: a tap at 80 gives 200 - 160 = 40, one at 10 gives 0 and one at 310 gives
  // 480.
  const double x =
      std::clamp(tap.x * scale - size.width / 2, 0.0, std::max(0.0, size.width * scale - size.width));
  const double y =
      std::clamp(tap.y * scale - size.height / 2, 0.0, std::max(0.0, size.height * scale - size.height));
  setContentOffset(Point{x, y}, true);
}

PhotoExampleViewController::PhotoExampleViewController() {
  setTitle("照片示例");
}

int PhotoExampleViewController::lastPage() {
  return gLastExamplePage;
}
void PhotoExampleViewController::resetLastPage() {
  gLastExamplePage = 0;
}

void PhotoExampleViewController::loadView() {
  const Rect screen = Screen::bounds();
  auto root = std::make_shared<View>(screen);
  scrollView_ = std::make_shared<ScrollView>(screen);
  scrollView_->setOutletName("scrollView");
  scrollView_->setPagingEnabled(true);
  scrollView_->setBackgroundColor(Color::clear());
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setTag(INT_MAX);  // the pages are found by their tags 0 and 1
  scrollView_->setContentSize(Size{screen.size.width * 2, screen.size.height});
  for (int i = 0; i < 2; ++i) {
    // The member is overwritten on each turn and ends up holding the second page; the first is
    // reached through its tag.
    imgSrollView_ =
        PhoteScrollView::make(Rect(i * screen.size.width, 0, screen.size.width, screen.size.height));
    imgSrollView_->setTag(i);
    imgSrollView_->setOutletName("page" + std::to_string(i));
    imgSrollView_->imageView()->setImage(Image::named("Photo" + std::to_string(i + 1) + ".jpg"));
    scrollView_->addSubview(imgSrollView_);
  }
  root->addSubview(scrollView_);
  setView(root);
}

void PhotoExampleViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  navigationItem().setHidesBackButton(true);
  // Made here but put in the bar only when page 1, the second photo, is reached.
  rightItem_ = std::make_shared<VKBarButtonItem>(
      "确定", BarButtonItemStyle::Done, screenAction(this, &PhotoExampleViewController::rightAction));
  scrollView_->setDelegate(this);
  scrollView_->addTapHandler(screenAction(this, &PhotoExampleViewController::singleTap));
}

void PhotoExampleViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  hideNavBar(true);
}

// Records the state that singleTap reverses, so the bars should be changed through here and not
// directly.
void PhotoExampleViewController::hideNavBar(bool hidden) {
  fullScreen_ = hidden;
  StatusBar::setHidden(hidden, false);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(hidden, true);
}

void PhotoExampleViewController::singleTap() {
  hideNavBar(!fullScreen_);
}

void PhotoExampleViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
  const double width = scrollView.frame().size.width;
  // A scroll view without width has no pages: dividing by it would give no page number at all.
  if (width <= 0) return;
  const int page = static_cast<int>(scrollView.contentOffset().x / width);
  if (page != gLastExamplePage) {
    // The page just left goes back to scale 1, so it is not found still enlarged on return.
    auto* last = dynamic_cast<ScrollView*>(scrollView.viewWithTag(gLastExamplePage));
    if (last && last->zoomScale() > 1) last->setZoomScale(1, false);
  }
  gLastExamplePage = page;
  // Going back to page 0 does not remove the button again.
  if (page == 1) navigationItem().setRightBarButtonItem(rightItem_);
}

void PhotoExampleViewController::rightAction() {
  // Bars shown again first: left hidden, the upload screen below would have no bar and no way back.
  hideNavBar(false);
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
