/*
 * Slides a panel by changing only the y of the frame recorded in setContentView, while the shade's
 * alpha fades in the same animation. The panel should therefore be set, with its final size,
 * before setAnimationType places it out of sight.
 */
#include "shell/lists/BaseCoverView.h"

namespace lumo {

using namespace lumo::platform;

namespace {

Color shadeColor() {
  return Color::rgb255(100, 100, 100, 0.65);
}

}  // namespace

BaseCoverView::BaseCoverView() {
  setBackgroundColor(shadeColor());
}

BaseCoverView::BaseCoverView(Rect frame) : Control(frame) {
  setBackgroundColor(shadeColor());
}

// Setting the same view again returns early, so a size changed since then is not recorded.
void BaseCoverView::setContentView(std::shared_ptr<View> view) {
  if (view == contentView_) return;
  contentView_ = std::move(view);
  contentFrame_ = contentView_ ? contentView_->frame() : Rect();
}

// For type 1 the panel's bottom edge meets the shade's: height 600 and panel 200 give y 400, and
// hiddenY gives 600.
double BaseCoverView::shownY() const {
  return animationType_ == 1 ? frame().height() - contentFrame_.height() : 0;
}

double BaseCoverView::hiddenY(double shadeHeight) const {
  return animationType_ == 1 ? shadeHeight : -contentFrame_.height();
}

void BaseCoverView::setAnimationType(int type) {
  animationType_ = type;
  if (contentView_)
    contentView_->setFrame(
        Rect(contentFrame_.x(), hiddenY(bounds().height()), contentFrame_.width(), contentFrame_.height()));
}

void BaseCoverView::showContentView(bool show) {
  endEditing(true);
  View::animate(kAnimationSeconds, [this, show] {
    setAlpha(show ? 1 : 0);
    if (contentView_)
      contentView_->setFrame(Rect(contentFrame_.x(), show ? shownY() : hiddenY(frame().height()),
                                  contentFrame_.width(), contentFrame_.height()));
  });
}

// The recorded frame stays as it was, so the next showContentView ignores this y.
void BaseCoverView::setContentViewPositionY(double y) {
  View::animate(kAnimationSeconds, [this, y] {
    if (contentView_)
      contentView_->setFrame(Rect(contentFrame_.x(), y, contentFrame_.width(), contentFrame_.height()));
  });
}

void BaseCoverView::touchesBegan() {
  showContentView(false);
}

}  // namespace lumo
