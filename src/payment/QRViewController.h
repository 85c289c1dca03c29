#pragma once
// "支付宝二维码": the QR code of a wallet order for the buyer to scan with the wallet. The picture
// is fetched in the background (http and https addresses only, with the loader's time-out); the
// refresh button asks for the order's state, whose alert opens the state screen; the order list
// button opens the user's wallet orders. Back leaves the whole wallet flow.
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

class QRViewController : public LumoViewController {
 public:
  static constexpr const char* kTitle = "支付宝二维码";
  static constexpr int kStateAlertTag = 100;
  static constexpr const char* kShowState = "查看交易状态";

  QRViewController();
  void loadView() override;
  void viewDidLoad() override;

  // The parsed "TorvaAlipay2" reply; set before the screen is shown (only "pic_url" is read).
  void setResponseData(const platform::Value& reply) { responseData_ = reply; }
  const platform::Value& responseData() const { return responseData_; }
  // The last reply this screen received.
  const platform::Value& respData() const { return respData_; }

  void checkOrderState();
  void orderList();
  void refreshBtnClick();
  void requestFinished(const PyRequestRef& request) override;
  void alertView_clickedButtonAtIndex(platform::AlertView& alert, int index) override;

  platform::ImageView* imageView() const { return imageView_.get(); }
  platform::Label* money() const { return money_.get(); }

 private:
  platform::Value responseData_ = platform::Value::dict();
  platform::Value respData_ = platform::Value::dict();
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::Label> money_;
  std::shared_ptr<platform::Button> listBtn_;
};

}  // namespace lumo
