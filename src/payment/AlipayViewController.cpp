/*
 * Collects a wallet account, typed twice, and a top-up amount, and turns them into an order.
 * chargeMoney_ holds the amount as text in whole yuan and is what the order is computed from;
 * czMoney_ merely displays it, so both must change together. buttonClick opens the picker, whose
 * choice returns through customPickerView. The submit button leads to nextStep, which checks the
 * accounts, fills the order and moves on to the order screen.
 */
#include "payment/AlipayViewController.h"

#include "foundation/protocol/GlobalInfo.h"
#include "payment/PaymentTexts.h"
#include "platform/ui/NavigationController.h"

namespace lumo {

using namespace lumo::platform;

AlipayViewController::AlipayViewController() : OrderFormViewController("AlipayViewController") {}

// An item without "viewType" gives 0.
void AlipayViewController::setMenuItem(const Value& item) {
  viewType_ = static_cast<int>(item.getInt("viewType", 0));
}

void AlipayViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  back_ = std::make_shared<View>(Rect(10, 10, 300, 330));
  back_->setOutletName("back");
  // Adds each field to back_, which must therefore exist first. Positions are relative to it: y 10
  // here is y 20 on the screen, as back_ starts at 10.
  auto field = [this](const std::string& outlet, const std::string& placeholder, double y) {
    auto f = std::make_shared<JXTextField>(Rect(10, y, 280, 40));
    f->setOutletName(outlet);
    f->setPlaceholder(placeholder);
    f->setBorderStyle(BorderStyle::RoundedRect);
    back_->addSubview(f);
    return f;
  };
  alipayNoTextField_ = field("alipayNoTextField", "请输入支付宝账号", 10);
  alipayNoConfirmTextField_ = field("alipayNoConfirmTextField", "请再次输入支付宝账号", 60);
  czMoney_ = field("czMoney", "充值金额", 110);
  amountBtn_ = std::make_shared<Button>(Rect(230, 110, 60, 40));
  amountBtn_->setOutletName("amountBtn");
  amountBtn_->setTitle(std::string("选择"));
  amountBtn_->setTag(101);
  // The amount shown is a button of tag 100 too: tapping it does nothing, the picker opens only
  // from "选择".
  moneyBtn_ = std::make_shared<Button>(Rect(10, 110, 220, 40));
  moneyBtn_->setOutletName("moneyBtn");
  moneyBtn_->setTag(100);
  czPhoneNumber_ = field("czPhoneNumber", "充值手机号", 160);
  bdPhoneNumber_ = field("bdPhoneNumber", "绑定手机号", 210);
  submitBtn_ = std::make_shared<Button>(Rect(10, 270, 280, 44));
  submitBtn_->setOutletName("submitBtn");
  submitBtn_->setTitle(std::string("下一步"));
  registBtn_ = std::make_shared<Button>(Rect(20, 360, 280, 30));
  registBtn_->setOutletName("registBtn");
  registBtn_->setTitle(std::string("注册新用户"));
  // Added after the fields so that they lie on top of czMoney_. One spans x 10 to 230 and the
  // other 230 to 290, which together cover the field's full width of 280.
  back_->addSubview(moneyBtn_);
  back_->addSubview(amountBtn_);
  back_->addSubview(submitBtn_);
  root->addSubview(back_);
  // Goes on root, not back_: it sits at y 360, below the panel's lower edge at 340, and back_
  // clips its content.
  root->addSubview(registBtn_);
  setView(root);
}

