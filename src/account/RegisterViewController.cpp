/*
 * Builds a registration form in code, checks what was typed and sends it as one "UserRegister"
 * request. viewDidLoad configures the outlets that loadView created and connects taps to the
 * action methods. doRegister either shows a problem or disables the register button and sends. The
 * answer arrives in requestFinished or requestFailed, and handleUserRegisterReq shows a refusal or
 * schedules the return to the root screen. The button's enabled state thus marks a request in
 * progress, and each outcome that keeps the user on the form has to restore it.
 */
#include "account/RegisterViewController.h"

#include "account/AccountFields.h"
#include "account/AccountTexts.h"
#include "account/LoginViewController.h"
#include "account/SMSButton.h"
#include "account/VKButtonSMS.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Utilities.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/Text.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using platform::Button;
using platform::Image;
using platform::Rect;
using platform::TextField;
using platform::Value;

namespace {

// The literal has to stay valid hex, because the parse result is dereferenced without a test.
const platform::Color kFieldTextColor = *platform::Color::fromHex("6f7278");

}  // namespace

RegisterViewController::RegisterViewController(std::string nibName)
    : LumoViewController(std::move(nibName)) {}

void RegisterViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  scrollView_ = std::make_shared<platform::ScrollView>(Rect(0, 0, 320, 568));
  scrollView_->setOutletName("scrollView");
  // Layout only: the rows' picture frames behind the number, password and SMS-code fields, the line
  // between the two passwords and the agreement caption.
  phoneImageView_ = std::make_shared<platform::ImageView>(Rect(20, 20, 280, 44));
  phoneImageView_->setOutletName("phoneImageView");
  // One frame spans both password rows: 94 + 94 = 188, where the second field (144 + 44) ends too.
  // The line at 140 falls in the gap between the first field's end at 138 and the second's start
  // at 144.
  passwordImageView_ = std::make_shared<platform::ImageView>(Rect(20, 94, 280, 94));
  passwordImageView_->setOutletName("passwordImageView");
  lineview_ = std::make_shared<platform::View>(Rect(20, 140, 280, 1));
  lineview_->setOutletName("lineview");
  lineview_->setBackgroundColor(platform::Color::rgb255(221, 221, 221));
  yzmImageView_ = std::make_shared<platform::ImageView>(Rect(20, 200, 150, 44));
  yzmImageView_->setOutletName("yzmImageView");
  phoneTxt_ = makeFormField("phoneTxt", "请输入手机号码", Rect(20, 20, 280, 44));
  phoneTxt_->setKeyboardType(platform::KeyboardType::NumberPad);
  passwordLabel_ = std::make_shared<platform::Label>(Rect(20, 70, 280, 20));
  passwordLabel_->setOutletName("passwordLabel");
  passwordLabel_->setText("密码不少于6位");
  passwdTxt_ = makeFormField("passwdTxt", "请输入登录密码", Rect(20, 94, 280, 44));
  passwdTxt2_ = makeFormField("passwdTxt2", "请再次输入登录密码", Rect(20, 144, 280, 44));
  showPasswdSwt_ = std::make_shared<Button>(Rect(250, 70, 50, 20));
  showPasswdSwt_->setOutletName("showPasswdSwt");
  macTxt_ = makeFormField("macTxt", "请输入短信验证码", Rect(20, 200, 150, 44));
  smsHolder_ = std::make_shared<VKButtonSMS>(Rect(180, 200, 120, 44));
  smsHolder_->setOutletName("smsHolder");
  recommentNo_ = makeFormField("recommentNo", "推荐人手机号码（选填）", Rect(20, 254, 280, 44));
  recommentNo_->setKeyboardType(platform::KeyboardType::NumberPad);
  agreeBgView_ = std::make_shared<platform::View>(Rect(20, 310, 280, 30));
  agreeBgView_->setOutletName("agreeBgView");
  // Positions from here to xieyiButton_ are relative to agreeBgView_. The tick picture is centred
  // in the 30-point button (5 + 20 + 5), and the agreement link ends at 150 + 130 = 280, the
  // parent's full width.
  agreeButton_ = std::make_shared<Button>(Rect(0, 0, 30, 30));
  agreeButton_->setOutletName("agreeButton");
  agreeButton_->setBackgroundImage(Image::named("agree_a.png"), platform::StateNormal);
  imageViewAgree_ = std::make_shared<platform::ImageView>(Rect(5, 5, 20, 20));
  imageViewAgree_->setOutletName("imageViewAgree");
  imageViewAgree_->setImage(Image::named("agree_ok"));
  xieyiLabel_ = std::make_shared<platform::Label>(Rect(40, 0, 110, 30));
  xieyiLabel_->setOutletName("xieyiLabel");
  xieyiLabel_->setText("我已阅读并同意");
  xieyiButton_ = std::make_shared<Button>(Rect(150, 0, 130, 30));
  xieyiButton_->setOutletName("xieyiButton");
  xieyiButton_->setTitle(std::string("《注册协议》"));
  agreeBgView_->addSubview(agreeButton_);
  agreeBgView_->addSubview(imageViewAgree_);
  agreeBgView_->addSubview(xieyiLabel_);
  agreeBgView_->addSubview(xieyiButton_);
  registerBtn_ = std::make_shared<Button>(Rect(20, 356, 280, 44));
  registerBtn_->setOutletName("registerBtn");
  registerBtn_->setTitle(std::string("注册"));
  // Later subviews are drawn over earlier ones, so the picture frames come first and the fields
  // lie on top of them.
  for (auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
           phoneImageView_, passwordImageView_, yzmImageView_, phoneTxt_, passwordLabel_, showPasswdSwt_,
           passwdTxt_, lineview_, passwdTxt2_, macTxt_, smsHolder_, recommentNo_, agreeBgView_, registerBtn_})
    scrollView_->addSubview(v);
  root->addSubview(scrollView_);
  setView(root);
}

void RegisterViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("注册");
  // The screen's `back` action has no other trigger (an earlier issue's decision): the bar's back item
  // (picture "back") runs it.
  platform::ImageRef backPicture = UIImageSize::imageName("back");
  setLeftItem(navigationItem(),
              std::make_shared<VKBarButtonItem>(backPicture ? backPicture : Image::named("back"),
                                                platform::BarButtonItemStyle::Plain,
                                                screenAction(this, &RegisterViewController::back)));
  passwdTxt_->setSecureTextEntry(true);
  passwdTxt2_->setSecureTextEntry(true);
  phoneTxt_->setTextColor(kFieldTextColor);
  passwdTxt_->setTextColor(kFieldTextColor);
  passwdTxt2_->setTextColor(kFieldTextColor);
  passwordLabel_->setTextColor(kFieldTextColor);
  macTxt_->setTextColor(platform::Color::white());
  for (auto* field :
       {phoneTxt_.get(), passwdTxt_.get(), passwdTxt2_.get(), macTxt_.get(), recommentNo_.get()})
    field->setDelegate(this);

  // The SMS button is one shared object that keeps its settings, so they are set again for this
  // screen. With forSelf off it reads the number from phoneTxt_ when tapped, not from the stored
  // user record, and "UserRegister" goes out as its request's appType.
  auto sms = SMSButton::sharedSMSButton();
  sms->setTxtField(phoneTxt_);
  sms->setSmsType("UserRegister");
  sms->setForSelf(false);

  agreeBgView_->setCornerRadius(8);
  agreeBgView_->setMasksToBounds(true);
  // Acceptance is on from the start, matching the background and visible tick that loadView set;
  // an untouched box therefore passes doRegister's last check.
  agreeButton_->setSelected(true);
  showPasswdSwt_->setImage(Image::named("remember_off.png"), platform::StateNormal);

  initLeftViewOfLoginTextField(*phoneTxt_, "login_account");
  initLeftViewOfLoginTextField(*passwdTxt_, "login_password");
  initLeftViewOfLoginTextField(*passwdTxt2_, "login_password");
  initLeftViewOfLoginTextField(*macTxt_, "login_sms");

  registerBtn_->setBackgroundImage(Image::withColor(kPrimaryButtonColor), platform::StateNormal);
  registerBtn_->setCornerRadius(2);

  registerBtn_->addTarget(platform::TouchUpInside, screenAction(this, &RegisterViewController::doRegister),
                          this);
  showPasswdSwt_->addTarget(platform::TouchUpInside,
                            screenAction(this, &RegisterViewController::switchPasswordShow), this);
  agreeButton_->addTarget(platform::TouchUpInside, screenAction(this, &RegisterViewController::agreeClicked),
                          this);
  xieyiButton_->addTarget(platform::TouchUpInside, screenAction(this, &RegisterViewController::readAgreement),
                          this);
}

