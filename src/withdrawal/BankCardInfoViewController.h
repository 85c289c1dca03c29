#pragma once
// "提现账户设定", details: the user's settlement card as the server holds it (read on every
// appearance), its number in full and grouped; the edit picture opens the change form with the card
// shown (empty before the card has been read), the back picture returns to the first screen of the
// stack.
#include <memory>

#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class BankCardInfoViewController : public LumoViewController {
 public:
  BankCardInfoViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;

  void queryBankCardInfo();
  void initCardInfo(const platform::Value& record);
  void editBankCard();
  void goBack();

  const platform::Value& bankCardInfo() const { return bankCardInfo_; }
  platform::TextField* phoneTextField() const { return phoneTextField_.get(); }
  platform::TextField* cardNameTextField() const { return cardNameTextField_.get(); }
  platform::TextField* proviceTextField() const { return proviceTextField_.get(); }
  platform::TextField* cityTextField() const { return cityTextField_.get(); }
  platform::TextField* bankTextField() const { return bankTextField_.get(); }
  platform::TextField* bankBranchTextField() const { return bankBranchTextField_.get(); }
  platform::TextField* cardNoTextField() const { return cardNoTextField_.get(); }

 private:
  platform::Value bankCardInfo_;
  std::shared_ptr<platform::TextField> phoneTextField_, cardNameTextField_, proviceTextField_, cityTextField_,
      bankTextField_, bankBranchTextField_, cardNoTextField_;
};

}  // namespace lumo
