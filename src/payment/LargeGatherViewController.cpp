/*
 * Builds a collection form with an amount and a reason, and turns it into an order for the order
 * screen. The reason is chosen in a picker, whose callback stores two things: the title shown in
 * the field and the key kept in payReason_. The button's handler checks the amount, then the
 * reason, and only then fills the order and opens the order screen.
 */
#include "payment/LargeGatherViewController.h"

#include "payment/PaymentTexts.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

LargeGatherViewController::LargeGatherViewController()
    : OrderFormViewController("LargeGatherViewController") {}

void LargeGatherViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  accountLabel_ = std::make_shared<Label>(Rect(20, 20, 280, 30));
  accountLabel_->setOutletName("accountLabel");
  moneyTextField_ = std::make_shared<MoneyTextField>(Rect(20, 60, 280, 40));
  moneyTextField_->setOutletName("moneyTextField");
  moneyTextField_->setPlaceholder("请输入收款金额");
  moneyTextField_->setBorderStyle(BorderStyle::RoundedRect);
  reasonTextField_ = std::make_shared<JXTextField>(Rect(20, 110, 280, 40));
  reasonTextField_->setOutletName("reasonTextField");
  reasonTextField_->setPlaceholder("请选择收款理由");
  reasonTextField_->setBorderStyle(BorderStyle::RoundedRect);
  nextBtn_ = std::make_shared<Button>(Rect(20, 180, 280, 44));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string(kNextStepTitle));
  for (auto& v : std::initializer_list<std::shared_ptr<View>>{accountLabel_, moneyTextField_,
                                                              reasonTextField_, nextBtn_})
    root->addSubview(v);
  setView(root);
}

void LargeGatherViewController::viewDidLoad() {
  OrderFormViewController::viewDidLoad();
  setUpForm("大额收款", std::string("receipt"), *nextBtn_);
  moneyTextField_->setMaxNumber(std::string("100000"));
  accountLabel_->setText(loggedInMobile());
  reasonTextField_->setDelegate(this);
  // Both handlers hold the screen weakly: the screen owns the view and button that keep them, so a
  // strong capture would form a cycle and it would never be freed.
  std::weak_ptr<ViewController> weak = weak_from_this();
  // A touch on the form outside its controls puts the keyboard away.
  view().addTapHandler([weak](View&) {
    if (auto self = weak.lock()) static_cast<LargeGatherViewController&>(*self).endEditing();
  });
  nextBtn_->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<LargeGatherViewController&>(*self).nextBtnClick();
      },
      this);
}

// Returning false keeps the keyboard away, so the reason's text comes from the picker. The field
// is not checked: another field given this delegate would open the picker too.
bool LargeGatherViewController::textFieldShouldBeginEditing(TextField&) {
  openPicker();
  return false;
}

// The outer array holds one list, a single column, which is why the callback reads just the first
// key and value.
Value LargeGatherViewController::customPickerSourceArray(CustomPickerView&) {
  return Value::array({getDataList("PayReason")});
}

void LargeGatherViewController::customPickerView(CustomPickerView&,
                                                             const std::vector<std::string>& keys,
                                                             const std::vector<Value>& values) {
  hidePicker();
  // Returning here leaves the earlier reason and its key in place together.
  if (keys.empty() || keys.front().empty()) return;  // an empty list has nothing to choose
  reasonTextField_->setText(values.empty() ? std::string() : pickedTitle(values.front()));
  payReason_ = keys.front();
}

void LargeGatherViewController::nextBtnClick() {
  if (moneyTextField_->money() == 0) {
    showErrorMsg("请输入正确的金额!");
    return;
  }
  if (reasonTextField_->text().empty()) {
    showErrorMsg(kNoReason);
    return;
  }
  auto order = handOffOrder();
  order->merchantId = kMerchantPersonPayment;
  order->merchantName = "大额收款";
  order->productId = "0000000003";
  // The amount is passed on unconverted; the quick card form reads orderAmount as fen, so 1050
  // shows there as 10.50元.
  order->orderAmount = moneyTextField_->money();
  order->orderDesc = accountLabel_->text();
  // The order carries the picked key, not the title on screen.
  order->orderRemark = payReason_;
  order->needHandsign = true;
  order->payTypeDics = Value::dict({{kPayTypeCard, kPayTypeCardLabel}});
  goOrderView();
}

}  // namespace lumo
