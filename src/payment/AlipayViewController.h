#pragma once
// "支付宝充值": topping up a wallet account. The account twice and an amount picked from
// "AliCharge" (whole yuan, 100 at first), then the order with both pay types.
#include "payment/OrderFormViewController.h"
#include "platform/ui/ScreenRegistry.h"

namespace lumo {

class AlipayViewController : public OrderFormViewController,
                             public platform::TextFieldDelegate,
                             public platform::MenuItemReceiver {
 public:
  static constexpr const char* kAccountsDiffer = "请输入相同的支付宝账号!";

  AlipayViewController();
  void loadView() override;
  void viewDidLoad() override;

  void setMenuItem(const platform::Value& item) override;
  // Tag 101: the amount picker; tag 100: nothing.
  void buttonClick(platform::Button& sender);
  // Ends editing of the two phone fields.
  void disableIpnut();
  // The action of the submit button: the checks and the hand-off.
  void nextClick() { nextStep(); }
  void nextStep() override;
  void registButtonAction();

  // No single space in the account fields.
  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;
  bool textFieldShouldReturn(platform::TextField& field) override;

  std::string customPickerViewTitle(CustomPickerView&) override { return "充值金额"; }
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override { return chargeMoney_; }
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                        const std::vector<platform::Value>& values) override;

  const std::string& chargeMoney() const { return chargeMoney_; }
  int viewType() const { return viewType_; }

 private:
  std::shared_ptr<platform::TextField> alipayNoTextField_, alipayNoConfirmTextField_, czMoney_,
      czPhoneNumber_, bdPhoneNumber_;
  std::shared_ptr<platform::Button> submitBtn_, moneyBtn_, amountBtn_, registBtn_;
  std::shared_ptr<platform::View> back_;
  std::string chargeMoney_ = "100";
  int viewType_ = 0;
};

}  // namespace lumo
