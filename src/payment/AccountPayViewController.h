#pragma once
// What an account-balance payment needs: the account password and an SMS code sent to the
// logged-in number. It sends nothing itself: confirmed, it hands both texts to the order screen's
// completion and closes.
#include <functional>
#include <memory>
#include <string>

#include "account/SMSButton.h"
#include "account/VKButtonSMS.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class AccountPayViewController : public LumoViewController {
 public:
  using PayInfo = std::function<void(const std::string& password, const std::string& smsCode)>;

  AccountPayViewController();
  ~AccountPayViewController() override;

  void getPayInfo(PayInfo payInfo) { payInfo_ = std::move(payInfo); }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;
  void nextBtnAction();

  platform::Label* orderIdLabel() const { return orderIdLabel_.get(); }
  platform::Label* amountLabel() const { return amountLabel_.get(); }
  platform::Label* blanceAmountLabel() const { return blanceAmountLabel_.get(); }
  platform::TextField* psdInputTextField() const { return psdInputTextField_.get(); }
  platform::TextField* smsCodeTextField() const { return smsCodeTextField_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  const PayInfo& payInfo() const { return payInfo_; }

 private:
  PayInfo payInfo_;
  std::shared_ptr<platform::Label> orderIdLabel_, amountLabel_, blanceAmountLabel_;
  std::shared_ptr<platform::TextField> psdInputTextField_, smsCodeTextField_;
  std::shared_ptr<VKButtonSMS> smsHolder_;
  std::shared_ptr<platform::Button> nextBtn_;
};

}  // namespace lumo
