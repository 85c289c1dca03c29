#pragma once
// A packet the user sent, in full: its state and opening time besides what every detail shows.
#include "mall/gift/GiftDetailBase.h"

namespace lumo {

class SentGiftDetailVC : public GiftDetailBase {
 public:
  SentGiftDetailVC();
  void loadView() override;
  void viewDidLoad() override;
  // The greeting's frame picture, the six rules and the view's background pattern.
  void initBackImage();
  // The record's fields, then the greeting.
  void initData();
  platform::Label* labelState() const { return labelState_.get(); }
  platform::Label* labelOpenTime() const { return labelOpenTime_.get(); }
  platform::Label* labelSendDate() const { return labelSendDate_.get(); }
  platform::Label* labelSendTime() const { return labelSendTime_.get(); }
  // The greeting label under its layout name on this screen.
  platform::Label* labelgiftWords() const { return labelGiftWords_.get(); }
  // The layout's captions, which the screen does not write.
  platform::Label* labelName() const { return labelName_.get(); }
  platform::Label* giftWords() const { return giftWords_.get(); }
  // The rules lineStraigjt1 to lineStraigjt6 (n from 1 to 6; null otherwise).
  platform::ImageView* lineStraigjt(int n) const {
    return n >= 1 && n <= 6 ? lineStraigjt_[n - 1].get() : nullptr;
  }
  platform::ImageView* lineStraigjt1() const { return lineStraigjt_[0].get(); }
  platform::ImageView* lineStraigjt2() const { return lineStraigjt_[1].get(); }
  platform::ImageView* lineStraigjt3() const { return lineStraigjt_[2].get(); }
  platform::ImageView* lineStraigjt4() const { return lineStraigjt_[3].get(); }
  platform::ImageView* lineStraigjt5() const { return lineStraigjt_[4].get(); }
  platform::ImageView* lineStraigjt6() const { return lineStraigjt_[5].get(); }

 private:
  std::shared_ptr<platform::Label> labelSendDate_, labelSendTime_, labelState_, labelOpenTime_, labelName_,
      giftWords_;
  std::shared_ptr<platform::ImageView> lineStraigjt_[6];
};

}  // namespace lumo
