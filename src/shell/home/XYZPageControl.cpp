#include "shell/home/XYZPageControl.h"

#include "platform/ui/ImageView.h"

namespace lumo {

using namespace lumo::platform;

void XYZPageControl::setNumberOfPages(int n) {
  PageControl::setNumberOfPages(n);
  // The platform's page control draws its dots without views, so the control keeps one picture
  // view per page for updateDots to set.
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
