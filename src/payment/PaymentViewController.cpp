/*
 * Builds the form for paying a person by card and turns its fields into an order. The payee and
 * amount fields are shared with the base form, while this class adds a reason, a purpose and a
 * button that fills in the user's own number. Reason and purpose go through one picker, and
 * pickType_ tells its callbacks which of the two is being chosen. The picked purpose key is kept
 * in payMethods_, which extraCheck() requires and fillOrder() sends as the product id.
 */
#include "payment/PaymentViewController.h"

#include "payment/PaymentTexts.h"
#include "shell/OEM.h"

namespace lumo {

using namespace lumo::platform;

PaymentViewController::PaymentViewController() : PayeeFormViewController("PaymentViewController") {}

bool PaymentViewController::editionHidesPurpose() {
  return OEM::editionHidesPayPurpose();
}

// Each picker row is a field with its button flush against it: the field starts at 20 and is 240
// wide, so the button begins at 260 and ends at 300, the right edge of the picture below.
void PaymentViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  createPaySv_ = std::make_shared<ScrollView>(Rect(0, 0, 320, 568));
  createPaySv_->setOutletName("createPaySv");
  buildPayeeFields(*createPaySv_, 20);
  selfBtn_ = std::make_shared<Button>(Rect(220, 116, 80, 24));
  selfBtn_->setOutletName("pickSelf");
  selfBtn_->setTitle(std::string("付给自己"));
  auto pickerField = [this](const std::string& outlet, const std::string& placeholder, double y) {
    auto f = std::make_shared<TextField>(Rect(20, y, 240, 40));
    f->setOutletName(outlet);
    f->setPlaceholder(placeholder);
    f->setBorderStyle(BorderStyle::RoundedRect);
    // Disabled so that the text can't be typed: it changes only together with the key, when the
    // picker reports a choice.
    f->setEnabled(false);
    createPaySv_->addSubview(f);
    return f;
  };
  reasonTxt_ = pickerField("reasonTxt", "付款理由", 196);
  reasonBtn_ = std::make_shared<Button>(Rect(260, 196, 40, 40));
  reasonBtn_->setOutletName("pickReason");
  reasonBtn_->setTitle(std::string("选择"));
  methodTxt_ = pickerField("methodTxt", "付款用途", 246);
  payTypeBtn_ = std::make_shared<Button>(Rect(260, 246, 40, 40));
  payTypeBtn_->setOutletName("payTypeBtn");
  payTypeBtn_->setTitle(std::string("选择"));
  payTypeImage_ = std::make_shared<ImageView>(Rect(20, 296, 280, 60));
  payTypeImage_->setOutletName("payTypeImage");
  for (auto& v :
       std::initializer_list<std::shared_ptr<View>>{selfBtn_, reasonBtn_, payTypeBtn_, payTypeImage_})
    createPaySv_->addSubview(v);
  root->addSubview(createPaySv_);
  setView(root);
}

void PaymentViewController::viewDidLoad() {
  PayeeFormViewController::viewDidLoad();
  setUpForm("当面付款", std::string("credit_pay"), *nextBtn_);
  setFor7();
  // Without a purpose row the user can't pick a key, so a fixed one is set here. It lets
  // extraCheck() pass and goes out as the product id. Elsewhere the key starts empty, which forces
  // a choice.
  if (editionHidesPurpose()) {
    methodTxt_->setHidden(true);
    payTypeBtn_->setHidden(true);
    payTypeImage_->setHidden(true);
    payMethods_ = "0000000000";
  } else {
    payMethods_.clear();
  }
  payReason_.clear();
  moneyTxt_->setMaxNumber(std::string("50000"));
  recvPhoneTxt_->setDelegate(this);
  recvPhoneTxt2_->setDelegate(this);
  // Both number fields report to this one delegate, and the tags tell them apart.
  recvPhoneTxt_->setTag(kFirstPhoneTag);
  recvPhoneTxt2_->setTag(kSecondPhoneTag);

  // The handlers hold the controller weakly because it owns the buttons that own them; a strong
  // pointer would form a cycle and keep the screen alive for good.
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto on = [weak](void (PaymentViewController::*action)()) {
    return [weak, action](Control&) {
      if (auto self = weak.lock()) (static_cast<PaymentViewController&>(*self).*action)();
    };
  };
  nextBtn_->addTarget(TouchUpInside, on(&PaymentViewController::nextBtnClick), this);
  reasonBtn_->addTarget(TouchUpInside, on(&PaymentViewController::pickReasonClick), this);
  payTypeBtn_->addTarget(TouchUpInside, on(&PaymentViewController::pickMethodClick), this);
  selfBtn_->addTarget(TouchUpInside, on(&PaymentViewController::pickSelf), this);
}

