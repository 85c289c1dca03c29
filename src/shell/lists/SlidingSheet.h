#pragma once
// A sheet that slides up over the lower part of a form with a picker on it (the train search's date,
// the credit card's repayment day): 320 × 480 points, kept below the screen and transparent until
// it slides in, a 320 × 40 black-tinted toolbar at its top. On a screen whose mode is 640 × 1136
// pixels both of its places lie 88 points lower.
#include <memory>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/View.h"

namespace lumo {

class SlidingSheet {
 public:
  static constexpr double kSlideSeconds = 0.5;
  static constexpr double kWidth = 320, kHeight = 480, kBarHeight = 40;
  static constexpr double kTallScreenDrop = 88;

  // The sheet's y when shown and when hidden on a 480-point screen.
  constexpr SlidingSheet(double shownY, double hiddenY) : shownY_(shownY), hiddenY_(hiddenY) {}

  // Its y on this device's screen.
  double y(bool shown) const;
  // A new sheet in its hidden place, transparent.
  std::shared_ptr<platform::View> make() const;
  // Slides `sheet` in (alpha 1) or out (alpha 0) over 0.5 s with the ease-in-out curve.
  void slide(platform::View& sheet, bool shown) const;
  // The sheet's toolbar, black-tinted, holding `items`.
  static std::shared_ptr<platform::Toolbar> toolbar(std::vector<platform::BarButtonItemRef> items);

 private:
  double shownY_, hiddenY_;
};

}  // namespace lumo
