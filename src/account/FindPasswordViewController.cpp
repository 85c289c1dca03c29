/*
 * Builds the form that starts a password reset and passes its input on to the screen that finishes
 * it. loadView creates the fields and buttons, viewDidLoad styles them and ties the SMS button to
 * the phone field, and a tap on the submit button runs next. Nothing is sent to a server from next
 * itself: it checks the input locally and hands the four texts over.
 */
#include "account/FindPasswordViewController.h"

#include "account/AccountFields.h"
#include "account/AccountTexts.h"
#include "account/ResetPasswordViewController.h"
#include "account/SMSButton.h"
#include "account/VKButtonSMS.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"

namespace lumo {

using platform::Rect;

FindPasswordViewController::FindPasswordViewController(std::string nibName)
    : LumoViewController(std::move(nibName)) {}

void FindPasswordViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  phoneTextField_ = makeFormField<JXTextField>("phoneTextField", "请输入手机号码", Rect(20, 20, 280, 44));
  phoneTextField_->setKeyboardType(platform::KeyboardType::NumberPad);
  cardNoField_ = makeFormField<JXTextField>("cardNoField", "请输入身份证号码", Rect(20, 74, 280, 44));
  nameTextField_ = makeFormField<JXTextField>("nameTextField", "请输入姓名", Rect(20, 128, 280, 44));
  macTxt_ = makeFormField<JXTextField>("macTxt", "请输入短信验证码", Rect(20, 182, 150, 44));
  smsHolder_ = std::make_shared<VKButtonSMS>(Rect(180, 182, 120, 44));
  smsHolder_->setOutletName("smsHolder");
  submitBtn_ = std::make_shared<platform::Button>(Rect(20, 246, 280, 44));
  submitBtn_->setOutletName("submitBtn");
  submitBtn_->setTitle(std::string("下一步"));
  for (auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
           phoneTextField_, cardNoField_, nameTextField_, macTxt_, smsHolder_, submitBtn_})
    root->addSubview(v);
  setView(root);
}

void FindPasswordViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("找回密码");
  initBackTitle(std::string("back"));
  // The settings go to a shared object, not to a member of this screen, so they are made here,
  // once loadView has created the phone field.
  auto sms = SMSButton::sharedSMSButton();
  sms->setTxtField(phoneTextField_);
  sms->setSmsType("RetrievePassword");
  sms->setForSelf(false);
  submitBtn_->setBackgroundImage(platform::Image::withColor(kPrimaryButtonColor), platform::StateNormal);
  submitBtn_->setCornerRadius(2);
  macTxt_->setTextColor(platform::Color::white());
  submitBtn_->addTarget(platform::TouchUpInside, screenAction(this, &FindPasswordViewController::next), this);
}

void FindPasswordViewController::next() {
  const char* problem = nullptr;
  // The first failed check wins: with both phone and code empty, only "请填写手机号码" is shown. The name
  // has no check, so an empty one is passed on.
  if (checkEmpty(*phoneTextField_))
    problem = "请填写手机号码";
  else if (!StringValide::isPhoneNumberString(phoneTextField_->text()))
    problem = "请输入正确的手机号！";
  else if (checkEmpty(*cardNoField_))
    problem = "请填写证件号码";
  else if (checkEmpty(*macTxt_))
    problem = "请填写短信验证码";
  if (problem) {
    showErrorMsg(problem);
    return;
  }
  // The texts are copied before the push, so the reset screen holds them when it appears. Without
  // a navigation controller nothing opens and the new screen is released on return.
  auto reset = std::make_shared<ResetPasswordViewController>();
  reset->macTxt = macTxt_->text();
  reset->phoneNo = phoneTextField_->text();
  reset->cardNo = cardNoField_->text();
  reset->nameTxt = nameTextField_->text();
  if (auto* nav = navigationController()) nav->pushViewController(reset, true);
}

void FindPasswordViewController::back() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
