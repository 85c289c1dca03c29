/*
 * Computes one inset rectangle for both display and editing: bounds 100 wide at x 0 give 90 at x
 * 5.
 */
#include "shell/lists/CustomTextField.h"

namespace lumo {

using platform::Rect;

Rect CustomTextField::textRectForBounds(Rect bounds) const {
  return Rect(bounds.x() + 5, bounds.y(), bounds.width() - 10, bounds.height());
}

Rect CustomTextField::editingRectForBounds(Rect bounds) const {
  return textRectForBounds(bounds);
}

}  // namespace lumo
