#pragma once
// "当面付款": paying a person face to face by card. The payee's number twice (looked up to show
// the payee's name), the amount (at most 50000 yuan), a reason and a purpose picked from the
// package lists "PayReason" and "PayType" (the purpose's key is the order's product id; editions
// named in the edition rule of OEM pay without one), a confirmation, then the order.
#include <memory>
#include <string>

#include "payment/OrderFormViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace lumo {

class PaymentViewController : public PayeeFormViewController {
 public:
  static constexpr const char* kChoosePurpose = "请选择付款用途！";

  PaymentViewController();

  void loadView() override;
  void viewDidLoad() override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override {
    return o == platform::InterfaceOrientation::Portrait;
  }

  void pickReasonClick();
  void pickMethodClick();
  // Both number fields get the user's own number, and the lookup runs.
  void pickSelf();

  std::string customPickerViewTitle(CustomPickerView&) override;
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override;
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                    const std::vector<platform::Value>& values) override;

  // Whether this edition pays without a purpose (its "englishName" is one of three edition codes).
  static bool editionHidesPurpose();

  const std::string& payReason() const { return payReason_; }
  const std::string& payMethods() const { return payMethods_; }

 protected:
  std::optional<std::string> extraCheck() const override;
  void fillOrder(ModelRQOrder& order) override;

 private:
  std::shared_ptr<platform::TextField> reasonTxt_, methodTxt_;
  std::shared_ptr<platform::Button> payTypeBtn_, reasonBtn_, selfBtn_;
  std::shared_ptr<platform::ImageView> payTypeImage_;
  std::shared_ptr<platform::ScrollView> createPaySv_;
  std::string payReason_, payMethods_;
  int pickType_ = 1;
};

}  // namespace lumo
