#pragma once
// "添加转账账户信息": a payee card typed twice (or read with the card reader), its holder and its
// bank, province, city and branch from the cash-out road's pickers. After a "友情提醒"
// confirmation it opens the transfer with a card made on the spot; the server learns of the payee
// only with the transfer order.
#include <memory>
#include <string>
#include <vector>

#include "payment/LongNumberField.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyboardAvoidingScrollView.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "withdrawal/BankBranchSelectViewController.h"
#include "withdrawal/BankSelectViewController.h"
#include "withdrawal/CardNumberRead.h"
#include "withdrawal/CitySelectViewController.h"
#include "withdrawal/ProvinceSelectViewController.h"

namespace lumo {

class TransferCardAddViewController : public LumoViewController,
                                      public platform::MenuItemReceiver,
                                      public BankSelectDelegate,
                                      public ProvinceSelectDelegate,
                                      public CitySelectDelegate,
                                      public BankBranchSelectDelegate,
                                      public platform::TextFieldDelegate {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  TransferCardAddViewController();

  void setMenuItem(const platform::Value& item) override;
  void setViewType(int type) { viewType_ = type; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

  void selectBtnClick();
  void selectProvinceClick();
  void selectCityClick();
  void selectBranchClick();
  void swipGetCardNo();
  void addbtnClick() { showInfo(); }
  void showInfo() override;
  void alertView_didDismissWithButtonIndex(platform::AlertView&, int index) override;

  void setTheBank(const platform::Value& row) override;
  void setTheProvince(const platform::Value& row) override;
  void setTheCity(const platform::Value& row) override;
  void setTheBankBranch(const platform::Value& row) override;
  // The return key walks the form: name to card number, branch to province to city; the number
  // fields answer their own return key.
  bool textFieldShouldReturn(platform::TextField& field) override;

  int viewType() const { return viewType_; }
  platform::TextField* cardName() const { return cardName_.get(); }
  platform::TextField* bankTxt() const { return bankTxt_.get(); }
  platform::TextField* bankProvinceTxt() const { return bankProvinceTxt_.get(); }
  LongNumberField* cardNo() const { return cardNo_.get(); }
  LongNumberField* cardNo2() const { return cardNo2_.get(); }
  platform::TextField* bankCityTxt() const { return bankCityTxt_.get(); }
  platform::TextField* bankNameTxt() const { return bankNameTxt_.get(); }
  const std::string& bankId() const { return bankId_; }
  const std::string& provinceId() const { return provinceId_; }
  const std::string& cityId() const { return cityId_; }
  const std::string& branchId() const { return branchId_; }
  platform::Button* submitBtn() const { return submitBtn_.get(); }
  platform::KeyboardAvoidingScrollView* scrollview() const { return scrollview_.get(); }
  const std::vector<std::shared_ptr<platform::View>>& textFiledsBgs() const { return textFiledsBgs_; }

 private:
  int viewType_ = 0;  // no menu item: not variant 1
  std::string bankId_, provinceId_, cityId_, branchId_;
  CardNumberRead read_;
  std::shared_ptr<platform::TextField> cardName_, bankTxt_, bankProvinceTxt_, bankCityTxt_, bankNameTxt_;
  std::shared_ptr<LongNumberField> cardNo_, cardNo2_;
  std::shared_ptr<platform::Button> submitBtn_, readerBtn_;
  std::shared_ptr<platform::KeyboardAvoidingScrollView> scrollview_;
  std::vector<std::shared_ptr<platform::View>> textFiledsBgs_;
};

}  // namespace lumo
