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
  const std::string grouped = withdrawal::groupedByFour(r.getString("accountNo"));
  cardNoTextField_->setText(grouped);
  cardNoConfirmTextField_->setText(grouped);
}

void BankCardUpdateViewController::bound() {
  // The details screen that opened the form takes its place again and reads the card afresh.
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
