#pragma once
// "即收款": a collection form that checks the amount and the payer's number and goes no further
// (no operation is defined for it). Its amount is a plain text field, checked when the form goes
// on: "¥12.50" is taken, "12.345" refused with "请输入正确的金额!".
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class ReceiptViewController : public LumoViewController {
 public:
  ReceiptViewController();
  void loadView() override;
  void viewDidLoad() override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override {
    return o == platform::InterfaceOrientation::Portrait;
  }

  void nextBtnClick() { nextStep(); }
  // The checks; the amount without a leading "¥" when they pass, nothing otherwise.
  void nextStep() override;
  const std::optional<std::string>& checkedAmount() const { return checkedAmount_; }

 private:
  std::shared_ptr<platform::TextField> phoneTxt_, moneyTxt_, memoTxt_;
  std::shared_ptr<platform::Button> submitBtn_;
  std::shared_ptr<platform::View> bgview_;
  std::optional<std::string> checkedAmount_;
};

}  // namespace lumo
