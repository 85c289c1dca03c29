/*
 * Builds a root screen, a login screen and a paged guide from small helpers that create a control,
 * name it and add it to the view. The root screen's button opens the login screen through the app
 * delegate; login sends one request, and requestFinished or requestFailed handles the outcome. The
 * root and login screens share the login record in ModelUserInfo: showing login clears it, a
 * successful reply fills it, and the root screen reads it again each time it is about to appear.
 * The controls exist only once viewDidLoad has run.
 */
#include "shell/StandInScreens.h"

#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/LumoAppDelegate.h"
#include "shell/MsgHelp.h"
#include "shell/OEM.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

namespace {

std::shared_ptr<Label> addLabel(View& parent, const std::string& outlet, Rect frame,
                                const std::string& text) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  label->setText(text);
  label->setTextAlignment(TextAlignment::Center);
  parent.addSubview(label);
  return label;
}

std::shared_ptr<Button> addButton(View& parent, const std::string& outlet, Rect frame,
                                  const std::string& title, std::function<void()> action) {
  auto button = std::make_shared<Button>(frame, ButtonType::Custom);
  button->setOutletName(outlet);
  button->setTitle(title);
  // The pressed control is dropped, so callers pass a plain function without arguments. An empty
  // `action` would throw std::bad_function_call on the press.
  button->addTarget(TouchUpInside, [action = std::move(action)](Control&) { action(); });
  parent.addSubview(button);
  return button;
}

std::shared_ptr<TextField> addField(View& parent, const std::string& outlet, Rect frame,
                                    const std::string& placeholder, bool secure) {
  auto field = std::make_shared<TextField>(frame);
  field->setOutletName(outlet);
  // `secure` also picks the keyboard: the account field (false) gets the number pad, the password
  // field (true) the default one.
  MirelUIViewController::setTextInputProperty(*field, BorderStyle::RoundedRect, placeholder, secure,
                                              secure ? KeyboardType::Default : KeyboardType::NumberPad);
  LumoViewController::textFeildIndent(*field);
  parent.addSubview(field);
  return field;
}

}  // namespace

void RootStandInViewController::viewDidLoad() {
  setTitle(OEM::valueFor("name").value_or("Lumo"));
  LumoViewController::viewDidLoad();
  // Without a configured name the title falls back to "Lumo", but the greeting simply ends after
  // its fixed text.
  addLabel(view(), "welcome", Rect(20, 40, 280, 30), "欢迎使用" + OEM::valueFor("name").value_or(""));
  stateLabel_ = addLabel(view(), "loginState", Rect(20, 80, 280, 30), "");
  // The app delegate is looked up at the press, so the button does nothing when there is none.
  loginButton_ = addButton(view(), "signIn", Rect(20, 130, 280, 44), "登录", [] {
    if (auto app = LumoAppDelegate::defaultDelegate()) app->openLoginViewController();
  });
}

void RootStandInViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  refresh();
}

void RootStandInViewController::refresh() {
  // viewDidLoad sets the label before the button and refresh runs after both, so this one check
  // covers the two controls.
  if (!stateLabel_) return;
  if (ModelUserInfo::userDidLogin()) {
    stateLabel_->setText("已登录：" + ModelUserInfo::lastLoginAccount());
    loginButton_->setHidden(true);
  } else {
    stateLabel_->setText("未登录");
    loginButton_->setHidden(false);
  }
}

void LoginStandInViewController::viewDidLoad() {
  setTitle("登录");
  LumoViewController::viewDidLoad();
  account_ = addField(view(), "account", Rect(20, 40, 280, 40), "请输入手机号", false);
  // Filled once at load, before viewWillAppear clears the login record; showing the loaded screen
  // again does not refill the field.
  account_->setText(ModelUserInfo::lastLoginAccount());
  password_ = addField(view(), "password", Rect(20, 90, 280, 40), "请输入登录密码", true);
  addButton(view(), "login", Rect(20, 150, 280, 44), "登录",
            screenAction(this, &LoginStandInViewController::login));
  addButton(view(), "back", Rect(20, 210, 280, 44), "返回",
            screenAction(this, &LoginStandInViewController::back));
}

void LoginStandInViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
  // Opening the login screen logs the user out.
  ModelUserInfo::ClearUserInfoDic();
}

void LoginStandInViewController::login() {
  if (checkEmpty(*account_)) {
    showInfo("请输入手机号");
    return;
  }
  if (checkEmpty(*password_)) {
    showInfo("请输入登录密码");
    return;
  }
  // requestFinished drops replies whose "application" is not "UserLogin", so the name must stay
  // the same in both places.
  Value params = Value::dict({{"application", "UserLogin"},
                              {"mobileNo", account_->text()},
                              {"password", password_->text()},
                              {"encodetype", "userpassword"},
                              {"obj_loading", "正在登录..."}});
  PyConn::AsyncRequest(requestDelegate(), params);
}

void LoginStandInViewController::back() {
  // Leaving without a login calls hadLogin too, here before the dismissal; after a successful
  // login it runs once the dismissal completes.
  ModelUserInfo::shareModelUserInfo()->hadLogin();
  dismissViewControllerAnimated(true);
}

void LoginStandInViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  if (reply->getString("application") != "UserLogin") return;
  const std::string code = reply->getString("respCode");
  // Tested ahead of the general failure branch, which would otherwise show the server's "respDesc"
  // in place of this fixed text.
  if (code == "0077") {
    AlertView::make(kAlertTitle, "用户名不存在！", nullptr, std::string(kAlertOkButton))->show();
    return;
  }
  if (code != "0000") {
    AlertView::make(kAlertTitle, reply->getString("respDesc"), nullptr, std::string(kAlertOkButton))->show();
    return;
  }
  password_->setText("");
  MsgHelp::defaultMsgHelp()->startHUDmessage("登录成功");
  // This overload takes the reply, while refresh calls the one without arguments as a question. It
  // runs before the dismissal so that the root screen finds the new state when it appears.
  ModelUserInfo::userDidLogin(*reply);
  // The callback captures nothing of this screen, so it does not depend on the screen outliving
  // its dismissal.
  dismissViewControllerAnimated(false, [] {
    MsgHelp::defaultMsgHelp()->stopHUDmessage();
    ModelUserInfo::shareModelUserInfo()->hadLogin();
  });
}

void LoginStandInViewController::requestFailed(const PyRequestRef& request) {
  // Only a request that reached for the server and got no reply says the address may be down;
  // a request refused before sending says nothing about the server.
  if (request && !request->isRefused()) LumoAppDelegate::setApiIndexValue();
}

void GuideStandInViewController::viewDidLoad() {
  setTitle("欢迎使用");
  LumoViewController::viewDidLoad();
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
  pageLabel_ = addLabel(view(), "guidePage", Rect(20, 200, 280, 30), "");
  button_ = addButton(view(), "guideNext", Rect(20, 400, 280, 44), "",
                      screenAction(this, &GuideStandInViewController::nextPage));
  // Fills in the page text and button title left empty above, so it must follow the creation of
  // both controls.
  show();
}

void GuideStandInViewController::show() {
  // `page_` counts from 0. With 3 pages, page_ 0 shows "1 / 3" and the next-page title; page_ 2
  // shows "3 / 3", and as 3 < 3 is false the button gets the end title.
  pageLabel_->setText(std::to_string(page_ + 1) + " / " + std::to_string(pages_));
  button_->setTitle(page_ + 1 < pages_ ? "下一页" : "立即体验");
}

void GuideStandInViewController::nextPage() {
  if (page_ + 1 < pages_) {
    ++page_;
    show();
    return;
  }
  // The action is moved to a local first: a second press finds `onEnd_` empty, and the running
  // function stays alive even if it destroys this screen. The explicit reset is needed because a
  // moved-from std::function has an unspecified value.
  if (auto end = std::move(onEnd_)) {
    onEnd_ = nullptr;
    end();
  }
}

// The guide is not registered here: its constructor needs a page count and an end action.
void registerShellScreens() {
  ScreenRegistry::add<RootStandInViewController>("RootStandInViewController");
  ScreenRegistry::add<LoginStandInViewController>("LoginStandInViewController");
}

}  // namespace lumo
