/*
 * Shows one card as a row made of five views in the cell's content view. Construction, selection
 * and highlighting all set the look through restyle, so the latest of these calls decides colours
 * and arrow. setcardInfo fills only the title and the bank picture and leaves that look alone.
 */
#include "services/JXCardCell.h"

#include "foundation/services/Utils.h"
#include "payment/PayDeviceViewController.h"
#include "platform/ui/Image.h"

namespace lumo {

using namespace lumo::platform;

JXCardCell::JXCardCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  bgView_ = std::make_shared<View>(Rect(0, 0, 320, 50));
  bgView_->setOutletName("bgView");
  bgView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  imageBg_ = std::make_shared<ImageView>(Rect(5, 3, 310, 44));
  imageBg_->setOutletName("imageBg");
  iconView_ = std::make_shared<ImageView>(Rect(12, 10, 30, 30));
  iconView_->setOutletName("iconView");
  titleLabel_ = std::make_shared<Label>(Rect(50, 10, 230, 30));
  titleLabel_->setOutletName("titleLabel");
  checkImageView_ = std::make_shared<ImageView>(Rect(288, 17, 10, 16));
  checkImageView_->setOutletName("checkImageView");
  // The order matters: later views lie above earlier ones, so the two backgrounds go in before
  // icon, title and arrow.
  for (auto v : std::initializer_list<std::shared_ptr<View>>{bgView_, imageBg_, iconView_, titleLabel_,
                                                             checkImageView_})
    contentView().addSubview(v);
  // The views are made in code, so this hook is called by hand, once imageBg_ exists.
  awakeFromNib();
  restyle(false);
}

void JXCardCell::awakeFromNib() {
  imageBg_->setImage(Image::named("v2_label_bg.png")->stretchable(5, 5));
}

void JXCardCell::setcardInfo(const ModelBankCard& card) {
  // A missing name leaves a title that starts with the space.
  titleLabel_->setText(card.cardUserName.value_or("") + " " +
                       Utils::newCardString(card.cardCardNo.value_or("")));
  setICon(card);
}

void JXCardCell::setICon(const ModelBankCard& card) {
  iconView_->setImage(Image::named(UserSwipeCardController::bankPictureName(card.bankId.value_or(""))));
}

void JXCardCell::setSelected(bool selected, bool animated) {
  TableViewCell::setSelected(selected, animated);
  restyle(selected);
}

void JXCardCell::setHighlighted(bool highlighted, bool animated) {
  TableViewCell::setHighlighted(highlighted, animated);
  restyle(highlighted);
}

void JXCardCell::restyle(bool on) {
  // The hex literals must parse, because the result is dereferenced at once.
  bgView_->setBackgroundColor(on ? *Color::fromHex("2147d4") : Color::clear());
  titleLabel_->setTextColor(on ? Color::white() : *Color::fromHex("6f7278"));
  checkImageView_->setImage(Image::named(on ? "v2_right_arrow_selected.png" : "v2_right_arrow_narmal.png"));
}

}  // namespace lumo