void RegisterViewController::initLeftViewOfLoginTextField(TextField& field, const std::string& imageName) {
  setLoginFieldLeftView(field, imageName);
}

bool RegisterViewController::shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) {
  return o == platform::InterfaceOrientation::Portrait;
}

// Shows just the first problem found, in the order number, password, SMS code, agreement. When
// skipByRequest returns true the call ends earlier still, with no message and no request. The
// optional referrer number is sent as typed.
void RegisterViewController::doRegister() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("UserRegister"))) return;
  const std::string& phone = phoneTxt_->text();
  const std::string& password = passwdTxt_->text();
  const std::string& again = passwdTxt2_->text();
  // size() would count UTF-8 bytes, where two Chinese characters already make 6; the length is
  // taken through utf16Length instead.
  auto tooShort = [](const std::string& text) {
    return platform::utf::utf16Length(text) < static_cast<size_t>(kMinPasswordLength);
  };
  // Built ahead of the checks because passwordBlockProblem takes the parameters along with the
  // password.
  Value param = Value::dict({{"application", "UserRegister"},
                             {"userName", phone},
                             {"mobileNo", phone},
                             {"password", password},
                             {"certType", "01"},
                             {"mobileMac", macTxt_->text()},
                             {"token", kTokenRegister},
                             {"phone", phone},
                             {"encodetype", kEncodeUserPassword},
                             {"referrerMobileNo", recommentNo_->text()}});
  const char* problem = nullptr;
  // Declared outside the chain so that the text outlives the branch that fills it: problem points
  // into this string until showErrorMsg has been called.
  std::optional<std::string> blockProblem;
  if (checkEmpty(*phoneTxt_))
    problem = "请填写手机号码";
  else if (!StringValide::isPhoneNumberString(phone))
    problem = "请填写正确的手机号码";
  else if (checkEmpty(*passwdTxt_))
    problem = "请填写密码";
  else if (tooShort(password) || tooShort(again))
    problem = "密码不能少于6位";
  else if (password != again)
    problem = "两次密码不一致";
  // A password its block cannot carry would be refused by the request layer without a word.
  else if (auto unfit = passwordBlockProblem(password, param))
    blockProblem = std::move(unfit);
  else if (checkEmpty(*macTxt_))
    problem = "请填写短信验证码";
  else if (!agreeButton_->isSelected())
    problem = "请阅读并同意注册协议";
  if (blockProblem) problem = blockProblem->c_str();
  if (problem) {
    showErrorMsg(problem);
    return;
  }
  // Fault mended (a plainly wrong result): with the button on, a second tap sends a second "UserRegister"
  // for the same number, whose refusal (already registered) shows over the success; off until the answer.
  registerBtn_->setEnabled(false);
  PyConn::AsyncRequest(requestDelegate(), param);
}

// The getters return null from here until loadView runs again.
void RegisterViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  scrollView_.reset();
  phoneTxt_.reset();
  passwdTxt_.reset();
  passwdTxt2_.reset();
  macTxt_.reset();
  recommentNo_.reset();
  agreeButton_.reset();
  showPasswdSwt_.reset();
  registerBtn_.reset();
  xieyiButton_.reset();
  imageViewAgree_.reset();
  agreeBgView_.reset();
  passwordLabel_.reset();
  smsHolder_.reset();
  lineview_.reset();
  xieyiLabel_.reset();
  phoneImageView_.reset();
  passwordImageView_.reset();
  yzmImageView_.reset();
}

// The outlet is tested because an answer may arrive after viewDidUnload has released it.
void RegisterViewController::enableRegister() {
  if (registerBtn_) registerBtn_->setEnabled(true);
}

