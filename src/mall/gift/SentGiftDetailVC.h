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

 private:
  std::shared_ptr<platform::Label> labelSendDate_, labelSendTime_, labelState_, labelOpenTime_;
  std::shared_ptr<platform::ImageView> lineStraigjt_[6];
};

}  // namespace lumo
