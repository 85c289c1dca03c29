/*
 * Builds a cell's view tree at construction, swaps accessory and background views in and out of
 * it, and turns a finished touch into a row selection by the table.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/TableView.h"

namespace lumo::platform {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseId_(std::move(reuseIdentifier)) {
  content_ = std::make_shared<View>(Rect(0, 0, 320, 44));
  content_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  imageView_ = std::make_shared<ImageView>();
  textLabel_ = std::make_shared<Label>(Rect(10, 0, 300, 43));
  textLabel_->setFont(Font::boldSystem(style == TableViewCellStyle::Default ? 20 : 17));
  content_->addSubview(imageView_);
  content_->addSubview(textLabel_);
  if (style != TableViewCellStyle::Default) {
    detailLabel_ = std::make_shared<Label>(Rect(10, 22, 300, 20));
    detailLabel_->setFont(Font::system(14));
    content_->addSubview(detailLabel_);
  }
  View::addSubview(content_);
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
  // The old view has to leave the tree before the member is overwritten, because the cell has no
  // pointer to it afterwards. Null just clears.
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) addSubview(accessoryView_);
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  // Index 0 places it ahead of content_ among the subviews, so the content stays in front.
  if (backgroundView_) insertSubview(backgroundView_, 0);
}

void TableViewCell::touchesEnded() {
  if (!table_) return;
  // The path is looked up at tap time, since the cell stores none; without one the tap does
  // nothing.
  if (auto ip = table_->indexPathForCell(this)) table_->userSelectRow(*ip);
}

}  // namespace lumo::platform
