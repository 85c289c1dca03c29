#include "payment/HXNoCardViewController.h"

#include <algorithm>
#include <cctype>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/RSAEnc.h"
#include "foundation/services/Utilities.h"
#include "payment/LongNumberField.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr size_t kLongestCardNoText = 24;  // 20 digits in groups of four

std::shared_ptr<TextField> makeQuickField(const std::string& outlet, const std::string& placeholder, double y,
                                          KeyboardType keyboard) {
  auto field = std::make_shared<TextField>(Rect(20, y, 280, 40));
  field->setOutletName(outlet);
  field->setPlaceholder(placeholder);
  field->setBorderStyle(BorderStyle::RoundedRect);
  field->setBackgroundColor(Color::white());
  field->setKeyboardType(keyboard);
  return field;
}

// Empties a field whose text is a secret, wiping the copy taken.
void wipeField(TextField* field) {
  if (!field) return;
  std::string text = field->text();
  crypto::wipe(text);
  field->setText("");
}

}  // namespace

HXNoCardViewController::HXNoCardViewController() : LumoViewController("HXNoCardViewController") {}

HXNoCardViewController::~HXNoCardViewController() {
  wipeSecrets();
}

void HXNoCardViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  cardType_ = std::make_shared<SegmentedControl>(std::vector<std::string>{"信用卡", "储蓄卡"});
  cardType_->setOutletName("cardType");
  cardType_->setFrame(Rect(20, 10, 280, 32));
  cardType_->setSelectedSegmentIndex(0);
  auto amountCaption = std::make_shared<Label>(Rect(20, 50, 90, 30));
  amountCaption->setText("支付金额：");
  money_ = std::make_shared<Label>(Rect(110, 50, 190, 30));
  money_->setOutletName("money");
  teleNo_ = makeQuickField("teleNo", "请输入持卡人手机号", 90, KeyboardType::NumberPad);
  name_ = makeQuickField("name", "请输入持卡人姓名", 138, KeyboardType::Default);
  identification_ = makeQuickField("identification", "请输入持卡人身份证号", 186, KeyboardType::Default);
  cardNo_ = makeQuickField("cardNo", "请输入银行卡号", 234, KeyboardType::NumberPad);
  // Credit card (the kind the form opens with): security code and validity; debit: password.
  password_ = makeQuickField("password", "请输入银行卡密码", 282, KeyboardType::NumberPad);
  password_->setSecureTextEntry(true);
  password_->setHidden(true);
  CVN2Label_ = std::make_shared<Label>(Rect(20, 282, 90, 40));
  CVN2Label_->setOutletName("CVN2Label");
  CVN2Label_->setText("CVN2：");
  CVN2_ = makeQuickField("CVN2", "请输入卡背面的三位安全码", 282, KeyboardType::NumberPad);
  CVN2_->setFrame(Rect(110, 282, 190, 40));
  CVN2_->setSecureTextEntry(true);
  validity_ = makeQuickField("validity", "请输入有效期（年年月月）", 330, KeyboardType::NumberPad);
  nextBtn_ = std::make_shared<Button>(Rect(20, 390, 280, 44));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string("确认支付"));
  for (auto& v : std::initializer_list<std::shared_ptr<View>>{cardType_, amountCaption, money_, teleNo_,
                                                              name_, identification_, cardNo_, password_,
                                                              CVN2Label_, CVN2_, validity_, nextBtn_})
    root->addSubview(v);
  for (auto* f : {teleNo_.get(), name_.get(), identification_.get(), cardNo_.get(), password_.get(),
                  CVN2_.get(), validity_.get()})
    f->setDelegate(this);
  setView(root);
}

void HXNoCardViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("无卡支付");
  cardTypeValue_ = 2;
  // Two real decimals, 1050 fen is "10.50元": dropping the fen would show less than is charged.
  money_->setText(GlobalInfo::converFenToYuan(std::to_string(ModelRQOrder::shareModelOrder()->orderAmount)) +
                  "元");
  nextBtn_->setBackgroundImage(Image::withColor(brandColor()), StateNormal);
  nextBtn_->setCornerRadius(2.0);
  std::weak_ptr<ViewController> weak = weak_from_this();
  // A touch on the form outside its controls folds the keyboard away.
  view().addTapHandler([weak](View&) {
    if (auto self = weak.lock()) static_cast<HXNoCardViewController&>(*self).foldKeyboard();
  });
  nextBtn_->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<HXNoCardViewController&>(*self).nextStep();
      },
      this);
  cardType_->addTarget(
      ValueChanged,
      [weak](Control& control) {
        if (auto self = weak.lock())
          static_cast<HXNoCardViewController&>(*self).segmentAction(static_cast<SegmentedControl&>(control));
      },
      this);
}

void HXNoCardViewController::viewDidDisappear(bool animated) {
  LumoViewController::viewDidDisappear(animated);
  // Left (popped, or removed with the order screen): nothing typed stays.
  auto* nav = navigationController();
  bool inStack = false;
  if (nav)
    for (const auto& vc : nav->viewControllers()) inStack = inStack || vc.get() == this;
  if (!inStack) wipeSecrets();
}

void HXNoCardViewController::viewDidUnload() {
  wipeSecrets();  // card secrets are kept only until sent: an unloaded form keeps none
  LumoViewController::viewDidUnload();
  teleNo_.reset();
  name_.reset();
  identification_.reset();
  cardNo_.reset();
  password_.reset();
  CVN2_.reset();
  CVN2Label_.reset();
  validity_.reset();
  nextBtn_.reset();
  cardType_.reset();
  money_.reset();
}

