#pragma once
// "手机号付款": paying a person, identified by a mobile number, from the account balance. The
// payee's number twice (looked up, after the trade switch allows it), the amount (at most 100000
// yuan), a confirmation, then the order with the account-balance pay type.
#include "payment/OrderFormViewController.h"

namespace lumo {

class AccountPaymentViewController : public PayeeFormViewController {
 public:
  AccountPaymentViewController();
  void loadView() override;
  void viewDidLoad() override;

 protected:
  bool lookupAsksTradeSwitch() const override { return true; }
  void fillOrder(ModelRQOrder& order) override;
};

}  // namespace lumo
