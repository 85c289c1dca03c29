#pragma once
// The real-name identity form: holder name, identity number and e-mail, sent as "UserUpdateInfo".
// In withdrawal mode (the default) it first asks whether the account already has a holder name
// and steps aside to the withdrawal card list when it has; in identity mode (from the security
// centre) it is shown at once and leads on to the photo upload.
#include <memory>
#include <string>

#include "account/GetCashOption.h"
#include "payment/LongNumberField.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "shell/JXLabel.h"
#include "shell/LumoViewController.h"

namespace lumo {

class WithdrawUserInfoViewController : public LumoViewController,
                                       public GetCashOption,
                                       public platform::PickerViewDataSource,
                                       public platform::PickerViewDelegate,
                                       public platform::TextFieldDelegate {
 public:
  WithdrawUserInfoViewController();

  void setIsGetCash(bool isGetCash) override { isGetCash_ = isGetCash; }
  bool isGetCash() const { return isGetCash_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;

  void refresh();          // asks again: requestUserInfo
  void requestUserInfo();  // "QueryUserCash"
  void nextBtnClick();
  void checkRealName();
  void check();
  void read();
  // The selection panel: account type (0) or certificate type (1); only before any registration.
  void showUsrType();
  void showCardType();
  void cancelSelectDate();
  void confirmDate();

  // Return moves on: name, then the number field shown, then e-mail (a tenth of a second later).
  bool textFieldShouldReturn(platform::TextField& field) override;

  int numberOfComponentsInPickerView(platform::PickerView&) override { return 1; }
  // The account-type list has the one row "个人用户"; the certificate-type list a row per `cardTypes`.
  int pickerView(platform::PickerView&, int) override;
  std::optional<std::string> pickerView_titleForRow_forComponent(platform::PickerView&, int row,
                                                                 int) override;

  int type() const { return type_; }
  int cardtype() const { return cardtype_; }
  // Which list the selection panel shows: 0 the account types, 1 the certificate types.
  int currentPickerType() const { return currentPickerType_; }
  const platform::Value& cardTypes() const { return cardTypes_; }

  // The agreement text for an edition name.
  static std::string agreementText(const std::string& editionName);

  platform::ScrollView* mainScrl() const { return mainScrl_.get(); }
  platform::TextField* realNameTxt() const { return realNameTxt_.get(); }
  platform::TextField* usrCardNoField() const { return usrCardNoField_.get(); }
  platform::TextField* emailTxt() const { return emailTxt_.get(); }
  platform::View* usrView() const { return usrView_.get(); }
  platform::View* buttomView() const { return buttomView_.get(); }
  platform::Button* checkButton() const { return checkButton_.get(); }
  platform::View* dateView() const { return dateView_.get(); }
  platform::PickerView* datePicker() const { return datePicker_.get(); }
  JXLabel* accountTypeLabel() const { return accountTypeLabel_.get(); }
  JXLabel* usrCardNoTextField() const { return usrCardNoTextField_.get(); }
  LongNumberField* certPidTxt() const { return certPidTxt_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::View* buttom2View() const { return buttom2View_.get(); }

 private:
  void handleQueryUserCash(const platform::Value& reply);
  void handleUserUpdateInfo(const platform::Value& reply);
  void showList();
  void unreadableReply();
  void showDatePicker();
  // Slides the selection panel in (to y 180) or out (to y 415) over 0.5 s, fading it in or out.
  void showSelectView(platform::View& view, bool shouldShow);
  // The personal form: identity panel shown, both bottom panels 10 points below it, the content
  // ending 10 points below them.
  void layoutPersonalForm();

  bool isGetCash_ = true;
  int type_ = 0;      // account type: 0 personal, the only row of the account-type list
  int cardtype_ = 0;  // the login record's "certType" as a number; never sent
  int currentPickerType_ = 0;
  platform::Value cardTypes_;  // the certificate types offered: the identity card "01" alone
  std::shared_ptr<platform::View> dateView_;
  std::shared_ptr<platform::PickerView> datePicker_;
  std::shared_ptr<platform::ScrollView> mainScrl_;
  std::shared_ptr<JXLabel> accountTypeLabel_, usrCardNoTextField_;
  std::shared_ptr<platform::View> usrView_;
  std::shared_ptr<platform::TextField> realNameTxt_, usrCardNoField_, emailTxt_;
  std::shared_ptr<LongNumberField> certPidTxt_;
  std::shared_ptr<platform::Button> checkButton_, nextBtn_, readBtn_, statusBtn_, accountTypeBtn_,
      cardTypeBtn_;
  std::shared_ptr<platform::View> buttomView_, buttom2View_;
};

}  // namespace lumo
