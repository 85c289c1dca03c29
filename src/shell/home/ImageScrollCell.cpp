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
  contentView().addSubview(pager_.imageScrollView);
}

ImageScrollCell::~ImageScrollCell() {
  pager_.cancelPending();
}

}  // namespace lumo