void AlipayViewController::viewDidLoad() {
  OrderFormViewController::viewDidLoad();
  setUpForm("支付宝充值", std::string("alipay"), *submitBtn_);
  back_->setCornerRadius(8);
  back_->setClipsToBounds(true);
  // A missing, non-text or empty entry leaves the field blank with its placeholder showing.
  if (auto phone = GlobalInfo::getGFileObjectDictionaryByKey("CHARGE_PHONNUMBER");
      phone.isString() && !phone.asString().empty())
    czPhoneNumber_->setText(phone.asString());
  // No typing here: the amount changes only through the picker. Text and chargeMoney_ are set as a
  // pair, so loading the view again puts both back to 100.
  czMoney_->setEnabled(false);
  czMoney_->setText("￥100元");
  chargeMoney_ = "100";
  // Only the account fields get this delegate, so the space rule does not touch the phone fields.
  for (auto* f : {alipayNoTextField_.get(), alipayNoConfirmTextField_.get()}) {
    f->setKeyboardType(KeyboardType::EmailAddress);
    f->setDelegate(this);
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  // Both buttons share one handler, and buttonClick tells them apart by tag. The cast to Button
  // holds because nothing but buttons is registered here.
  for (auto* button : {moneyBtn_.get(), amountBtn_.get()})
    button->addTarget(
        TouchUpInside,
        [weak](Control& c) {
          if (auto self = weak.lock())
            static_cast<AlipayViewController&>(*self).buttonClick(static_cast<Button&>(c));
        },
        this);
  submitBtn_->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<AlipayViewController&>(*self).nextClick();
      },
      this);
  registBtn_->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<AlipayViewController&>(*self).registButtonAction();
      },
      this);
}

void AlipayViewController::buttonClick(Button& sender) {
  if (sender.tag() != 101) return;  // tag 100 does nothing
  disableIpnut();
  openPicker();
}

void AlipayViewController::disableIpnut() {
  czPhoneNumber_->resignFirstResponder();
  bdPhoneNumber_->resignFirstResponder();
}

// Compares the whole replacement, so a single typed space is refused, while deletions (an empty
// replacement) pass.
bool AlipayViewController::textField(TextField&, TextRange, const std::string& replacement) {
  return replacement != " ";
}

bool AlipayViewController::textFieldShouldReturn(TextField& field) {
  field.resignFirstResponder();
  return true;
}

Value AlipayViewController::customPickerSourceArray(CustomPickerView&) {
  // One inner list makes one picker column, which is why customPickerView reads just the first key
  // and value.
  return Value::array({getDataList("AliCharge")});
}

void AlipayViewController::customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                            const std::vector<Value>& values) {
  // Hidden before the check, so the picker closes even when nothing could be chosen; the earlier
  // amount then stays.
  hidePicker();
  if (keys.empty() || keys.front().empty()) return;  // an empty list has nothing to choose
  czMoney_->setText(values.empty() ? std::string() : pickedTitle(values.front()));
  chargeMoney_ = keys.front();
}

void AlipayViewController::nextStep() {
  if (czPhoneNumber_->isFirstResponder()) czPhoneNumber_->resignFirstResponder();
  if (bdPhoneNumber_->isFirstResponder()) bdPhoneNumber_->resignFirstResponder();
  // Must come before the comparison below: two empty fields are equal and would pass it.
  if (alipayNoTextField_->text().empty()) {
    showErrorMsg(alipayNoTextField_->placeholder());
    return;
  }
  if (alipayNoTextField_->text() != alipayNoConfirmTextField_->text()) {
    showErrorMsg(kAccountsDiffer);
    return;
  }
  // Fetched after the checks, so a refused entry leaves the order untouched.
  auto order = handOffOrder();
  order->merchantId = "0001000002";
  order->merchantName = "支付宝充值";
  order->productId = "0000000000";
  // Yuan to fen: "100" becomes 100 * 100 = 10000. Text that yields no number falls back to 0.
  order->orderAmount = Value(chargeMoney_).asInt(0) * 100;
  order->orderDesc = alipayNoTextField_->text();
  order->orderRemark = "";
  order->needHandsign = false;
  order->payTypeDics =
      Value::dict({{kPayTypeAccount, kPayTypeAccountLabel}, {kPayTypeCard, kPayTypeCardLabel}});
  goOrderView();
}

void AlipayViewController::registButtonAction() {
  // The screen is created by its registered name; without a screen or a navigation controller the
  // tap does nothing.
  if (auto screen = ScreenRegistry::create("RegisterViewController"))
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

}  // namespace lumo
