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
  platform::ImageView* giftLogobig() const { return giftLogobig_.get(); }
  // The greeting's frame picture under its layout name on this screen.
  platform::ImageView* giftWords() const { return giftWordsView_.get(); }
  // The layout's captions, which the screen does not write.
  platform::Label* labelFrom() const { return labelFrom_.get(); }
  platform::Label* moneyArriveDate2() const { return moneyArriveDate2_.get(); }
  platform::Label* labeldate0() const { return labeldate0_.get(); }
  platform::Label* labeldatesend0() const { return labeldatesend0_.get(); }

 private:
  std::shared_ptr<platform::Label> labelDate_, labelDateSend_, moneyArriveDate_, labelFrom_,
      moneyArriveDate2_, labeldate0_, labeldatesend0_;
  std::shared_ptr<platform::ImageView> giftLogobig_;
};

}  // namespace lumo
