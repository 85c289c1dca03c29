/*
 * Builds the balance-payment form, fills it from the shared order and user records, and hands the
 * typed password and SMS code to a stored callback. loadView creates the controls that viewDidLoad
 * then fills and wires, so it has to run first; viewDidUnload releases them together with the
 * callback. A tap on the confirm button runs nextBtnAction, which checks the input, calls the
 * callback and pops the screen.
 */
#include "payment/AccountPayViewController.h"

#include "account/PasswordBlockProblem.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/NavigationController.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

namespace {

std::shared_ptr<Label> makeLabel(const std::string& outlet, Rect frame) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  return label;
}

std::shared_ptr<TextField> makeField(const std::string& outlet, const std::string& placeholder, Rect frame) {
  auto field = std::make_shared<TextField>(frame);
  field->setOutletName(outlet);
  field->setPlaceholder(placeholder);
  field->setBorderStyle(BorderStyle::RoundedRect);
  field->setBackgroundColor(Color::white());
  return field;
}

// Takes an amount in fen, the unit the order and user records use here; the conversion is left to
// GlobalInfo and only the unit sign is added.
std::string yuan(int64_t fen) {
  return GlobalInfo::converFenToYuan(std::to_string(fen)) + "元";
}

}  // namespace

AccountPayViewController::AccountPayViewController() : LumoViewController("AccountPayViewController") {}

// The field is null if loadView did not run or viewDidUnload has already released it, hence the
// test.
AccountPayViewController::~AccountPayViewController() {
  // Typed secrets are kept only until sent (safety decision): none stays behind the screen.
  if (psdInputTextField_) psdInputTextField_->setText("");
}

void AccountPayViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  // The captions are fixed text, so no member refers to them; only the value labels beside them
  // are filled later.
  auto caption = [&root](const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect(20, y, 90, 30));
    label->setText(text);
    root->addSubview(label);
  };
  caption("订单号：", 20);
  orderIdLabel_ = makeLabel("orderIdLabel", Rect(110, 20, 190, 30));
  caption("支付金额：", 56);
  amountLabel_ = makeLabel("amountLabel", Rect(110, 56, 190, 30));
  caption("可用余额：", 92);
  blanceAmountLabel_ = makeLabel("blanceAmountLabel", Rect(110, 92, 190, 30));
  // The placeholders of both fields double as the error texts in nextBtnAction, so rewording one
  // changes the message too.
  psdInputTextField_ = makeField("psdInputTextField", "请输入账户密码", Rect(20, 136, 280, 44));
  psdInputTextField_->setSecureTextEntry(true);
  smsCodeTextField_ = makeField("smsCodeTextField", "请输入短信验证码", Rect(20, 190, 150, 44));
  smsCodeTextField_->setKeyboardType(KeyboardType::NumberPad);
  smsHolder_ = std::make_shared<VKButtonSMS>(Rect(180, 190, 120, 44));
  smsHolder_->setOutletName("smsHolder");
  nextBtn_ = std::make_shared<Button>(Rect(20, 254, 280, 44));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string("确认支付"));
  // The list type is spelled out because the members are pointers to different classes; each
  // converts to a View pointer here.
  for (auto& v : std::initializer_list<std::shared_ptr<View>>{orderIdLabel_, amountLabel_, blanceAmountLabel_,
                                                              psdInputTextField_, smsCodeTextField_,
                                                              smsHolder_, nextBtn_})
    root->addSubview(v);
  setView(root);
}

void AccountPayViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("账户支付");
  initBackTitle(std::string("back"));
  auto order = ModelRQOrder::shareModelOrder();
  // An order without an id shows an empty label.
  orderIdLabel_->setText(order->orderId().value_or(""));
  amountLabel_->setText(yuan(order->realAmount));
  blanceAmountLabel_->setText(yuan(ModelUserInfo::shareModelUserInfo()->availableAmount()));
  nextBtn_->setBackgroundImage(Image::withColor(brandColor()), StateNormal);
  nextBtn_->setCornerRadius(2.0);
  // This button object is shared, so type, receiver and text field are all set on each load;
  // otherwise settings left by another screen could still apply.
  auto sms = SMSButton::sharedSMSButton();
  sms->setSmsType("TorvaAcctPay");
  sms->setForSelf(true);
  sms->setTxtField(nullptr);
  // The button belongs to this screen, so a strong pointer in its handler would form a cycle and
  // keep both alive.
  std::weak_ptr<ViewController> weak = weak_from_this();
  nextBtn_->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<AccountPayViewController&>(*self).nextBtnAction();
      },
      this);
}

void AccountPayViewController::viewDidUnload() {
  // Typed secrets are kept only until sent (safety decision): none stays behind the screen.
  if (psdInputTextField_) psdInputTextField_->setText("");
  LumoViewController::viewDidUnload();
  // Frees whatever the callback captured. After a reload getPayInfo has to be called again, since
  // nextBtnAction skips an empty callback.
  payInfo_ = nullptr;
  orderIdLabel_.reset();
  amountLabel_.reset();
  blanceAmountLabel_.reset();
  psdInputTextField_.reset();
  smsCodeTextField_.reset();
  smsHolder_.reset();
  nextBtn_.reset();
}

// The checks run from cheapest to strictest, and each failure returns with the typed text still in
// place and the screen open, so the user can correct it.
void AccountPayViewController::nextBtnAction() {
  if (psdInputTextField_->text().empty()) {
    showErrorMsg(psdInputTextField_->placeholder());
    return;
  }
  if (smsCodeTextField_->text().empty()) {
    showErrorMsg(smsCodeTextField_->placeholder());
    return;
  }
  // Fault mended: a password its block cannot carry would be refused by the request layer without
  // a word. The order screen's "TorvaAcctPay" carries no token of its own: its block ends with the
  // phone text of any such request.
  if (auto unfit =
          passwordBlockProblem(psdInputTextField_->text(), Value::dict({{"application", "TorvaAcctPay"}}))) {
    showErrorMsg(*unfit);
    return;
  }
  // Copied before the field is cleared, because the callback still needs the text.
  std::string password = psdInputTextField_->text();
  // Typed secrets are kept only until sent (safety decision): the field and the copy are wiped.
  psdInputTextField_->setText("");
  // The callback gets the password by reference to a local that is wiped on the next line, so one
  // that needs it after returning must take its own copy.
  if (payInfo_) payInfo_(password, smsCodeTextField_->text());
  crypto::wipe(password);
  // The pop may drop the last outside reference to this screen; this pointer keeps the object
  // alive until the method returns.
  auto keep = shared_from_this();
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
