#pragma once
// A bank card row of the card lists: bank picture, holder name and the number with its middle
// hidden.
#include <memory>

#include "foundation/records/ModelBankCard.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

class CreditCardCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "CreditCardCell";
  CreditCardCell();
  // A cell of `table` for `card`: a reused one when the table has one, else a new one.
  static std::shared_ptr<CreditCardCell> forCard(platform::TableView& table, const ModelBankCard& card);
  void setcardInfo(const ModelBankCard& card);

  platform::ImageView* iconView() const { return iconView_.get(); }
  platform::Label* nameLbl() const { return nameLbl_.get(); }
  platform::Label* cardNoLbl() const { return cardNoLbl_.get(); }
  platform::Label* bankNameLbl() const { return bankNameLbl_.get(); }

 private:
  std::shared_ptr<platform::ImageView> iconView_;
  std::shared_ptr<platform::Label> nameLbl_, cardNoLbl_, bankNameLbl_;
};

}  // namespace lumo
