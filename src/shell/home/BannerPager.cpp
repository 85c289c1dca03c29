#include "shell/home/BannerPager.h"

#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kStepKey = "pageAutoScroll";
constexpr const char* kShowKey = "setPageControlAtPage";
constexpr double kDotWidth = 20, kDotHeight = 20, kBarHeight = 10;

}  // namespace

BannerPageCounters& bannerPageCounters() {
  static BannerPageCounters* c = [] {
    auto* p = new BannerPageCounters;
    Singletons::registerReset("BannerPageCounters", [p] { *p = BannerPageCounters{}; });
    return p;
  }();
  return *c;
}

BannerPager::BannerPager(View& host, int& counter, bool customBarColors)
    : host_(host), counter_(counter), customBarColors_(customBarColors) {}

void BannerPager::cancelPending() {
  RunLoop::main().cancel(this, kStepKey);
  RunLoop::main().cancel(this, kShowKey);
}

void BannerPager::setImageArray(const Value& list, ImageTouchViewDelegate* delegate) {
  const int n = static_cast<int>(list.asArray().size());
  if (n == 0) return;
  arrayCount = n;
  if (pageControlView) pageControlView->removeFromSuperview();

  const Rect strip = imageScrollView->frame();
  if (pageControlViewType == 0) {
    pageControlView = std::make_shared<PageControlView>(Rect(0, 0, kDotWidth * n - 10, kDotHeight));
  } else {
    pageControlView = std::make_shared<PageControlView>(Rect(0, 0, host_.frame().width(), kBarHeight));
    if (customBarColors_) {
      pageControlView->setSelectColor(Color::rgb255(0, 147, 255));
      pageControlView->setUnSelectColor(Color::rgb255(137, 138, 127));
    }
  }
  pageControlView->setOutletName("pageControlView");
  pageControlView->setHidden(hidePageControl || n == 1);
  BannerPager* self = this;
  std::weak_ptr<View> host = host_.weak_from_this();
  pageControlView->initAllElements(n, pageControlViewType, [self, host](Button& mark) {
    // A banner already gone has no pager to tell.
    if (host.lock()) self->pageControlAction(mark.tag());
  });
  const double h = pageControlView->frame().height();
  pageControlView->setCenter({160, strip.maxY() - h / 2});
  pageControlView->setAutoresizingMask(FlexibleTopMargin);
  host_.addSubview(pageControlView);

  imageScrollView->setDelegate_(delegate);
  imageScrollView->setImageUrls(list);

  // Only the next step is dropped: a page the last step is about to show still shows 0.3 s after it.
  RunLoop::main().cancel(this, kStepKey);
  if (autoScroll && n >= 2) {
    if (cycleTime < 1.0f) cycleTime = 1.5f;
    pageAutoScroll();
  }
}

void BannerPager::pageAutoScroll() {
  // Without a list there is no page to go to (and the modulo below would divide by zero).
  if (arrayCount <= 0) return;
  counter_ = (counter_ + 1) % arrayCount;
  const int page = counter_;
  // The steps hold the banner only weakly: a banner that is gone stops paging.
  std::weak_ptr<View> host = host_.weak_from_this();
  BannerPager* self = this;
  RunLoop::main().postDelayed(
      seconds(kPageDelay),
      [host, self, page] {
        if (host.lock()) self->setPageControlAtPage(page);
      },
      this, kShowKey);
  RunLoop::main().postDelayed(
      seconds(cycleTime),
      [host, self] {
        if (host.lock()) self->pageAutoScroll();
      },
      this, kStepKey);
}

void BannerPager::pageControlAction(int page) {
  std::weak_ptr<View> host = host_.weak_from_this();
  BannerPager* self = this;
  // Held weakly, as the automatic steps: a banner gone within the 0.3 s shows nothing.
  RunLoop::main().postDelayed(seconds(kPageDelay), [host, self, page] {
    if (host.lock()) self->setPageControlAtPage(page);
  });
}

void BannerPager::setPageControlAtPage(int page) {
  imageScrollView->setContentOffset({page * imageScrollView->frame().width(), 0}, false);
  // No indicator before a first list: only the strip moves.
  if (pageControlView) pageControlView->upDateDispalyWithCurrentPageIndex(page);
}

void BannerPager::scrollViewDidEndDecelerating(ScrollView& strip) {
  const double w = strip.frame().width();
  // A strip without width has no pages (the division would fail); no indicator before a first list.
  if (w <= 0 || !pageControlView) return;
  pageControlView->upDateDispalyWithCurrentPageIndex(static_cast<int>(strip.contentOffset().x / w));
}

}  // namespace lumo
