#include "services/topup/PhoneViewController.h"

#include <cstdlib>

#include "account/VKPickContactsInfo.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/services/Utilities.h"
#include "services/topup/TopUpTexts.h"
#include "shell/ScreenAction.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using withdrawal::addButton;
using withdrawal::addField;
using withdrawal::addLabel;

PhoneViewController::PhoneViewController() : TopUpForm("PhoneViewController") {}

void PhoneViewController::setMenuItem(const Value& item) {
  viewType_ = topup::integerOf(item, "viewType");
}

void PhoneViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scroll_ = std::make_shared<ScrollView>(root->bounds());
  scroll_->setOutletName("scroll");
  scroll_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root->addSubview(scroll_);
  back_ = std::make_shared<View>(Rect(10, 10, 300, 200));
  auto& back = back_;
  back->setOutletName("back");
  back->setCornerRadius(8);
  back->setClipsToBounds(true);
  scroll_->addSubview(back);
  addLabel(*back, {}, Rect(0, 0, 90, 40), "充值号码");
  czPhoneNumber_ = addField(*back, "czPhoneNumber", "请输入手机号码", Rect(90, 0, 130, 40));
  addButton(*back, "pickAbClick", "通讯录", Rect(220, 0, 40, 40))
      ->addTarget(TouchUpInside, screenAction(this, &PhoneViewController::pickAbClick), this);
  addButton(*back, "pickSelf", "本机", Rect(260, 0, 40, 40))
      ->addTarget(TouchUpInside, screenAction(this, &PhoneViewController::pickSelf), this);
  addLabel(*back, {}, Rect(0, 50, 90, 40), "确认号码");
  czPhoneNumber2_ = addField(*back, "czPhoneNumber2", "请再次输入手机号码", Rect(90, 50, 210, 40));
  addLabel(*back, {}, Rect(0, 100, 90, 40), "充值金额");
  czMoney_ = addField(*back, "czMoney", {}, Rect(90, 100, 210, 40));
  // The amount is chosen in the picker only: the button over the field opens it.
  czMoney_->setEnabled(false);
  amountBtn_ = addButton(*back, "amountBtn", {}, Rect(90, 100, 210, 40));
  amountBtn_->setTag(kAmountTag);
  amountBtn_->addTarget(TouchUpInside, screenAction(this, &PhoneViewController::buttonClick), this);
  // The layout's further number field: no step reads it; it is only released from editing before
  // the picker opens.
  bdPhoneNumber_ = addField(*back, "bdPhoneNumber", {}, Rect(90, 150, 210, 40));
  bdPhoneNumber_->setKeyboardType(KeyboardType::NumberPad);
  bdPhoneNumber_->setHidden(true);
  submitBtn_ = withdrawal::addMainButton(*scroll_, "submitBtn", "下一步", Rect(10, 230, 300, 44));
  submitBtn_->addTarget(TouchUpInside, screenAction(this, &PhoneViewController::nextClick), this);
  setView(root);
}

void PhoneViewController::viewDidLoad() {
  TopUpForm::viewDidLoad();
  setUpForm(topup::kPhoneTitle, std::string("mobile"), *submitBtn_);
  chargeMoney_ = "100";
  czMoney_->setText("￥100元");
  for (auto* field : {czPhoneNumber_.get(), czPhoneNumber2_.get()}) {
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setDelegate(this);
  }
  const Value prefill = GlobalInfo::getGFileObjectDictionaryByKey("CHARGE_PHONNUMBER");
  if (prefill.isString() && !prefill.asString().empty()) czPhoneNumber_->setText(prefill.asString());
  scroll_->setContentSize(scroll_->frame().size);
}

Value PhoneViewController::customPickerSourceArray(CustomPickerView&) {
  Value list = getDataList("PhoneCharge");
  // A package without the list gives an empty picker: the picker's one list must be a dictionary.
  return Value::array({list.isDict() ? list : Value::dict()});
}

void PhoneViewController::customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                           const std::vector<Value>& values) {
  hidePicker();
  // A confirmation from an empty list has no first row to read: the amount stays.
  if (keys.empty() || values.empty()) return;
  czMoney_->setText(pickedTitle(values.front()));
  chargeMoney_ = keys.front();
}

void PhoneViewController::buttonClick(Button& sender) {
  if (sender.tag() != kAmountTag) return;
  disableIpnut();
  showPickerView();
}

void PhoneViewController::disableIpnut() {
  if (czPhoneNumber_->isFirstResponder())
    czPhoneNumber_->resignFirstResponder();
  else if (bdPhoneNumber_->isFirstResponder())
    bdPhoneNumber_->resignFirstResponder();
}

void PhoneViewController::pickAbClick() {
  contacts_ = std::make_shared<VKPickContactsInfo>();
  std::weak_ptr<ViewController> weak = weak_from_this();
  contacts_->pickContactsPhone([weak](const std::string&, const std::string& phone) {
    auto self = weak.lock();
    if (!self) return;  // the screen has gone while the contacts were open: no fields to fill
    auto& s = static_cast<PhoneViewController&>(*self);
    s.czPhoneNumber_->setText(phone);
    s.czPhoneNumber2_->setText(phone);
    s.endEditing();
    s.contacts_.reset();
  });
}

void PhoneViewController::pickSelf() {
  const std::string own = loggedInMobile();
  czPhoneNumber_->setText(own);
  czPhoneNumber2_->setText(own);
}

bool PhoneViewController::textField(TextField& field, TextRange range, const std::string&) {
  return field.text().size() < 11 || range.length == 1;
}

bool PhoneViewController::textFieldShouldReturn(TextField& field) {
  field.resignFirstResponder();
  return true;
}

void PhoneViewController::nextStep() {
  const std::string number = czPhoneNumber_->text();
  const char* problem = nullptr;
  if (number.empty())
    problem = kNoNumber;
  else if (!StringValide::isPhoneNumberString(number))
    problem = kBadNumber;
  else if (number != czPhoneNumber2_->text())
    problem = kNumbersDiffer;
  if (problem) {
    showMessage(problem, topup::kPromptTitle, std::string("确定"), std::nullopt);
    return;
  }
  // The amount key is whole yuan; a list entry that is not one would hand over an order of a wrong
  // amount (its integer value, often 0), so nothing is handed over.
  auto yuan = topup::wholeYuan(chargeMoney_);
  if (!yuan) return;
  handOff([&](ModelRQOrder& order) {
    order.merchantId = kMerchantId;
    order.merchantName = topup::kPhoneTitle;
    order.productId = "0000000000";
    order.orderAmount = *yuan * 100;
    order.orderDesc = number;
    order.orderRemark = "备注";
    order.payTypeDics = accountOrCardPayTypes();
  });
}

}  // namespace lumo
