/*
 * Specialises the shared payee form for paying a mobile number from the account balance. The base
 * class supplies the fields and the button action, while this class sets the title, limit and
 * delegates, and fillOrder writes the order's contents.
 */
#include "payment/AccountPaymentViewController.h"

#include "payment/PaymentTexts.h"

namespace lumo {

using namespace lumo::platform;

AccountPaymentViewController::AccountPaymentViewController()
    : PayeeFormViewController("AccountPaymentViewController") {}

void AccountPaymentViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  buildPayeeFields(*root, 20);
  // The layout gives the number fields their delegate and the first field its tag.
  recvPhoneTxt_->setDelegate(this);
  recvPhoneTxt2_->setDelegate(this);
  setView(root);
}

void AccountPaymentViewController::viewDidLoad() {
  PayeeFormViewController::viewDidLoad();
  // Uses controls that exist only after loadView has called buildPayeeFields.
  setUpForm("手机号付款", std::string("mobile_pay"), *nextBtn_);
  moneyTxt_->setMaxNumber(std::string("100000"));
  std::weak_ptr<ViewController> weak = weak_from_this();
  nextBtn_->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<AccountPaymentViewController&>(*self).nextBtnClick();
      },
      this);
}

void AccountPaymentViewController::fillOrder(ModelRQOrder& order) {
  order.merchantId = kMerchantPersonPayment;
  order.merchantName = "手机号付款";
  order.productId = "0000000000";
  order.orderAmount = moneyTxt_->money();
  // The payee's number travels in the order itself, as both description and remark.
  order.orderDesc = recvPhoneTxt_->text();
  order.orderRemark = recvPhoneTxt_->text();
  order.needHandsign = false;
  // Only the balance is listed as a pay type, unlike the wallet top-up order, which lists the card
  // as well.
  order.payTypeDics = Value::dict({{kPayTypeAccount, kPayTypeAccountLabel}});
}

}  // namespace lumo
