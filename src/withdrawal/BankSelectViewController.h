#pragma once
// "选择银行": the banks the server lists ("GetBankHeadQuarter"), each with its picture; the list
// is whatever the reply holds, with no message of its own for a refusal.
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
  void handleGetBankHeadQuarter(const platform::Value& reply);

 protected:
  void handBack(platform::ViewController& form, const platform::Value& row) override;
  void decorate(platform::TableViewCell& cell, const platform::Value& row) override;
};

}  // namespace lumo
