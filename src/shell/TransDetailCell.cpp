/*
 * Lays out a fixed 320 by 40 row with the background added ahead of the labels, to lie behind
 * them.
 */
#include "shell/TransDetailCell.h"

#include "shell/Palette.h"

namespace lumo {

using namespace lumo::platform;

TransDetailCell::TransDetailCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(Rect(0, 0, 320, 40));
  bgView_ = std::make_shared<View>(Rect(5, 0, 310, 40));
  bgView_->setOutletName("bgView");
  contentView().addSubview(bgView_);
  nameLabel_ = paletteLabel(contentView(), "nameLabel", Rect(15, 10, 100, 20), palette::kRecordSecondary);
  // The name ends at 115, leaving 5 points before the value, which runs to 310.
  valueLabel_ = paletteLabel(contentView(), "valueLabel", Rect(120, 10, 190, 20), palette::kRecordMain);
}

}  // namespace lumo
