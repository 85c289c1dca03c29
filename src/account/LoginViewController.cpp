#include "account/LoginViewController.h"

#include <mutex>

#include "account/AccountTexts.h"
#include "account/FindPasswordViewController.h"
#include "account/RegisterViewController.h"
#include "account/VKAddressBook.h"
#include "account/VKVersionCheck.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Singletons.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/LumoAppDelegate.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using platform::Button;
using platform::Image;
using platform::Rect;
using platform::TextField;
using platform::Value;

namespace {

constexpr const char* kAccountPrompt = "请输入登录手机号码";
constexpr const char* kAccountWrong = "请输入正确的手机号码";
constexpr const char* kPasswordPrompt = "请输入登录密码";

struct RefreshSlot {
  std::mutex mutex;
  LoginViewController::MessageRefresh refresh;
};

RefreshSlot& refreshSlot() {
  static auto* slot = [] {
    auto* s = new RefreshSlot;
    platform::Singletons::registerReset("LoginViewController.refresh", [s] {
      std::lock_guard lock(s->mutex);
      s->refresh = nullptr;
    });
    return s;
  }();
  return *slot;
}

std::shared_ptr<TextField> makeField(const std::string& outlet, Rect frame) {
  auto field = std::make_shared<TextField>(frame);
  field->setOutletName(outlet);
  field->setBorderStyle(platform::BorderStyle::RoundedRect);
  field->setBackgroundColor(platform::Color::white());
  return field;
}

std::shared_ptr<Button> makeButton(const std::string& outlet, const std::string& title, Rect frame) {
  auto button = std::make_shared<Button>(frame);
  button->setOutletName(outlet);
  button->setTitle(title);
  return button;
}

}  // namespace

void setLoginFieldLeftView(TextField& field, const std::string& imageName) {
  auto picture = std::make_shared<platform::ImageView>(Rect(0, 0, 40, 25));
  picture->setImage(UIImageSize::imageName(imageName));
  picture->setContentMode(platform::ContentMode::ScaleAspectFit);
  field.setLeftView(picture);
  field.setLeftViewMode(platform::ViewMode::Always);
}

void LoginViewController::setMessageRefresh(MessageRefresh refresh) {
  std::lock_guard lock(refreshSlot().mutex);
  refreshSlot().refresh = std::move(refresh);
}

LoginViewController::LoginViewController(std::string nibName) : MirelUIViewController(std::move(nibName)) {}

std::shared_ptr<PyConnDelegate> LoginViewController::self() {
  return std::static_pointer_cast<PyConnDelegate>(
      std::static_pointer_cast<LoginViewController>(shared_from_this()));
}

// The layout: logo, the two fields, the login button, the register and forgot-password buttons,
// and a cancel button standing in for the hidden navigation bar's left item.
void LoginViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  cancelBtn_ = makeButton("cancelBtn", "取消", Rect(10, 26, 50, 30));
  cancelBtn_->setImage(Image::named("back@2x.png"));
  logoImage_ = std::make_shared<platform::ImageView>(Rect(110, 60, 100, 100));
  logoImage_->setOutletName("logoImage");
  logoImage_->setImage(Image::named("logo"));
  accountTextField_ = makeField("accountTextField", Rect(20, 180, 280, 44));
  accountTextField_->setKeyboardType(platform::KeyboardType::NumberPad);
  passwordTextField_ = makeField("passwordTextField", Rect(20, 234, 280, 44));
  passwordTextField_->setSecureTextEntry(true);
  passwordTextField_->setReturnKeyType(platform::ReturnKeyType::Go);
  submitBtn_ = makeButton("submitBtn", "登录", Rect(20, 300, 280, 44));
  registerBtn_ = makeButton("registerBtn", "注册", Rect(20, 360, 120, 30));
  findPasswordBtn_ = makeButton("findPasswordBtn", "忘记密码", Rect(180, 360, 120, 30));
  for (auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
           cancelBtn_, logoImage_, accountTextField_, passwordTextField_, submitBtn_, registerBtn_,
           findPasswordBtn_})
    root->addSubview(v);
  setView(root);
}

void LoginViewController::viewDidLoad() {
  MirelUIViewController::viewDidLoad();
  setTitle("登录");
  VKAddressBook::sharedVKAddressBook();

  auto back =
      std::make_shared<VKBarButtonItem>(Image::named("back@2x.png"), platform::BarButtonItemStyle::Plain,
                                        screenAction(this, &LoginViewController::leftAction));
  setLeftItem(navigationItem(), back);
  if (auto* nav = navigationController()) hideNavBar_ = nav->isNavigationBarHidden();
  view().setBackgroundColor(kScreenBackground);
  view().setOpaque(true);

  setLoginFieldLeftView(*accountTextField_, "login_account");
  accountTextField_->setPlaceholder(kAccountPrompt);
  accountTextField_->setText(ModelUserInfo::lastLoginAccount());
  accountTextField_->setDelegate(this);
  setLoginFieldLeftView(*passwordTextField_, "login_password");
  passwordTextField_->setPlaceholder(kPasswordPrompt);
  passwordTextField_->setDelegate(this);

  submitBtn_->setBackgroundImage(Image::withColor(kPrimaryButtonColor), platform::StateNormal);
  submitBtn_->setCornerRadius(2);

  submitBtn_->addTarget(platform::TouchUpInside, screenAction(this, &LoginViewController::loginAction), this);
  registerBtn_->addTarget(platform::TouchUpInside, screenAction(this, &LoginViewController::registAction),
                          this);
  findPasswordBtn_->addTarget(platform::TouchUpInside,
                              screenAction(this, &LoginViewController::findPasswordAction), this);
  cancelBtn_->addTarget(platform::TouchUpInside, screenAction(this, &LoginViewController::leftAction), this);

  // Silent version check; the request layer and its alert keep the checker alive.
  VKVersionCheck::create()->startCheck(false, [](const std::optional<std::string>&) {});
}