// A reply that cannot be parsed counts as a network error; one that parses is routed by its
// "application" field. For a registration reply the button is left to handleUserRegisterReq, since
// success must not switch it on again.
void RegisterViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    enableRegister();
    showErrorMsg(kNetworkErrorText);
    return;
  }
  if ((*reply)["application"].asString() == "UserRegister") {
    handleUserRegisterReq(*reply);
  } else {
    // Ignored, but any reply clears the one-request state (an earlier decision): else off for good.
    enableRegister();
  }
}

void RegisterViewController::requestFailed(const PyRequestRef&) {
  // The request layer shows "网络连接失败"; the button taken for the request comes back.
  enableRegister();
}

// On refusal the form stays, with the server's own text shown and the button ready for another
// try. On success the button remains off during the two seconds before the screen leaves, so the
// form is not sent again meanwhile.
void RegisterViewController::handleUserRegisterReq(const Value& reply) {
  if (reply["respCode"].asString() != kRespOk) {
    enableRegister();
    showErrorMsg(reply["respDesc"].asString());
    return;
  }
  auto overlay = platform::ProgressOverlay::showHUDAddedTo(view(), true);
  overlay->setMode(platform::ProgressOverlayMode::Text);
  overlay->setLabelText("注册成功,请登录");
  overlay->setRemoveFromSuperViewOnHide(true);
  overlay->hide(true, 2.0);
  // This delay equals the overlay's, so the message lasts until the return to the login screen;
  // change the two together.
  platform::RunLoop::main().postDelayed(
      platform::seconds(2.0), screenAction(this, &RegisterViewController::backToLogin), this, "backToLogin");
}

void RegisterViewController::backToLogin() {
  if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void RegisterViewController::back() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Selected means the passwords are readable. The flag is flipped first and the rest follows its
// new value: one tap gives plain text and "remember_on.png", the next restores the masked state
// set in viewDidLoad.
void RegisterViewController::switchPasswordShow(Button& sender) {
  sender.setSelected(!sender.isSelected());
  if (sender.isSelected()) {
    passwdTxt_->setSecureTextEntry(false);
    passwdTxt2_->setSecureTextEntry(false);
    sender.setImage(Image::named("remember_on.png"), platform::StateNormal);
  } else {
    sender.setImage(Image::named("remember_off.png"), platform::StateNormal);
    // When hiding, a field being edited gives up the focus before its masking goes back on;
    // showing leaves the focus alone.
    if (passwdTxt_->isFirstResponder()) passwdTxt_->resignFirstResponder();
    if (passwdTxt2_->isFirstResponder()) passwdTxt2_->resignFirstResponder();
    passwdTxt_->setSecureTextEntry(true);
    passwdTxt2_->setSecureTextEntry(true);
  }
}

// The selected flag is what doRegister tests; background and tick merely mirror it, so the three
// have to change together.
void RegisterViewController::agreeClicked(Button& sender) {
  sender.setSelected(!sender.isSelected());
  bool accepted = sender.isSelected();
  sender.setBackgroundImage(Image::named(accepted ? "agree_a.png" : "agree.png"), platform::StateNormal);
  imageViewAgree_->setHidden(!accepted);
}

// Opening the agreement counts as accepting it: the flag is set before the page appears and stays
// set on return, even if the user had cleared the box. If the screen cannot be created or there is
// no navigation controller, nothing opens but the flag is still set.
void RegisterViewController::readAgreement() {
  agreeButton_->setSelected(true);
  // The box's look follows the accepted state here too.
  agreeButton_->setBackgroundImage(Image::named("agree_a.png"), platform::StateNormal);
  imageViewAgree_->setHidden(false);
  if (auto screen = platform::ScreenRegistry::create("ReadProtocolViewController"))
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

// Return in the number field moves the focus to the first password field after 0.1 seconds. The
// delayed step holds a weak reference and tests passwdTxt_, so a screen released or unloaded in
// between is left alone. Return in another field has no extra effect here.
bool RegisterViewController::textFieldShouldReturn(TextField& field) {
  if (&field == phoneTxt_.get()) {
    field.resignFirstResponder();
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    platform::RunLoop::main().postDelayed(
        platform::seconds(0.1),
        [weak] {
          auto s = weak.lock();
          if (auto* field = s ? static_cast<RegisterViewController&>(*s).passwdTxt_.get() : nullptr)
            field->becomeFirstResponder();
        },
        this, "focusPassword");
  }
  return true;
}

}  // namespace lumo
