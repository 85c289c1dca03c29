#include "withdrawal/PassportViewController.h"

#include "account/SMSButton.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

constexpr const char* kPwdOperation = "UserUpdatePwd";
constexpr size_t kPwdMinLength = 6;

}  // namespace

PassportViewController::PassportViewController() : LumoViewController("PassportViewController") {
  setTitle("修改密码");
}

PassportViewController::~PassportViewController() {
  clearPasswords();
}

void PassportViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  const struct {
    const char* outlet;
    const char* prompt;
    double y;
  } rows[] = {{"oldPwdTxt", "请输入原密码", 10},
              {"newPasswdTxt", "请输入新密码", 70},
              {"newPasswdTxt2", "请再次输入新密码", 120}};
  for (const auto& r : rows) {
    auto bg = std::make_shared<ImageView>(Rect(10, r.y, 300, 40));
    bg->setOutletName("bgView");
    root->addSubview(bg);
    bgViews_.push_back(bg);
  }
  oldPwdTxt_ =
      addField<SecurityPasswordField>(*root, rows[0].outlet, rows[0].prompt, Rect(10, rows[0].y, 300, 40));
  newPasswdTxt_ =
      addField<SecurityPasswordField>(*root, rows[1].outlet, rows[1].prompt, Rect(10, rows[1].y, 300, 40));
  newPasswdTxt2_ =
      addField<SecurityPasswordField>(*root, rows[2].outlet, rows[2].prompt, Rect(10, rows[2].y, 300, 40));
  for (auto* f : {oldPwdTxt_.get(), newPasswdTxt_.get(), newPasswdTxt2_.get()}) f->setSecureTextEntry(true);
  macTxt_ = addField(*root, "macTxt", "请输入短信验证码", Rect(10, 170, 170, 40));
  macTxt_->setKeyboardType(KeyboardType::NumberPad);
  smsHolder_ = std::make_shared<VKButtonSMS>(Rect(190, 170, 120, 40));
  smsHolder_->setOutletName("smsHolder");
  root->addSubview(smsHolder_);
  nextBtn_ = addMainButton(*root, "nextBtn", "确认修改", Rect(10, 230, 300, 44));
  setView(root);
}

void PassportViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  auto sms = SMSButton::sharedSMSButton();
  sms->setTxtField(nullptr);
  sms->setSmsType(kPwdOperation);
  sms->setForSelf(true);
  auto bg = Image::named("v2_label_bg.png")->stretchable(5, 5);
  for (auto& v : bgViews_) v->setImage(bg);
  const Color grey = UtilsUI::colorWithHexString("6f7278").value_or(Color::gray());
  for (auto* f : {oldPwdTxt_.get(), newPasswdTxt_.get(), newPasswdTxt2_.get()}) f->setTextColor(grey);
  macTxt_->setTextColor(Color::white());
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &PassportViewController::submicClick), this);
}

void PassportViewController::alert(const std::string& message) {
  showMessage(message, "出错了", "确认", std::nullopt);
}

void PassportViewController::submicClick() {
  if (ModelTradeControl::skipByRequest(switchKey(kPwdOperation))) return;
  const std::string& old = oldPwdTxt_->text();
  const std::string& fresh = newPasswdTxt_->text();
  const std::string& again = newPasswdTxt2_->text();
  if (StringAdditions::isEmptyOrWhitespace(old)) return alert("请填写原密码");
  if (StringAdditions::isEmptyOrWhitespace(fresh)) return alert("请填写新密码");
  // Characters count, not bytes: two Chinese characters are not six.
  if (utf::utf16Length(fresh) < kPwdMinLength || utf::utf16Length(again) < kPwdMinLength)
    return showErrorMsg("密码不能少于6位");
  if (fresh != again) return alert("两次密码不匹配");
  if (fresh == old) return alert("新密码和原密码不能一样!");
  if (checkEmpty(*macTxt_)) return showErrorMsg("请填写短信验证码");
  std::string password = old, newPassword = fresh;
  // "userpassword": the request layer sends both only as password blocks.
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", kPwdOperation},
                                                       {"mobileNo", loginRecordText("mobileNo")},
                                                       {"password", password},
                                                       {"newPassword", newPassword},
                                                       {"mobileMac", macTxt_->text()},
                                                       {"encodetype", "userpassword"},
                                                       {"obj_loading", "正在操作,请稍候..."}}));
  crypto::wipe(password);
  crypto::wipe(newPassword);
}

void PassportViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") != kPwdOperation) return;
  if (reply->getString("respCode") != kOk) return showErrorMsg(reply->getString("respDesc"));
  showErrorMsg("密码修改成功");
  clearPasswords();
  RunLoop::main().postDelayed(seconds(2.0), screenAction(this, &PassportViewController::returnToParent), this,
                              "returnToParent");
}

void PassportViewController::returnToParent() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PassportViewController::clearPasswords() {
  for (auto* f : {oldPwdTxt_.get(), newPasswdTxt_.get(), newPasswdTxt2_.get()})
    if (f) f->setText({});
}

}  // namespace lumo
