#pragma once
// "Q币充值": buys QQ coins (one yuan each) for a QQ number typed twice.
#include <memory>

#include "services/topup/TopUpForm.h"
#include "shell/lists/NumberTextField.h"

namespace lumo {

class QQCoinViewController : public TopUpForm {
 public:
  static constexpr const char* kMerchantId = "0003000001";

  QQCoinViewController();

  void loadView() override;
  void viewDidLoad() override;
  void doAction();

  NumberTextField* QQTextField() const { return qq_.get(); }
  NumberTextField* QQ2TextField() const { return qq2_.get(); }
  NumberTextField* qBNumTextField() const { return coins_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }

 private:
  std::shared_ptr<NumberTextField> qq_, qq2_, coins_;
  std::shared_ptr<platform::Button> nextBtn_;
};

}  // namespace lumo
