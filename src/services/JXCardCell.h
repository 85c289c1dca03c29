#pragma once
// One bank card as a row of the saved credit cards: the bank's picture, the holder and the
// number with its middle hidden, on a label background; a chosen row turns blue with a white
// title and a lit arrow.
#include <memory>

#include "foundation/records/ModelBankCard.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

class JXCardCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "JXCardCell";
  JXCardCell();

  void setcardInfo(const ModelBankCard& card);
  void setICon(const ModelBankCard& card);
  void setSelected(bool selected, bool animated = false) override;
  void setHighlighted(bool highlighted, bool animated = false) override;

  platform::View* bgView() const { return bgView_.get(); }
  platform::Label* titleLabel() const { return titleLabel_.get(); }
  platform::ImageView* checkImageView() const { return checkImageView_.get(); }
  platform::ImageView* imageBg() const { return imageBg_.get(); }
  platform::ImageView* iconView() const { return iconView_.get(); }

 private:
  void awakeFromNib();
  void restyle(bool on);

  std::shared_ptr<platform::View> bgView_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::ImageView> checkImageView_, imageBg_, iconView_;
};

}  // namespace lumo
