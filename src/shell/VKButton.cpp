#include "shell/VKButton.h"

namespace lumo {

using namespace lumo::platform;

void VKButton::scaleMin(bool shrink) {
  if (!scale_) return;
  setTransform(shrink ? Transform::scale(0.9, 0.9) : Transform::identity());
}

Rect VKButton::imageRectForContentRect(Rect c) const {
  auto title = titleForState(StateNormal);
  if (!title || title->empty()) return c;
  if (layoutType_ == 0) return insetRect(Rect(c.x(), c.y(), c.width(), 0.8 * c.height()), imageEdgeInsets());
  if (layoutType_ == 1) {
    if (c.width() >= c.height())
      return insetRect(Rect(c.x(), c.y(), c.height() / 2, c.height()), imageEdgeInsets());
    return c;
  }
  return c;
}

Rect VKButton::titleRectForContentRect(Rect c) const {
  if (!imageForState(StateNormal)) return c;
  if (layoutType_ == 0) return Rect(c.x(), 0.6 * c.height(), c.width(), 0.4 * c.height());
  if (layoutType_ == 1) {
    if (c.width() >= c.height()) return Rect(c.height() / 2, c.y(), c.width() - c.height() / 2, c.height());
    return c;
  }
  return c;
}

void VKButton::touchesBegan() {
  scaleMin(true);
  Button::touchesBegan();
}

void VKButton::touchesEnded() {
  scaleMin(false);
  Button::touchesEnded();
}

void VKButton::touchesCancelled() {
  scaleMin(false);
  // The platform's controls have no cancelled touch of their own: the highlight the touch gave
  // ends here, as a control's own cancelled touch would end it.
  setHighlighted(false);
}

}  // namespace lumo