// pickType_ has to be set before the picker opens, since the title, list and selected key
// callbacks all read it.
void PaymentViewController::pickReasonClick() {
  pickType_ = 1;
  openPicker();
}

void PaymentViewController::pickMethodClick() {
  pickType_ = 2;
  openPicker();
}

void PaymentViewController::pickSelf() {
  const std::string self = loggedInMobile();
  recvPhoneTxt_->setText(self);
  recvPhoneTxt2_->setText(self);
  // Called by hand so that the lookup runs although nobody edited a field. Both fields are filled
  // first, so the handler finds two equal numbers.
  textFieldDidEndEditing(*recvPhoneTxt2_);
}

std::string PaymentViewController::customPickerViewTitle(CustomPickerView&) {
  return pickType_ == 1 ? "付款理由" : "付款用途";
}

// The outer array has a single entry, which is why the callback for a choice reads only the first
// key and value.
Value PaymentViewController::customPickerSourceArray(CustomPickerView&) {
  return Value::array({getDataList(pickType_ == 1 ? "PayReason" : "PayType")});
}

std::optional<std::string> PaymentViewController::customPickerViewKey(CustomPickerView&, int) {
  return pickType_ == 1 ? payReason_ : payMethods_;
}

// With pickType_ 2, a first key "12" puts its title in methodTxt_ and "12" in payMethods_, which
// fillOrder() later sends as the product id.
void PaymentViewController::customPickerView(CustomPickerView&,
                                                         const std::vector<std::string>& keys,
                                                         const std::vector<Value>& values) {
  // Hidden before the check below, so the picker closes even when there was nothing to choose; the
  // earlier choice then stays as it was.
  hidePicker();
  if (keys.empty() || keys.front().empty()) return;  // an empty list has nothing to choose
  const std::string title = values.empty() ? std::string() : pickedTitle(values.front());
  if (pickType_ == 1) {
    reasonTxt_->setText(title);
    payReason_ = keys.front();
  } else {
    methodTxt_->setText(title);
    payMethods_ = keys.front();
  }
}

// Returns the text to show, or nullopt when the form may go on. The visible title is tested
// besides the key, except in editions that hide the row, where it stays empty. A missing reason
// does not stop the order.
std::optional<std::string> PaymentViewController::extraCheck() const {
  if (payMethods_.empty()) return std::string(kChoosePurpose);
  if (!editionHidesPurpose() && methodTxt_->text().empty()) return std::string(kChoosePurpose);
  return std::nullopt;
}

void PaymentViewController::fillOrder(ModelRQOrder& order) {
  order.merchantId = kMerchantPersonPayment;
  order.merchantName = "当面付款";
  order.productId = payMethods_;
  order.orderAmount = moneyTxt_->money();
  // The payee travels in the order's description, as the number in the first field.
  order.orderDesc = recvPhoneTxt_->text();
  order.orderRemark = "备注";
  order.needHandsign = true;
  // Card is the one pay type offered for this order.
  order.payTypeDics = Value::dict({{kPayTypeCard, kPayTypeCardLabel}});
}

}  // namespace lumo
