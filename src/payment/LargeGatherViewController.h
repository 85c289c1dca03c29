#pragma once
// "大额收款": collecting a large amount by card into the user's own account. The amount (at most
// 100000 yuan) and a reason picked from "PayReason", then the order at once.
#include "payment/OrderFormViewController.h"

namespace lumo {

class LargeGatherViewController : public OrderFormViewController, public platform::TextFieldDelegate {
 public:
  static constexpr const char* kNoReason = "请输入收款理由！";

  LargeGatherViewController();
  void loadView() override;
  void viewDidLoad() override;

  void nextBtnClick();
  // The reason field only opens the picker.
  bool textFieldShouldBeginEditing(platform::TextField& field) override;

  std::string customPickerViewTitle(CustomPickerView&) override { return "收款理由"; }
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override {
    return payReason_;
  }
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                    const std::vector<platform::Value>& values) override;

  const std::string& payReason() const { return payReason_; }

 private:
  std::shared_ptr<platform::Label> accountLabel_;
  std::shared_ptr<MoneyTextField> moneyTextField_;
  std::shared_ptr<platform::TextField> reasonTextField_;
  std::shared_ptr<platform::Button> nextBtn_;
  std::string payReason_ = "货款";
};

}  // namespace lumo
