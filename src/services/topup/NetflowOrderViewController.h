#pragma once
// The order form of one mobile-data package: the number, a confirmation, then the order goes to
// the payment flow (the package id travels with the payment).
#include <memory>
#include <string>

#include "platform/ui/ScrollView.h"
#include "services/topup/TopUpForm.h"

namespace lumo {

class NetflowOrderViewController : public TopUpForm, public platform::TextFieldDelegate {
 public:
  static constexpr const char* kMerchantId = "0003000015";

  NetflowOrderViewController();
  void setProduct(platform::Value product) { product_ = std::move(product); }
  const platform::Value& product() const { return product_; }

  void loadView() override;
  void viewDidLoad() override;
  void nextAction();
  void alertView_didDismissWithButtonIndex(platform::AlertView& alert, int index) override;
  void resignKeyboard();
  bool textFieldShouldReturn(platform::TextField& field) override;

  platform::TextField* phone() const { return phone_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::ScrollView* scrollView() const { return scrollView_.get(); }

 private:
  platform::Value product_ = platform::Value::dict();
  std::shared_ptr<platform::TextField> phone_;
  std::shared_ptr<platform::Button> nextBtn_;
  std::shared_ptr<platform::ScrollView> scrollView_;
};

}  // namespace lumo
