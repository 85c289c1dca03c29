#pragma once
// "提现账户设定", changing: the settlement card form filled from the card shown on the details
// screen; saved, the details screen below shows the card as the server now holds it.
#include "withdrawal/BankCardFormViewController.h"

namespace lumo {

class BankCardUpdateViewController : public BankCardFormViewController {
 public:
  BankCardUpdateViewController();
  void setBankCardInfo(platform::Value record) { bankCardInfo_ = std::move(record); }
  const platform::Value& bankCardInfo() const { return bankCardInfo_; }
  void viewDidLoad() override;

 protected:
  std::string cardIdx() const override { return bankCardInfo_.getString("cardIdx"); }
  void bound() override;

 private:
  platform::Value bankCardInfo_;
};

}  // namespace lumo
