#pragma once
// "增加银行卡": binds a withdrawal card: bank, province, city and branch from the pickers, the
// number typed twice (or read by the reader), a "友情提示" confirmation, then "BankCardBind".
#include <memory>
#include <optional>

#include "payment/LongNumberField.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyboardAvoidingScrollView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "withdrawal/BankBranchSelectViewController.h"
#include "withdrawal/BankSelectViewController.h"
#include "withdrawal/CardNumberRead.h"
#include "withdrawal/WDCityViewController.h"

namespace lumo {

class WithdrawCardAddViewController : public LumoViewController,
                                      public BankSelectDelegate,
                                      public WDCitySelectDelegate,
                                      public BankBranchSelectDelegate {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  // Tags of the picker buttons.
  static constexpr int kProvinceTag = 1;
  static constexpr int kCityTag = 2;
  static constexpr int kBankTag = 3;
  static constexpr int kBranchTag = 4;

  WithdrawCardAddViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;

  void selectBtnClick(platform::Button& sender);
  void swipGetCardNo();
  void nextBtnClick();
  void gotoBackEx();
  void alertView_didDismissWithButtonIndex(platform::AlertView&, int index) override;

  void setTheBank(const platform::Value& row) override;
  void itemDidSelected(const platform::Value& row, int type) override;
  void setTheBankBranch(const platform::Value& row) override;

  bool reading() const { return read_.pending(); }
  LongNumberField* cardNo() const { return cardNo_.get(); }
  LongNumberField* cardNoConfirm() const { return cardNoConfirm_.get(); }
  platform::TextField* bankTxt() const { return bankTxt_.get(); }
  platform::TextField* bankCityTxt() const { return bankCityTxt_.get(); }
  platform::TextField* bankProvinceTxt() const { return bankProvinceTxt_.get(); }
  platform::TextField* bankNameTxt() const { return bankNameTxt_.get(); }
  platform::TextField* cardName() const { return cardName_.get(); }
  platform::Label* userNameLabel() const { return userNameLabel_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::KeyboardAvoidingScrollView* scrollview() const { return scrollview_.get(); }
  // The picked records as the pickers returned them (none before a pick).
  const std::optional<platform::Value>& bank() const { return bank_; }
  const std::optional<platform::Value>& province() const { return province_; }
  const std::optional<platform::Value>& city() const { return city_; }
  const std::optional<platform::Value>& subbank() const { return subbank_; }
  // The provinces with their cities, from the package's region list.
  const platform::Value& cityInfo() const { return cityInfo_; }

 private:
  void handleBankCardBind(const platform::Value& reply);

  platform::Value cityInfo_;
  std::optional<platform::Value> bank_, province_, city_, subbank_;
  CardNumberRead read_;
  std::shared_ptr<platform::TextField> bankTxt_, bankProvinceTxt_, bankCityTxt_, bankNameTxt_, cardName_;
  std::shared_ptr<LongNumberField> cardNo_, cardNoConfirm_;
  std::shared_ptr<platform::Label> userNameLabel_;
  std::shared_ptr<platform::Button> nextBtn_, readerBtn_;
  std::shared_ptr<platform::KeyboardAvoidingScrollView> scrollview_;
};

}  // namespace lumo
