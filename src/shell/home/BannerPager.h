#pragma once
// The paging logic of the banners (ImagesBackgroundView, ImageScrollCell). Automatic paging
// advances a page counter shared by all banners of a class; the steps run on the main loop while
// the banner exists.
#include <memory>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "shell/home/ImageScrollView.h"
#include "shell/home/PageControlView.h"

namespace lumo {

// The paging logic both banners share. Not a view: it works on its host's views.
class BannerPager {
 public:
  static constexpr double kPageDelay = 0.3;

  BannerPager(platform::View& host, int& counter, bool customBarColors);

  void setImageArray(const platform::Value& list, ImageTouchViewDelegate* delegate);
  void pageAutoScroll();
  void pageControlAction(int page);
  void setPageControlAtPage(int page);
  void scrollViewDidEndDecelerating(platform::ScrollView& strip);
  void cancelPending();

  std::shared_ptr<ImageScrollView> imageScrollView;
  std::shared_ptr<PageControlView> pageControlView;
  int arrayCount = 0;
  bool hidePageControl = false;
  bool autoScroll = false;
  int pageControlViewType = 0;
  float cycleTime = 0;

 private:
  platform::View& host_;
  int& counter_;
  bool customBarColors_;
};

// What both banners offer over their pager. Listed after the view base, so the host view exists
// when the pager is made.
class BannerPagerHost : public platform::ScrollViewDelegate {
 public:
  void pageAutoScroll() { pager_.pageAutoScroll(); }
  void pageControlAction(platform::Button& mark) { pager_.pageControlAction(mark.tag()); }
  void setPageControlAtPage(int page) { pager_.setPageControlAtPage(page); }
  void scrollViewDidEndDecelerating(platform::ScrollView& strip) override {
    pager_.scrollViewDidEndDecelerating(strip);
  }

  ImageScrollView& imageScrollView() { return *pager_.imageScrollView; }
  PageControlView* pageControlView() const { return pager_.pageControlView.get(); }
  int arrayCount() const { return pager_.arrayCount; }
  bool autoScroll() const { return pager_.autoScroll; }
  void setAutoScroll(bool a) { pager_.autoScroll = a; }
  float cycleTime() const { return pager_.cycleTime; }
  void setCycleTime(float t) { pager_.cycleTime = t; }
  int pageControlViewType() const { return pager_.pageControlViewType; }
  void setPageControlViewType(int t) { pager_.pageControlViewType = t; }
  bool hidePageControl() const { return pager_.hidePageControl; }
  void setHidePageControl(bool h) { pager_.hidePageControl = h; }

 protected:
  BannerPagerHost(platform::View& host, int& counter, bool customBarColors)
      : pager_(host, counter, customBarColors) {}
  BannerPager pager_;
};

// The page counters of the two banner classes (reset with the process's singletons).
struct BannerPageCounters {
  int banner = 0;
  int cell = 0;
};
BannerPageCounters& bannerPageCounters();

}  // namespace lumo
