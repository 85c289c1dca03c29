/*
 * Lays out a bank card row and fills it from a card record. Lists go through forCard, which takes
 * a reused or new cell and then runs setcardInfo on it in both cases.
 */
#include "withdrawal/CreditCardCell.h"

#include "foundation/services/Utils.h"
#include "payment/PayDeviceViewController.h"
#include "platform/ui/Image.h"

namespace lumo {

using namespace lumo::platform;

CreditCardCell::CreditCardCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  iconView_ = std::make_shared<ImageView>(Rect(10, 10, 50, 50));
  iconView_->setOutletName("iconView");
  nameLbl_ = std::make_shared<Label>(Rect(70, 8, 230, 24));
  nameLbl_->setOutletName("nameLbl");
  cardNoLbl_ = std::make_shared<Label>(Rect(70, 36, 230, 24));
  cardNoLbl_->setOutletName("cardNoLbl");
  bankNameLbl_ = std::make_shared<Label>(Rect(200, 8, 110, 24));
  bankNameLbl_->setOutletName("bankNameLbl");
  // The list's type is spelled out because the pointers are of different types and must convert to
  // View.
  for (auto v : std::initializer_list<std::shared_ptr<View>>{iconView_, nameLbl_, cardNoLbl_, bankNameLbl_})
    contentView().addSubview(v);
}

std::shared_ptr<CreditCardCell> CreditCardCell::forCard(TableView& table, const ModelBankCard& card) {
  auto reused =
      std::dynamic_pointer_cast<CreditCardCell>(table.dequeueReusableCellWithIdentifier(kIdentifier));
  auto cell = reused ? reused : std::make_shared<CreditCardCell>();
  cell->setcardInfo(card);
  return cell;
}

// Absent values are written as empty text instead of being skipped, so a reused row does not keep
// the holder or number of its former card.
void CreditCardCell::setcardInfo(const ModelBankCard& card) {
  nameLbl_->setText(card.cardUserName.value_or(""));
  cardNoLbl_->setText(Utils::newCardString(card.cardCardNo.value_or("")));
  iconView_->setImage(Image::named(UserSwipeCardController::bankPictureName(card.bankId.value_or(""))));
}

}  // namespace lumo
