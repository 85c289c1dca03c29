#include "withdrawal/BankCardUpdateViewController.h"

#include "platform/ui/NavigationController.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;

BankCardUpdateViewController::BankCardUpdateViewController()
    : BankCardFormViewController("BankCardUpdateViewController") {}

void BankCardUpdateViewController::viewDidLoad() {
  BankCardFormViewController::viewDidLoad();
  const Value& r = bankCardInfo_;
  provinceId_ = r.getString("bankProvinceId");
  cityId_ = r.getString("bankCityId");
  bankId_ = r.getString("bankId");
  branchId_ = r.getString("branchBankId");
  cardNameTextField_->setText(r.getString("name"));
  provinceTextField_->setText(r.getString("bankProvince"));
  cityTextField_->setText(r.getString("bankCity"));
  bankTextField_->setText(r.getString("bankName"));
  bankBranchTextField_->setText(r.getString("branchBankName"));
  const std::string grouped = withdrawal::handleCardNo(r.getString("accountNo"));
  cardNoTextField_->setText(grouped);
  cardNoConfirmTextField_->setText(grouped);
}

void BankCardUpdateViewController::bound() {
  // The form waits for the server's answer and then goes back to the details screen that opened it
  // (which reads the card afresh when it shows again), where a new details screen pushed at once,
  // the reply unread, would let a refused change look done: a refusal shows its "respDesc" and
  // keeps the form (the forms' reply rule), so the user knows the card was not changed.
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
