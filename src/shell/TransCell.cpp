/*
 * Lays out a fixed 320 by 60 row. The background goes in before the labels so that it lies behind
 * them.
 */
#include "shell/TransCell.h"

#include "shell/Palette.h"

namespace lumo {

using namespace lumo::platform;

TransCell::TransCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(Rect(0, 0, 320, 60));
  bgview_ = std::make_shared<View>(Rect(5, 2, 310, 56));
  bgview_->setOutletName("bgview");
  contentView().addSubview(bgview_);
  descLabel_ = paletteLabel(contentView(), "descLabel", Rect(15, 6, 200, 22), palette::kRecordMain);
  dateLabel_ = paletteLabel(contentView(), "dateLabel", Rect(15, 32, 200, 20), palette::kRecordSecondary);
  // Starts at 215, where the two left labels end (15 + 200), and stops at 310, inside the
  // background's edge at 315.
  resultLabel_ = paletteLabel(contentView(), "resultLabel", Rect(215, 18, 95, 22), palette::kRecordSecondary);
}

}  // namespace lumo
