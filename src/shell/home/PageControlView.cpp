/*
 * Lays out one button per page across the view's width and recolours them when the page changes.
 * The buttons are held only as subviews, and each one's tag is its page number, which the
 * recolouring compares with the current index.
 */
#include "shell/home/PageControlView.h"

namespace lumo {

using namespace lumo::platform;

PageControlView::PageControlView() = default;

PageControlView::PageControlView(Rect frame) : View(frame) {}

void PageControlView::initAllElements(int count, int type, MarkAction action) {
  setTag(-1);
  // Walks a copy, because removing a view changes the list itself.
  for (auto& v : std::vector<std::shared_ptr<View>>(subviews())) v->removeFromSuperview();
  numberOfPages_ = count;
  if (count <= 0) return;  // no pages: no marks, and no segment width (division by zero)
  const double segment = frame().width() / count;
  for (int i = 0; i < count; ++i) {
    auto mark = std::make_shared<Button>(ButtonType::Custom);
    if (type == 0) {
      // Centres the dot in its segment: width 100 with 4 pages gives segments of 25, so dot 1
      // starts at 25 + 12.5 - 5 = 32.5.
      mark->setFrame(Rect(segment * i + segment / 2 - 5, 5, 10, 10));
      mark->setCornerRadius(5);
      mark->setClipsToBounds(true);
    } else {
      mark->setFrame(Rect(segment * i, 0, segment, frame().height()));
    }
    mark->setTag(i);
    // No target given: the marks send nothing (an empty action cannot be called).
    if (action) mark->addTarget(TouchDown, [action](Control& c) { action(static_cast<Button&>(c)); });
    addSubview(mark);
  }
  upDateDispalyWithCurrentPageIndex(0);
}

std::vector<Button*> PageControlView::marks() const {
  std::vector<Button*> out;
  for (auto& v : subviews())
    if (auto* b = dynamic_cast<Button*>(v.get())) out.push_back(b);
  return out;
}

void PageControlView::upDateDispalyWithCurrentPageIndex(int index) {
  for (auto* mark : marks()) {
    const bool current = mark->tag() == index;
    mark->setSelected(current);
    // The colour setters only store their value, so a new colour shows at the next call of this
    // method.
    mark->setBackgroundColor(current ? selectColor_ : unSelectColor_);
  }
}

}  // namespace lumo
