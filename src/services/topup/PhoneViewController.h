#pragma once
// "手机充值": tops up the balance of a mainland mobile number. The number is typed twice (or
// taken from the address book or the user's own), the amount is picked from the package list
// "PhoneCharge", and the order goes to the payment flow (account or card).
#include <memory>
#include <string>

#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/ScrollView.h"
#include "services/topup/TopUpForm.h"

namespace lumo {

class VKPickContactsInfo;

class PhoneViewController : public TopUpForm,
                            public platform::TextFieldDelegate,
                            public platform::MenuItemReceiver {
 public:
  static constexpr const char* kMerchantId = "0001000001";
  static constexpr int kAmountTag = 101;
  static constexpr const char* kNoNumber = "请输入要充值的手机号码!";
  static constexpr const char* kBadNumber = "请输入正确的手机号！";
  static constexpr const char* kNumbersDiffer = "两次手机号码不匹配";

  PhoneViewController();

  void setMenuItem(const platform::Value& item) override;
  int viewType() const { return viewType_; }

  void loadView() override;
  void viewDidLoad() override;

  void nextStep() override;
  // The next button's action.
  void nextClick() { nextStep(); }
  void buttonClick(platform::Button& sender);
  // Releases the number field being edited before the picker opens.
  void disableIpnut();
  // Ends editing and shows the amount picker (made once), on the chosen amount.
  void showPickerView() { openPicker(); }
  void pickAbClick();
  void pickSelf();

  // Amount picker.
  std::string customPickerViewTitle(CustomPickerView&) override { return "充值金额"; }
  // Amounts in increasing numeric order.
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return true; }
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override { return chargeMoney_; }
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                        const std::vector<platform::Value>& values) override;

  // Number fields: a full field (11 bytes) takes only the deletion of one character.
  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;
  bool textFieldShouldReturn(platform::TextField& field) override;

  const std::string& chargeMoney() const { return chargeMoney_; }
  platform::TextField* czPhoneNumber() const { return czPhoneNumber_.get(); }
  platform::TextField* czPhoneNumber2() const { return czPhoneNumber2_.get(); }
  platform::TextField* czMoney() const { return czMoney_.get(); }
  platform::TextField* bdPhoneNumber() const { return bdPhoneNumber_.get(); }
  platform::Button* submitBtn() const { return submitBtn_.get(); }
  platform::View* back() const { return back_.get(); }
  platform::ScrollView* scroll() const { return scroll_.get(); }

 private:
  int viewType_ = 0;
  std::string chargeMoney_ = "100";
  std::shared_ptr<platform::TextField> czPhoneNumber_, czPhoneNumber2_, czMoney_, bdPhoneNumber_;
  std::shared_ptr<platform::ScrollView> scroll_;
  std::shared_ptr<platform::View> back_;
  std::shared_ptr<platform::Button> amountBtn_, submitBtn_;
  std::shared_ptr<VKPickContactsInfo> contacts_;
};

}  // namespace lumo
