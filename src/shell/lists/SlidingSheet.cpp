/*
 * Creates the sheet and moves it between two places; make and slide both take their position from
 * y, which alone applies the tall-screen offset.
 */
#include "shell/lists/SlidingSheet.h"

#include "platform/ui/Window.h"

namespace lumo {

using namespace lumo::platform;

double SlidingSheet::y(bool shown) const {
  const bool tall = Screen::currentModeSize() == Size{640, 1136};
  // A shown place of 200 becomes 288 on the tall mode.
  return (shown ? shownY_ : hiddenY_) + (tall ? kTallScreenDrop : 0);
}

std::shared_ptr<View> SlidingSheet::make() const {
  auto sheet = std::make_shared<View>(Rect(0, y(false), kWidth, kHeight));
  sheet->setAlpha(0);
  return sheet;
}

void SlidingSheet::slide(View& sheet, bool shown) const {
  // Held weakly, so a sheet already destroyed is skipped; this is captured raw and must outlive
  // the block.
  std::weak_ptr<View> weak = sheet.weak_from_this();
  View::animate(kSlideSeconds, AnimationCurve::EaseInOut, [this, weak, shown] {
    auto view = weak.lock();
    if (!view) return;
    view->setFrame(Rect(0, y(shown), kWidth, kHeight));
    view->setAlpha(shown ? 1 : 0);
  });
}

std::shared_ptr<Toolbar> SlidingSheet::toolbar(std::vector<BarButtonItemRef> items) {
  auto bar = std::make_shared<Toolbar>(Rect(0, 0, kWidth, kBarHeight));
  bar->setBarStyle(BarStyle::Black);
  bar->setItems(std::move(items));
  return bar;
}

}  // namespace lumo
