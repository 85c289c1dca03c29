/*
 * Sets up a banner view whose paging runs in the inherited pager; both constructors make the
 * picture strip before a list can reach it.
 */
#include "shell/home/ImagesBackgroundView.h"

namespace lumo {

using namespace lumo::platform;

int& ImagesBackgroundView::pageCounter() {
  return bannerPageCounters().banner;
}

ImagesBackgroundView::ImagesBackgroundView()
    : View(Rect(0, 0, 320, 160)), BannerPagerHost(*this, pageCounter(), true) {
  setUp();
}

// A frame narrower than 160 is dropped whole, origin included: width 100 gives 320 by 160 at 0,0.
ImagesBackgroundView::ImagesBackgroundView(Rect frame)
    : View(frame.width() < 160 ? Rect(0, 0, 320, 160) : frame), BannerPagerHost(*this, pageCounter(), true) {
  setUp();
}

ImagesBackgroundView::~ImagesBackgroundView() {
  pager_.cancelPending();  // the pending steps name this banner's pager, which goes with it
}

void ImagesBackgroundView::setUp() {
  pager_.imageScrollView = std::make_shared<ImageScrollView>(bounds());
  pager_.imageScrollView->setOutletName("imageScrollView");
  pager_.imageScrollView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  // Brings the end of a swipe to the pager, so the page indicator follows.
  pager_.imageScrollView->setDelegate(this);
  addSubview(pager_.imageScrollView);
}

void ImagesBackgroundView::setImageArray(const Value& list, ImageTouchViewDelegate* delegate) {
  pager_.setImageArray(list, delegate);
}

}  // namespace lumo
