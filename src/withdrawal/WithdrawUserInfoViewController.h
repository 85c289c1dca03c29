#pragma once
// The real-name identity form: holder name, identity number and e-mail, sent as "UserUpdateInfo".
// In withdrawal mode (the default) it first asks whether the account already has a holder name
// and steps aside to the withdrawal card list when it has; in identity mode (from the security
// centre) it is shown at once and leads on to the photo upload.
#include <memory>
#include <string>

#include "account/GetCashOption.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class WithdrawUserInfoViewController : public LumoViewController, public GetCashOption {
 public:
  WithdrawUserInfoViewController();

  void setIsGetCash(bool isGetCash) override { isGetCash_ = isGetCash; }
  bool isGetCash() const { return isGetCash_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;

  void refresh();  // "QueryUserCash"
  void nextBtnClick();
  void checkRealName();
  void check();
  void read();

  // The agreement text for an edition name.
  static std::string agreementText(const std::string& editionName);

  platform::ScrollView* mainScrl() const { return mainScrl_.get(); }
  platform::TextField* realNameTxt() const { return realNameTxt_.get(); }
  platform::TextField* usrCardNoField() const { return usrCardNoField_.get(); }
  platform::TextField* emailTxt() const { return emailTxt_.get(); }
  platform::Button* checkButton() const { return checkButton_.get(); }

 private:
  void handleQueryUserCash(const platform::Value& reply);
  void handleUserUpdateInfo(const platform::Value& reply);
  void showList();
  void unreadableReply();

  bool isGetCash_ = true;
  std::shared_ptr<platform::ScrollView> mainScrl_;
  std::shared_ptr<platform::Label> accountTypeLabel_, usrCardNoTextField_;
  std::shared_ptr<platform::TextField> realNameTxt_, usrCardNoField_, certPidTxt_, emailTxt_;
  std::shared_ptr<platform::Button> checkButton_, nextBtn_, readBtn_, statusBtn_;
  std::shared_ptr<platform::View> buttomView_, buttom2View_;
};

}  // namespace lumo
