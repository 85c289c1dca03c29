#include "shell/home/PageControlView.h"

namespace lumo {

using namespace lumo::platform;

PageControlView::PageControlView() = default;

PageControlView::PageControlView(Rect frame) : View(frame) {}

void PageControlView::initAllElements(int count, int type, MarkAction action) {
  setTag(-1);
  for (auto& v : std::vector<std::shared_ptr<View>>(subviews())) v->removeFromSuperview();
  numberOfPages_ = count;
  if (count <= 0) return;
  const double segment = frame().width() / count;
  for (int i = 0; i < count; ++i) {
    auto mark = std::make_shared<Button>(ButtonType::Custom);
    if (type == 0) {
      mark->setFrame(Rect(segment * i + segment / 2 - 5, 5, 10, 10));
      mark->setCornerRadius(5);
      mark->setClipsToBounds(true);
    } else {
      mark->setFrame(Rect(segment * i, 0, segment, frame().height()));
    }
    mark->setTag(i);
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
    mark->setBackgroundColor(current ? selectColor_ : unSelectColor_);
  }
}

void XYZPageControl::setNumberOfPages(int n) {
  PageControl::setNumberOfPages(n);
  // The dots are views of their own, one per page.
  const int have = static_cast<int>(subviews().size());
  for (int i = have; i < numberOfPages(); ++i)
    addSubview(std::make_shared<ImageView>(Rect(i * 16.0, 0, 7, 7)));
  while (static_cast<int>(subviews().size()) > std::max(numberOfPages(), 0))
    subviews().back()->removeFromSuperview();
  updateDots();
}

void XYZPageControl::setCurrentPage(int p) {
  PageControl::setCurrentPage(p);
  updateDots();
}

void XYZPageControl::setImageNormal(ImageRef image) {
  imageNormal_ = std::move(image);
  updateDots();
}

void XYZPageControl::setImageCurrent(ImageRef image) {
  imageCurrent_ = std::move(image);
  updateDots();
}

void XYZPageControl::updateDots() {
  if (!imageNormal_ && !imageCurrent_) return;
  int i = 0;
  for (auto& v : subviews()) {
    if (auto* dot = dynamic_cast<ImageView*>(v.get()))
      dot->setImage(i == currentPage() ? imageCurrent_ : imageNormal_);
    ++i;
  }
}

}  // namespace lumo
