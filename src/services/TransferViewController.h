#pragma once
// The order of a transfer to a payee's bank card. viewType 1 is "转账汇款" (up to 50,000 yuan,
// fast or ordinary arrival, paid by card); any other value is "极速转账" (up to 100,000 yuan, paid
// from the balance or by card). The payee travels in the order: its card number in the
// description, name and ids in the comma-separated remark.
#include <memory>
#include <vector>

#include "foundation/records/ModelBankCard.h"
#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "shell/lists/MoneyTextField.h"

namespace lumo {

class TransferViewController : public LumoViewController,
                               public platform::MenuItemReceiver,
                               public platform::PickerViewDataSource,
                               public platform::PickerViewDelegate {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  static constexpr const char* kMerchantTransfer = "0002000003";
  static constexpr const char* kMerchantExpress = "0002000005";

  TransferViewController();

  // "viewType" of a menu item, as a number or its text; anything else is 0.
  static int viewTypeOf(const platform::Value& item);
  void setMenuItem(const platform::Value& item) override { viewType_ = viewTypeOf(item); }
  void setViewType(int type) { viewType_ = type; }
  void setTheBankCard(ModelBankCard card);

  void loadView() override;
  void viewDidLoad() override;

  void nextBtnClick();
  void selectType();
  void confirmSelect();
  void cancelSelect();
  // The layout's card button: the payee is chosen before the screen opens, so it does nothing.
  void cardBtnClick() {}

  int numberOfComponentsInPickerView(platform::PickerView&) override { return 1; }
  int pickerView(platform::PickerView&, int) override { return 2; }
  std::optional<std::string> pickerView_titleForRow_forComponent(platform::PickerView&, int row,
                                                                 int) override;

  int viewType() const { return viewType_; }
  int zhuanzhangType() const { return zhuanzhangType_; }
  const ModelBankCard& card() const { return card_; }
  platform::TextField* usernameTxt() const { return usernameTxt_.get(); }
  platform::TextField* bankTxt() const { return bankTxt_.get(); }
  platform::TextField* cardNoTxt() const { return cardNoTxt_.get(); }
  platform::TextField* cardCityTxt() const { return cardCityTxt_.get(); }
  MoneyTextField* moneyTxt() const { return moneyTxt_.get(); }
  platform::Label* moneyLbl() const { return moneyLbl_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::View* sectionView2() const { return sectionView2_.get(); }
  // The layout's captions of the payee rows.
  const std::vector<std::shared_ptr<platform::Label>>& labels() const { return labels_; }
  platform::Button* zhuanzhangTypeButton() const { return zhuanzhangTypeButton_.get(); }
  platform::View* typeView() const { return typeView_.get(); }
  platform::View* pickerVuew() const { return pickerVuew_.get(); }
  platform::PickerView* modePicker() const { return modePicker_.get(); }

 private:
  bool express() const { return viewType_ != 1; }
  void fillFields();
  void movePicker(bool up);

  int viewType_ = 0;  // no menu item: not variant 1, as the payee list and form
  int zhuanzhangType_ = 0;  // 0 fast, 1 ordinary
  ModelBankCard card_;
  std::shared_ptr<platform::TextField> usernameTxt_, bankTxt_, cardNoTxt_, cardCityTxt_;
  std::shared_ptr<MoneyTextField> moneyTxt_;
  std::shared_ptr<platform::Label> moneyLbl_;
  std::shared_ptr<platform::Button> zhuanzhangTypeButton_, nextBtn_;
  std::shared_ptr<platform::View> typeView_, pickerVuew_, sectionView2_;
  std::vector<std::shared_ptr<platform::Label>> labels_;
  std::shared_ptr<platform::PickerView> modePicker_;
};

}  // namespace lumo
