/*
 * Shows the password form as a table of four cells, checks the entries and sends the change. The
 * cells are built once in loadView and kept as members, so typed text does not depend on cell
 * reuse. submicClick stops at the first check that fails; when all pass, the request goes out and
 * its answer returns through requestFinished to handleUserUpdatePwd. Success clears the password
 * fields and closes the screen after a delay, while a refusal leaves them filled for another try.
 */
#include "withdrawal/PassportViewController.h"

#include "account/PasswordBlockProblem.h"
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

// One name serves the SMS type, the switch key, the request's "application" and the match of the
// reply, so these stay in step.
constexpr const char* kPwdOperation = "UserUpdatePwd";
// Counted in UTF-16 units and applied to the new password and its repetition; the current password
// is not held to it.
constexpr size_t kPwdMinLength = 6;
// The height callback in the header returns 50.0 on its own, so a change here must be made there
// too.
constexpr double kRowHeight = 50;

}  // namespace

PassportViewController::PassportViewController() : LumoViewController("PassportViewController") {
  setTitle("修改密码");
}

PassportViewController::~PassportViewController() {
  clearPasswords();
}

void PassportViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  // A cell of the form: the field's background picture and the field.
  auto cell = [](const std::string& outlet) {
    auto c = std::make_shared<TableViewCell>(TableViewCellStyle::Default, outlet);
    c->setOutletName(outlet);
    c->setSelectionStyle(CellSelectionStyle::None);
    c->setFrame(Rect(0, 0, 320, kRowHeight));
    c->contentView().setFrame(Rect(0, 0, 320, kRowHeight));
    return c;
  };
  // Fills the cell member passed by reference and returns the field placed in it. The background
  // is added before the field so that it lies beneath, and is also kept in bgViews_ because
  // viewDidLoad gives it its picture later.
  auto secureRow = [&](std::shared_ptr<TableViewCell>& c, const std::string& cellName,
                       const std::string& outlet, const std::string& prompt) {
    c = cell(cellName);
    auto bg = std::make_shared<ImageView>(Rect(10, 5, 300, 40));
    bg->setOutletName("bgView");
    c->contentView().addSubview(bg);
    bgViews_.push_back(bg);
    auto field = addField<SecurityPasswordField>(c->contentView(), outlet, prompt, Rect(10, 5, 300, 40));
    field->setSecureTextEntry(true);
    return field;
  };
  oldPwdTxt_ = secureRow(oldPasswdCell_, "oldPasswdCell", "oldPwdTxt", "请输入原密码");
  newPasswdTxt_ = secureRow(newPasswdCell_, "newPasswdCell", "newPasswdTxt", "请输入新密码");
  newPasswdTxt2_ = secureRow(newPasswdCell2_, "newPasswdCell2", "newPasswdTxt2", "请再次输入新密码");
  macCell_ = cell("macCell");
  macTxt_ = addField(macCell_->contentView(), "macTxt", "请输入短信验证码", Rect(10, 5, 170, 40));
  macTxt_->setKeyboardType(KeyboardType::NumberPad);
  // The code is typed in white (set on loading): its field is dark grey, or the code could not be read.
  macTxt_->setBackgroundColor(UtilsUI::colorWithHexString("6f7278").value_or(Color::gray()));
  smsHolder_ = std::make_shared<VKButtonSMS>(Rect(190, 5, 120, 40));
  smsHolder_->setOutletName("smsHolder");
  macCell_->contentView().addSubview(smsHolder_);
  passwdTbl_ = std::make_shared<TableView>(Rect(0, 0, 320, 250), TableViewStyle::Grouped);
  passwdTbl_->setOutletName("passwdTbl");
  passwdTbl_->setRowHeight(kRowHeight);
  passwdTbl_->setDataSource(this);
  passwdTbl_->setDelegate(this);
  root->addSubview(passwdTbl_);
  nextBtn_ = addMainButton(*root, "nextBtn", "确认修改", Rect(10, 260, 300, 44));
  setView(root);
}

int PassportViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  return section == 0 ? 1 : 3;
}

TableViewCellRef PassportViewController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 0) return oldPasswdCell_;
  switch (ip.row) {
    case 0:
      return newPasswdCell_;
    case 1:
      return newPasswdCell2_;
    // Row 2, the SMS code: section 1 reports three rows, so no higher one is asked for.
    default:
      return macCell_;
  }
}

void PassportViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  auto sms = SMSButton::sharedSMSButton();
  // The SMS button object is shared, so settings left by another screen are replaced here: no
  // number field, this operation's type, and the account's own number as the target.
  sms->setTxtField(nullptr);
  sms->setSmsType(kPwdOperation);
  sms->setForSelf(true);
  auto bg = Image::named("v2_label_bg.png")->stretchable(5, 5);
  for (auto& v : bgViews_) v->setImage(bg);
  const Color grey = UtilsUI::colorWithHexString("6f7278").value_or(Color::gray());
  for (auto* f : {oldPwdTxt_.get(), newPasswdTxt_.get(), newPasswdTxt2_.get()}) f->setTextColor(grey);
  macTxt_->setTextColor(Color::white());
  passwdTbl_->setBackgroundView(nullptr);
  passwdTbl_->setBackgroundColor(Color::clear());
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &PassportViewController::submicClick), this);
}

void PassportViewController::alert(const std::string& message) {
  showMessage(message, "出错了", "确认", std::nullopt);
}

void PassportViewController::submicClick() {
  // Asked before the fields are read: a true answer ends the tap with no check and no request.
  if (ModelTradeControl::skipByRequest(switchKey(kPwdOperation))) return;
  const std::string& old = oldPwdTxt_->text();
  const std::string& fresh = newPasswdTxt_->text();
  const std::string& again = newPasswdTxt2_->text();
  if (StringAdditions::isEmptyOrWhitespace(old)) return alert("请填写原密码");
  if (StringAdditions::isEmptyOrWhitespace(fresh)) return alert("请填写新密码");
  // Characters count, not bytes: two Chinese characters are not six.
  if (utf::utf16Length(fresh) < kPwdMinLength || utf::utf16Length(again) < kPwdMinLength)
    return showErrorMsg("密码不能少于6位");
  // Reached only when both entries have at least six units: "abc123" repeated as "abc12" gets the
  // length message above, not this one.
  if (fresh != again) return alert("两次密码不匹配");
  if (fresh == old) return alert("新密码和原密码不能一样!");
  if (checkEmpty(*macTxt_)) return showErrorMsg("请填写短信验证码");
  // Working copies: wiping them below leaves the fields' own text intact, which the block checks
  // still read and the user may need for another try.
  std::string password = old, newPassword = fresh;
  // "userpassword": the request layer sends both only as password blocks.
  Value param = Value::dict({{"application", kPwdOperation},
                             {"mobileNo", loginRecordText("mobileNo")},
                             {"password", password},
                             {"newPassword", newPassword},
                             {"mobileMac", macTxt_->text()},
                             {"encodetype", "userpassword"},
                             {"obj_loading", "正在操作,请稍候..."}});
  crypto::wipe(password);
  crypto::wipe(newPassword);
  // A password its block cannot carry would be refused by the request layer without a word.
  if (auto unfit = passwordBlockProblem(fresh, param)) return showErrorMsg(*unfit);
  // The new password is checked first; the prefix "原" tells the user that this message is about
  // the current one.
  if (auto unfit = passwordBlockProblem(old, param)) return showErrorMsg("原" + *unfit);
  PyConn::AsyncRequest(requestDelegate(), param);
}

// A null request and a reply that cannot be parsed end in the same network message. A reply for
// another "application" is dropped silently.
void PassportViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == kPwdOperation) handleUserUpdatePwd(*reply);
}

void PassportViewController::handleUserUpdatePwd(const Value& reply) {
  // On a refusal the fields keep their text, so the user can correct one entry and send again.
  if (reply.getString("respCode") != kOk) return showErrorMsg(reply.getString("respDesc"));
  showErrorMsg("密码修改成功");
  // The passwords are spent: they are wiped now rather than kept in memory until the screen goes.
  clearPasswords();
  // The two seconds leave the success message time to be read before the screen closes.
  RunLoop::main().postDelayed(seconds(2.0), screenAction(this, &PassportViewController::returnToParent), this,
                              "returnToParent");
}

void PassportViewController::returnToParent() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Also called by the destructor, when the fields are still null if the view was never loaded;
// hence the check on each pointer.
void PassportViewController::clearPasswords() {
  for (auto* f : {oldPwdTxt_.get(), newPasswdTxt_.get(), newPasswdTxt2_.get()})
    if (f) f->setText({});
}

}  // namespace lumo
