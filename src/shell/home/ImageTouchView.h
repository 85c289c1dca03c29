#pragma once
// One touchable picture of the banner strip.
#include "platform/ui/ImageView.h"
#include "platform/ui/Weak.h"

namespace lumo {

class ImageTouchView;

class ImageTouchViewDelegate : public platform::Weakable {
 public:
  // imageTouchView:clickImageIndex:
  virtual void imageTouchView(ImageTouchView& view, int index) = 0;
};

// One picture of the strip; a touch reports its tag (the picture's index) to the delegate.
class ImageTouchView : public platform::ImageView {
 public:
  ImageTouchView();
  explicit ImageTouchView(platform::Rect frame);

  ImageTouchViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(ImageTouchViewDelegate* d) { delegate_.reset(d); }

  void touchesBegan() override;
  // The touch is this picture's: a row holding the banner would take the end alone as its own
  // selection (the platform's cell selects on a touch end), which a touch that began here never is.
  void touchesEnded() override {}
  bool respondsToTap() const override { return true; }

 private:
  // Held weakly: a strong hold would close the loop screen -> banner -> picture -> screen, and no
  // screen that showed a banner would ever be freed.
  platform::WeakRef<ImageTouchViewDelegate> delegate_;
};

}  // namespace lumo