TextField* HXNoCardViewController::field(const std::string& outlet) const {
  for (auto* f : {teleNo_.get(), name_.get(), identification_.get(), cardNo_.get(), password_.get(),
                  CVN2_.get(), validity_.get()})
    if (f && f->outletName() == outlet) return f;
  return nullptr;
}

void HXNoCardViewController::segmentAction(SegmentedControl& control) {
  const int index = control.selectedSegmentIndex();
  if (index != 0 && index != 1) return;
  const bool credit = index == 0;
  password_->setHidden(credit);
  CVN2_->setHidden(!credit);
  CVN2Label_->setHidden(!credit);
  validity_->setHidden(!credit);
  cardTypeValue_ = credit ? 2 : 1;
}

bool HXNoCardViewController::decimalCheck(const std::string& text) {
  const std::string digits = withoutSpaces(text);
  // ASCII digits only: a number in another script's digits (full-width) is no card number the server reads.
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string HXNoCardViewController::perForthAddWhiteSpace(const std::string& text) {
  const size_t length = utf::utf16Length(text);
  return length % 5 == 4 ? text + " " : text;
}

bool HXNoCardViewController::textField(TextField& field, TextRange, const std::string& replacement) {
  if (&field != cardNo_.get()) return true;
  if (replacement.empty()) return true;  // deleting is never refused and never regroups
  const std::string spaced = perForthAddWhiteSpace(field.text());
  if (replacement == "\n") {
    if (spaced != field.text()) field.setText(spaced);
    field.resignFirstResponder();
    return false;
  }
  if (utf::utf16Length(spaced) > kLongestCardNoText) {
    if (spaced != field.text()) field.setText(spaced);
    return false;
  }
  if (spaced == field.text()) return true;
  // The space goes in before the new character, which lands after it at the end where setting the
  // text put the cursor (this platform would apply the edit at its old range, before the space).
  field.setText(spaced + replacement);
  return false;
}

bool HXNoCardViewController::textFieldShouldReturn(TextField& field) {
  // The return key of the card number comes here, not through its edit rule: it groups the digits
  // as any other key does (1234 becomes "1234 ") before the keyboard folds.
  if (&field == cardNo_.get()) {
    const std::string spaced = perForthAddWhiteSpace(field.text());
    if (spaced != field.text()) field.setText(spaced);
  }
  field.resignFirstResponder();
  return true;
}

void HXNoCardViewController::foldKeyboard() {
  if (auto responder = Keyboard::firstResponder()) responder->resignFirstResponder();
}

std::string HXNoCardViewController::cardText(int cardTypeValue, const std::string& mobile,
                                             const std::string& name, const std::string& identity,
                                             const std::string& cardNo, const std::string& password,
                                             const std::string& cvn2, const std::string& validity) {
  std::string text = mobile + "|" + name + "|" + identity + "|" + std::to_string(cardTypeValue) + "|" +
                     withoutSpaces(cardNo) + "|";
  if (cardTypeValue == 1) return text + password;
  return text + cvn2 + "|" + validity;
}

void HXNoCardViewController::nextStep() {
  const bool credit = cardTypeValue_ == 2;
  std::vector<TextField*> required = {teleNo_.get(), name_.get(), identification_.get(), cardNo_.get()};
  if (credit) {
    required.push_back(CVN2_.get());
    required.push_back(validity_.get());
  } else {
    required.push_back(password_.get());
  }
  for (auto* f : required)
    if (StringValide::isEmpty(f->text())) {
      showErrorMsg(f->placeholder());
      return;
    }
  if (!StringValide::isPhoneNumberString(teleNo_->text())) {
    showErrorMsg(kPhoneRefused);
    return;
  }
  std::string identity = identification_->text();
  std::transform(identity.begin(), identity.end(), identity.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const bool identityOk = StringValide::isIDCardNumber(identity);
  crypto::wipe(identity);
  if (!identityOk) {
    showErrorMsg(kIdentityRefused);
    return;
  }
  if (!decimalCheck(cardNo_->text())) {
    showErrorMsg(kCardNoRefused);
    return;
  }
  std::string text = cardText(cardTypeValue_, teleNo_->text(), name_->text(), identification_->text(),
                              cardNo_->text(), password_->text(), CVN2_->text(), validity_->text());
  // One block of the key holds at most this much. Fault mended: sent without its card text, the
  // payment could only fail at the server; the person is told why here instead.
  if (text.size() > kMaxCardTextBytes) {
    crypto::wipe(text);
    showErrorMsg(kCardTextTooLong);
    return;
  }
  std::optional<std::string> sealed = RSAEnc::encryptString(text, Deployment::current().noCardPayKey);
  crypto::wipe(text);
  // No usable key in the settings. Fault mended: sent without its card text, the payment could only
  // fail at the server; the person is told why here instead.
  if (!sealed) {
    showErrorMsg(kCannotEncrypt);
    return;
  }
  std::string cardNo = withoutSpaces(cardNo_->text());
  // What was typed of the card is kept only until it is sent.
  wipeSecrets();
  auto keep = shared_from_this();  // the callback may pop this form; it must outlive the call
  // An empty callback would throw. No password in clear (safety decision): it travels only inside
  // the encrypted card text.
  if (hxNoCardPayInfo_) hxNoCardPayInfo_(*sealed, cardNo, std::string());
  crypto::wipe(cardNo);
}

void HXNoCardViewController::wipeSecrets() {
  for (auto* f : {identification_.get(), cardNo_.get(), password_.get(), CVN2_.get(), validity_.get()})
    wipeField(f);
}

}  // namespace lumo
