#pragma once
// The platform's page control drawn with two pictures.
#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"

namespace lumo {

class XYZPageControl : public platform::PageControl {
 public:
  using platform::PageControl::PageControl;

  void setNumberOfPages(int n);
  void setCurrentPage(int p);
  // The platform's control has no deferred page display and no touch tracking of its own to run
  // first: both only redraw the dots.
  void updateCurrentPageDisplay() { updateDots(); }
  void endTrackingWithTouch() { updateDots(); }
  // A touch on a dot: the platform's selection, then the touch ends its tracking.
  bool userSelectPage(int p) override {
    const bool selected = PageControl::userSelectPage(p);
    endTrackingWithTouch();
    return selected;
  }
  const platform::ImageRef& imageNormal() const { return imageNormal_; }
  void setImageNormal(platform::ImageRef image);
  const platform::ImageRef& imageCurrent() const { return imageCurrent_; }
  void setImageCurrent(platform::ImageRef image);
  // Each dot shows the current picture at the current page and the normal one elsewhere.
  void updateDots();

 private:
  platform::ImageRef imageNormal_, imageCurrent_;
};

}  // namespace lumo
