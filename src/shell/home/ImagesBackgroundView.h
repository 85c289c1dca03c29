#pragma once
// The banner: a paging picture strip with a page indicator, optional automatic paging and a tap
// callback per picture.
#include "platform/core/Value.h"
#include "platform/ui/View.h"
#include "shell/home/BannerPager.h"

namespace lumo {

class ImagesBackgroundView : public platform::View, public BannerPagerHost {
 public:
  ImagesBackgroundView();
  explicit ImagesBackgroundView(platform::Rect frame);
  ~ImagesBackgroundView() override;

  void setImageArray(const platform::Value& list, ImageTouchViewDelegate* delegate);
  void setImageArray(const platform::Value& list) { setImageArray(list, nullptr); }

  // The page counter shared by all banners.
  static int& pageCounter();

 private:
  void setUp();
};

}  // namespace lumo
