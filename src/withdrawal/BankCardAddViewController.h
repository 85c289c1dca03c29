#pragma once
// "提现账户设定", adding: the settlement card form for a new card; once bound, its details.
#include "withdrawal/BankCardFormViewController.h"

namespace lumo {

class BankCardAddViewController : public BankCardFormViewController {
 public:
  BankCardAddViewController();

 protected:
  std::string cardIdx() const override { return "00"; }
  void bound() override;
};

}  // namespace lumo
