#pragma once
// "选择银行": the banks the server lists ("GetBankHeadQuarter"), each with its picture.
#include "withdrawal/RowPickerViewController.h"

namespace lumo {

class BankSelectDelegate {
 public:
  virtual ~BankSelectDelegate() = default;
  virtual void setTheBank(const platform::Value& row) = 0;
};

class BankSelectViewController : public RowPickerViewController {
 public:
  BankSelectViewController();
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  void apiCheck();

 protected:
  void handBack(platform::ViewController& form, const platform::Value& row) override;
  void decorate(platform::TableViewCell& cell, const platform::Value& row) override;
};

}  // namespace lumo
