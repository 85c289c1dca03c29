#include "shell/home/ImageScrollCell.h"

namespace lumo {

using namespace lumo::platform;

int& ImageScrollCell::pageCounter() {
  return bannerPageCounters().cell;
}

ImageScrollCell::ImageScrollCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)), BannerPagerHost(*this, pageCounter(), false) {
  pager_.imageScrollView = std::make_shared<ImageScrollView>(contentView().bounds());
  pager_.imageScrollView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  pager_.imageScrollView->setDelegate(this);
  // The strip fills the content bounds but is the cell's own subview (the page indicator too).
  addSubview(pager_.imageScrollView);
}

ImageScrollCell::~ImageScrollCell() {
  pager_.cancelPending();  // the pending steps name this banner's pager, which goes with it
}

}  // namespace lumo
