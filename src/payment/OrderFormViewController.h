#pragma once
// What the payment and collection forms share: the picker over the form, the primary button's
// look, and the hand-off that clears the current order, fills it and asks for the order.
// PayeeFormViewController adds the payee's two number fields, the payee lookup and the
// confirmation alert of the two forms that pay a person.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/records/ModelRQOrder.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "shell/lists/CustomPickerView.h"
#include "shell/lists/JXTextField.h"
#include "shell/lists/MoneyTextField.h"
#include "shell/lists/PickerShadowView.h"

namespace lumo {

class VKPickContactsInfo;

class OrderFormViewController : public LumoViewController, public CustomPickerViewDelegate {
 public:
  static constexpr const char* kMerchantPersonPayment = "0002000002";

  using LumoViewController::LumoViewController;

  // Title, back button, help button and the action button's look.
  void setUpForm(const std::string& title, const std::optional<std::string>& helpKey,
                 platform::Button& action);
  // Ends editing and slides the list picker in (the shade made once, its list built anew at each
  // opening).
  void openPicker();
  // The same for any screen: the shade is made on first use over `host` (the screen's view when
  // none is named).
  static void openListPicker(LumoViewController& screen, std::shared_ptr<PickerShadowView>& shade,
                             CustomPickerViewDelegate* delegate, platform::View* host = nullptr);
  void hidePicker();
  void customPickerViewHide(CustomPickerView&) override { hidePicker(); }
  // Forms without a picker show nothing.
  std::string customPickerViewTitle(CustomPickerView&) override { return {}; }
  platform::Value customPickerSourceArray(CustomPickerView&) override { return platform::Value::array(); }
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return true; }

  // The current order cleared for this form's payment, type 1, the logged-in user's number.
  static std::shared_ptr<ModelRQOrder> handOffOrder();
  static std::string loggedInMobile();
  // The text of a picker value: a text, or a record's "name".
  static std::string pickedTitle(const platform::Value& value);
  // The submit row of the table forms: "确 定" in white on blue, no selection highlight.
  static platform::TableViewCellRef submitRowCell();

 protected:
  std::shared_ptr<PickerShadowView> pickerShadowView_;
};

class PayeeFormViewController : public OrderFormViewController, public platform::TextFieldDelegate {
 public:
  static constexpr int kFirstPhoneTag = 1300;
  static constexpr int kSecondPhoneTag = 1301;
  static constexpr const char* kNoPayee = "请输入收款人手机号码!";
  static constexpr const char* kBadPayee = "请输入正确的手机号！";
  static constexpr const char* kShortPayee = "输入的手机号码少于11位。";
  static constexpr const char* kPayeesDiffer = "两次输入的手机号不一致！";
  static constexpr const char* kBadAmount = "请输入正确的金额!";

  using OrderFormViewController::OrderFormViewController;

  // Phone fields: no edit starting beyond the eleventh character.
  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;
  void textFieldDidEndEditing(platform::TextField& field) override;
  // The payee check and the lookup of the payee's name ("UserInfoQuery" with the payee's number).
  void payeeLookup(const platform::TextField& field);
  void requestFinished(const PyRequestRef& request) override;

  void nextBtnClick();
  void alertView_didDismissWithButtonIndex(platform::AlertView& alert, int index) override;
  // Fills both number fields from a picked contact and looks the payee up.
  void pickAbClick();

  platform::TextField* recvPhoneTxt() const { return recvPhoneTxt_.get(); }
  platform::TextField* recvPhoneTxt2() const { return recvPhoneTxt2_.get(); }
  MoneyTextField* moneyTxt() const { return moneyTxt_.get(); }
  platform::Label* receiveName() const { return receiveName_.get(); }

 protected:
  // The number field whose length the send check measures (the first; the gift form measures the
  // second).
  virtual const platform::TextField& lengthCheckedField() const { return *recvPhoneTxt_; }
  // The tag of the first phone field: a lookup it starts waits while the second field is empty.
  virtual int firstPhoneTag() const { return kFirstPhoneTag; }
  // Whether the lookup asks the trade switch first.
  virtual bool lookupAsksTradeSwitch() const { return false; }
  // A lookup reply about the payee now typed has arrived, before it is read.
  virtual void payeeReplyArrived() {}
  // Checks after the common ones (the purpose of a face-to-face payment); a message stops.
  virtual std::optional<std::string> extraCheck() const { return std::nullopt; }
  // The confirmation's question for a payee and the amount as the field shows it.
  virtual std::string confirmMessage(const std::string& payee, const std::string& amount) const {
    return "您确认向【" + payee + "】支付【" + amount + "】元吗？";
  }
  // Writes the form's fields into the handed-off order.
  virtual void fillOrder(ModelRQOrder& order) = 0;
  // The payee fields, amount, name label and button, laid out from `top`.
  void buildPayeeFields(platform::View& root, double top);

  std::shared_ptr<platform::TextField> recvPhoneTxt_, recvPhoneTxt2_;
  std::shared_ptr<MoneyTextField> moneyTxt_;
  std::shared_ptr<platform::Label> receiveName_;
  std::shared_ptr<platform::Button> nextBtn_;
  std::shared_ptr<VKPickContactsInfo> contacts_;

 private:
  // The payee number each lookup in flight asked about.
  std::map<const PyRequest*, std::string> lookups_;
};

}  // namespace lumo
