#include "withdrawal/WithdrawNextViewController.h"

#include "account/PasswordBlockProblem.h"
#include "account/SMSButton.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/DateText.h"
#include "foundation/services/Money.h"
#include "payment/RQPOSManager.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

std::string loginEntry(const std::string& key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v ? v->asString() : std::string();
}

}  // namespace

WithdrawNextViewController::WithdrawNextViewController() : LumoViewController("WithdrawNextViewController") {}

WithdrawNextViewController::~WithdrawNextViewController() {
  // The typed login password does not outlive the screen (secrets are wiped after use).
  if (passwordText_) passwordText_->setText("");
}

void WithdrawNextViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scrollV_ = addFormScroll(*root, "scrollV");
  View& form = *scrollV_;
  auto caption = [&form](const std::string& text, double y) {
    addLabel(form, {}, Rect(10, y, 90, 30), text);
  };
  caption("提款金额", 10);
  transAmtLabel_ = addLabel(form, "transAmtLabel", Rect(100, 10, 210, 30));
  caption("账户名", 44);
  transName_ = addLabel(form, "transName", Rect(100, 44, 210, 30));
  caption("提款账户", 78);
  torvaAccount_ = addLabel(form, "torvaAccount", Rect(100, 78, 210, 30));
  passwordText_ =
      addField<SecurityPasswordField>(form, "passwordText", "请输入登录密码", Rect(10, 120, 300, 40));
  passwordText_->setSecureTextEntry(true);
  macText_ = addField(form, "macText", "请输入手机验证码", Rect(10, 170, 170, 40));
  macText_->setKeyboardType(KeyboardType::NumberPad);
  smsHolder_ = std::make_shared<VKButtonSMS>(Rect(190, 170, 120, 40));
  smsHolder_->setOutletName("smsHolder");
  form.addSubview(smsHolder_);
  nextBtn_ = addMainButton(form, "nextBtn", "确认提款", Rect(10, 230, 300, 44));
  fitFormContent(*scrollV_);
  setView(root);
}

void WithdrawNextViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("交易确认");
  initBackTitle(std::string("back"));
  auto sms = SMSButton::sharedSMSButton();
  sms->setSmsType("TorvaAcctPay");
  sms->setForSelf(true);
  sms->setTxtField(nullptr);
  transAmtLabel_->setText("￥" + yuanTextOfFen(transAmt_));
  transName_->setText(loginEntry("realName"));
  torvaAccount_->setText(loginEntry("mobileNo"));
  macText_->setTextColor(Color::white());
  // The code is typed in white: its field is dark grey, or the code could not be read.
  macText_->setBackgroundColor(UtilsUI::colorWithHexString("6f7278").value_or(Color::gray()));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawNextViewController::nextBtnClick), this);
}

void WithdrawNextViewController::nextBtnClick() {
  // A cash-out in flight, or one already done, is not sent again: a second tap would cash out twice.
  if (running_ || done_) return;
  if (ModelTradeControl::skipByRequest(cashSwitchKey(cashTypeKey_))) return;
  if (isBlank(passwordText_->text())) return showErrorMsg("请输入登录密码");
  if (isBlank(macText_->text())) return showErrorMsg("请输入手机验证码");
  std::string password = passwordText_->text();
  Value param = Value::dict({{"application", "TorvaCash"},
                             {"mobileNo", loginEntry("mobileNo")},
                             {"cardIdx", bankcard_.cardIdx.value_or("")},
                             {"cardTag", bankcard_.cardTag.value_or("")},
                             {"cashAmt", std::to_string(transAmt_)},
                             {"password", password},
                             {"encodetype", "userpassword"},
                             {"cashType", cashTypeKey_},
                             {"obj_loading", "正在处理,请稍等..."}});
  // A password its block cannot carry would be refused by the request layer without a word; it
  // is refused before a new serial is taken, as nothing is sent.
  if (auto unfit = passwordBlockProblem(password, param)) {
    crypto::wipe(password);
    return showErrorMsg(*unfit);
  }
  if (transLogNo_.empty()) {
    // A new cash-out: its serial, date and time are kept until it is answered.
    const auto now = Clock::wallNow();
    transLogNo_ = RQPOSManager::getTransLogo();
    transDate_ = DateText::format(now, "yyyyMMdd");
    transTime_ = DateText::format(now, "HHmmss");
    sentMac_ = macText_->text();
  }
  // Not the code typed now on a retry: a new code would make it another cash-out, paid twice.
  param["mobileMac"] = sentMac_;
  // Fault mended (a cash-out paid twice): the serial, date and time let the server take a retry
  // after a lost reply for the same cash-out.
  param["transLogNo"] = transLogNo_;
  param["transDate"] = transDate_;
  param["transTime"] = transTime_;
  running_ = true;
  PyConn::AsyncRequest(requestDelegate(), param);
  crypto::wipe(password);
}

void WithdrawNextViewController::requestFinished(const PyRequestRef& request) {
  // Any reply ends the one cash-out in flight, whatever its name (else the confirm stays locked).
  running_ = false;
  auto reply = request ? parseRequest(*request) : std::nullopt;
  // No readable reply: the outcome is unknown, so the serial stays for the retry.
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == "TorvaCash")
    handleTorvaCash(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void WithdrawNextViewController::requestFailed(const PyRequestRef&) {
  // A failed connection ends the cash-out in flight too, or the confirm would stay locked for good.
  running_ = false;
}

void WithdrawNextViewController::handleTorvaCash(const Value& reply) {
  if (reply.getString("respCode") != kOk) {
    // A refusal was answered: the corrected confirm is a new cash-out. Not so when the server
    // still answers the first one (a repeat while it runs): a retry asks for its reply.
    if (reply.getString("respCode") != kStillAnsweredCode) transLogNo_.clear();
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  done_ = true;
  showInfo(reply.getString("respDesc"));
  RunLoop::main().postDelayed(seconds(kGoHomeDelay), screenAction(this, &WithdrawNextViewController::goHome),
                              this, "goHome");
}

void WithdrawNextViewController::goHome() {
  // Outside a navigation stack there is no root to return to (a null stack: a crash).
  if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

}  // namespace lumo
