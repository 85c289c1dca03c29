#pragma once
// "提款信息": the card picked in the card list, the holder, the cash-available balance (read once,
// kept in fen), the amount and the cash-out type; next hands them to the confirmation screen.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/records/ModelBankCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyboardAvoidingScrollView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "shell/lists/MoneyTextField.h"

namespace lumo {

class WithdrawViewController : public LumoViewController,
                               public platform::PickerViewDataSource,
                               public platform::PickerViewDelegate {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  WithdrawViewController();

  void setBankcard(ModelBankCard card) { bankcard_ = std::move(card); }
  const ModelBankCard& bankcard() const { return bankcard_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;

  void sendRequest();
  void nextBtnClick();
  void showCashType();
  void cancelSelectDate();
  void confirmDate();
  void refreshCachSelect();
  // Slides `panel` up to the bottom of the screen (fading in) or below it (fading out) over 0.5 s.
  void showSelectView(platform::View& panel, bool shouldShow);

  int numberOfComponentsInPickerView(platform::PickerView&) override { return 1; }
  int pickerView(platform::PickerView&, int) override { return static_cast<int>(cashTypeList_.size()); }
  std::optional<std::string> pickerView_titleForRow_forComponent(platform::PickerView&, int row,
                                                                 int) override;
  // Rows 44 points high, the component as wide as the screen's view.
  std::optional<double> pickerView_rowHeightForComponent(platform::PickerView&, int) override { return 44.0; }
  std::optional<double> pickerView_widthForComponent(platform::PickerView&, int) override {
    return view().bounds().width();
  }
  void pickerView_didSelectRow_inComponent(platform::PickerView&, int row, int) override {
    pickerSelectedIndex_ = row;
  }

  // The cash-available balance in fen once the balance reply has given it.
  std::optional<int64_t> cashAvailableFen() const { return cashAvailableFen_; }
  // The same balance in yuan, 0 until the reply.
  double cashAvailableAmt() const {
    return cashAvailableFen_ ? static_cast<double>(*cashAvailableFen_) / 100 : 0;
  }
  const std::vector<std::string>& cashTypeList() const { return cashTypeList_; }
  int pickerSelectedIndex() const { return pickerSelectedIndex_; }
  platform::Label* nameLabel() const { return nameLabel_.get(); }
  platform::Label* phoneLabel() const { return phoneLabel_.get(); }
  platform::Label* bankLabel() const { return bankLabel_.get(); }
  platform::Label* bankCityLabel() const { return bankCityLabel_.get(); }
  platform::Label* cardNoLabel() const { return cardNoLabel_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::View* withdrawBg() const { return withdrawBg_.get(); }
  platform::PickerView* cashTypePickerView() const { return cashTypePickerView_.get(); }
  platform::KeyboardAvoidingScrollView* scrollV() const { return scrollV_.get(); }
  const std::string& cashTypeKey() const { return cashTypeKey_; }
  MoneyTextField* withdrawMoneyTxt() const { return withdrawMoneyTxt_.get(); }
  platform::Label* availableMoneyLabel() const { return availableMoneyLabel_.get(); }
  platform::TextField* cashType() const { return cashType_.get(); }
  platform::View* dateView() const { return dateView_.get(); }

 private:
  void handleTorvaAcctEnquiry(const platform::Value& reply);

  ModelBankCard bankcard_;
  // The balance is kept in whole fen, not as yuan in a double: yuan times 100 in floating point can
  // fall a fen short (0.29 gives 28.999…), refusing an amount equal to the balance.
  std::optional<int64_t> cashAvailableFen_;
  std::vector<std::string> cashTypeList_;
  std::string cashTypeKey_;
  int pickerSelectedIndex_ = 1;
  std::shared_ptr<MoneyTextField> withdrawMoneyTxt_;
  std::shared_ptr<platform::Label> nameLabel_, phoneLabel_, availableMoneyLabel_, bankLabel_, bankCityLabel_,
      cardNoLabel_;
  std::shared_ptr<platform::TextField> cashType_;
  std::shared_ptr<platform::Button> cashTypeBtn_, nextBtn_;
  std::shared_ptr<platform::View> dateView_, withdrawBg_;
  std::shared_ptr<platform::PickerView> cashTypePickerView_;
  std::shared_ptr<platform::KeyboardAvoidingScrollView> scrollV_;
};

}  // namespace lumo
