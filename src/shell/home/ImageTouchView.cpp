/*
 * Reports a picture's touch as soon as it begins, and does nothing when the delegate is unset or
 * gone.
 */
#include "shell/home/ImageTouchView.h"

namespace lumo {

using namespace lumo::platform;

ImageTouchView::ImageTouchView() {
  setUserInteractionEnabled(true);
}

ImageTouchView::ImageTouchView(Rect frame) : ImageView(frame) {
  setUserInteractionEnabled(true);
}

void ImageTouchView::touchesBegan() {
  if (auto* d = delegate_.get()) d->imageTouchView(*this, tag());
}

}  // namespace lumo
