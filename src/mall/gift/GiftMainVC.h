#pragma once
// The gift packets' menu: send a packet, the packets sent, the packets received.
#include <memory>

#include "shell/LumoViewController.h"

namespace lumo {

class GiftSendingVC;
class GiftSearchVC;
class GiftListVC;

class GiftMainVC : public LumoViewController {
 public:
  GiftMainVC();
  void loadView() override;
  void viewDidLoad() override;
  // By the pressed row's tag: 0 sending, 1 the sent packets, 2 the received ones.
  void gotoNext(platform::Control& sender);
  void requestFinished(const PyRequestRef&) override {}

  GiftSendingVC* giftSendingVC() const { return giftSendingVC_.get(); }
  GiftSearchVC* giftSearchVC() const { return giftSearchVC_.get(); }
  // Declared for a list opened from the menu; the menu itself never sets it.
  GiftListVC* giftListVC() const { return giftListVC_.get(); }
  void setGiftListVC(std::shared_ptr<GiftListVC> list) { giftListVC_ = std::move(list); }

 private:
  void initButtons(platform::View& root);

  std::shared_ptr<GiftSendingVC> giftSendingVC_;
  std::shared_ptr<GiftSearchVC> giftSearchVC_;
  std::shared_ptr<GiftListVC> giftListVC_;
};

}  // namespace lumo
