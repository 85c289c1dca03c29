/*
 * Measures label text: one line ignores the offered width, other counts wrap to it, and 3 lines of
 * 20 points cap the height at 60.
 */
#include "platform/ui/Label.h"

#include <algorithm>

namespace lumo::platform {

Size Label::sizeThatFits(Size s) const {
  if (lines_ == 1) {
    Size one = TextMetrics::measure(text_, font_, {0, font_.lineHeight()}, LineBreakMode::Clip);
    return one;
  }
  double maxH = lines_ > 0 ? font_.lineHeight() * lines_ : 0;
  return TextMetrics::measure(text_, font_, {s.width > 0 ? s.width : 0, maxH}, LineBreakMode::WordWrap);
}

}  // namespace lumo::platform