void LoginViewController::viewWillAppear(bool animated) {
  MirelUIViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(hideNavBar_);
  ModelUserInfo::ClearUserInfoDic();
}

void LoginViewController::endEditing() {
  if (isViewLoaded()) view().endEditing(true);
}

void LoginViewController::showAlert(const std::string& message) {
  MsgHelp::alertTitle(kAlertTitle, message, this);
}

void LoginViewController::loginAction() {
  // A login is out (see below): the return key of a field starts no second one either. Without
  // the button the view was unloaded: there are no fields to read.
  if (!submitBtn_ || !submitBtn_->isEnabled()) return;
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("UserLogin"))) return;
  std::string account = accountTextField_->text();
  if (!StringValide::isPhoneNumberString(account)) {
    showAlert(kAccountWrong);
    return;
  }
  if (checkEmpty(*passwordTextField_)) {
    showAlert(kPasswordPrompt);
    return;
  }
  Value param = Value::dict({{"application", "UserLogin"},
                             {"mobileNo", account},
                             {"password", passwordTextField_->text()},
                             {"token", kTokenBeforeLogin},
                             {"phone", account},
                             {"encodetype", kEncodeUserPassword},
                             {"obj_loading", "登录中"}});
  // A password its block cannot carry would be refused by the request layer without a word.
  if (auto unfit = passwordBlockProblem(passwordTextField_->text(), param)) {
    passwordProblem_ = *unfit;
    showAlert(*unfit);
    return;
  }
  MsgHelp::defaultMsgHelp()->startHUDmessage("登录中...", &view());
  // The button stays off until the answer: the shared busy indicator that covers the screen is
  // taken down by any other request's failure (this screen's own version check), which would let a
  // second "UserLogin" start while the first is out.
  submitBtn_->setEnabled(false);
  PyConn::AsyncRequest(self(), LumoAppDelegate::apiURLString(), param);
}

void LoginViewController::registAction() {
  if (auto* nav = navigationController())
    nav->pushViewController(std::make_shared<RegisterViewController>("RegisterViewController"), true);
}

void LoginViewController::findPasswordAction() {
  if (auto* nav = navigationController())
    nav->pushViewController(std::make_shared<FindPasswordViewController>("FindPasswordViewController"), true);
}

void LoginViewController::leftAction() {
  auto keep = shared_from_this();
  ModelUserInfo::shareModelUserInfo()->hadLogin();
  dismissViewControllerAnimated(true);
}

bool LoginViewController::textFieldShouldReturn(TextField&) {
  loginAction();
  return true;
}

void LoginViewController::alertView_didDismissWithButtonIndex(platform::AlertView& alert, int) {
  const std::string& message = alert.message();
  // An alert closed after the view was unloaded has no field left to focus (the outlets are gone).
  if (!accountTextField_ || !passwordTextField_) return;
  if (message == kAccountPrompt || message == kAccountWrong) {
    accountTextField_->becomeFirstResponder();
  } else if (message == kPasswordPrompt || (!passwordProblem_.empty() && message == passwordProblem_)) {
    // The alert of a password its block cannot carry (see loginAction) concerns the password too;
    // before any such alert there is none, and an alert of an empty server text changes nothing.
    passwordTextField_->becomeFirstResponder();
  }
}

void LoginViewController::viewDidUnload() {
  MirelUIViewController::viewDidUnload();
  logoImage_.reset();
  accountTextField_.reset();
  passwordTextField_.reset();
  submitBtn_.reset();
}

void LoginViewController::requestFinished(const PyRequestRef& request) {
  // The login is no longer out: the button turned off at sending (a second "UserLogin" would
  // start while the first is out, see loginAction) comes back; none after the view let go of it.
  if (submitBtn_) submitBtn_->setEnabled(true);
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  auto reply = PyConn::parseRequest(*request);
  if (!reply) {
    showAlert(kNetworkErrorText);
    return;
  }
  if ((*reply)["application"].asString() == "UserLogin") handleUserLoginReq(*reply);
}

void LoginViewController::requestFailed(const PyRequestRef& request) {
  // The login is no longer out: the button turned off at sending (see loginAction) comes back.
  if (submitBtn_) submitBtn_->setEnabled(true);
  // A refused request never reached a server: the endpoint stays.
  if (!request->isRefused()) LumoAppDelegate::setApiIndexValue();
}

void LoginViewController::handleUserLoginReq(const Value& reply) {
  std::string code = reply["respCode"].asString();
  if (code == kRespUnknownUser) {
    showAlert("用户名不存在！");
    return;
  }
  if (code != kRespOk) {
    showAlert(reply["respDesc"].asString());
    return;
  }
  // A reply after the view was unloaded finds no password field left to empty.
  if (passwordTextField_) passwordTextField_->setText("");
  MsgHelp::defaultMsgHelp()->startHUDmessage("登录成功");
  ModelUserInfo::userDidLogin(reply);
  MessageRefresh refresh;
  {
    std::lock_guard lock(refreshSlot().mutex);
    refresh = refreshSlot().refresh;
  }
  if (refresh) {
    refresh(false);
    refresh(true);
  }
  auto keep = shared_from_this();
  dismissViewControllerAnimated(false, [keep] {
    MsgHelp::defaultMsgHelp()->stopHUDmessage();
    ModelUserInfo::shareModelUserInfo()->hadLogin();
  });
}

}  // namespace lumo
