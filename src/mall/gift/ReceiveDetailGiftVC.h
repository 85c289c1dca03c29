#pragma once
// A packet the user received, in full: its sending, opening and crediting dates besides what every
// detail shows.
#include "mall/gift/GiftDetailBase.h"

namespace lumo {

class ReceiveDetailGiftVC : public GiftDetailBase {
 public:
  ReceiveDetailGiftVC();
  void loadView() override;
  void viewDidLoad() override;
  // The large packet picture and the greeting's frame picture.
  void initBackImage();
  // The record's fields, then the greeting.
  void initData();
  platform::Label* labelDate() const { return labelDate_.get(); }
  platform::Label* labelDateSend() const { return labelDateSend_.get(); }
  platform::Label* moneyArriveDate() const { return moneyArriveDate_.get(); }

 private:
  std::shared_ptr<platform::Label> labelDate_, labelDateSend_, moneyArriveDate_;
  std::shared_ptr<platform::ImageView> giftLogobig_;
};

}  // namespace lumo
