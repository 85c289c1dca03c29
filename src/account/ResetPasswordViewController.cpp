/*
 * Takes a new password twice, rates the first entry while it is typed and sends it as
 * "RetrievePassword". Each edit of the first field runs checkPassword, which gets a level through
 * strengthLevel and checkStrong, then moves and colours the marker to suit. confirm compares the
 * two entries and builds the request from the password and the four public strings, which must be
 * filled in before it runs. The reply passes through requestFinished to handleRetrievePassword.
 */
#include "account/ResetPasswordViewController.h"

#include <algorithm>

#include "account/AccountTexts.h"
#include "foundation/records/ModelTradeControl.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/ScreenAction.h"

namespace lumo {

using platform::Color;
using platform::Rect;
using platform::Value;

namespace {

struct Strength {
  const char* word;
  Color color;
};

// Indexed directly by strengthLevel's 0 to 2, so it needs three entries, ordered from weakest to
// strongest.
const Strength kStrengths[] = {
    {"弱", Color::rgb(1, 0, 0)},
    {"中", Color::rgb(0.27, 0.51, 0.98)},
    {"强", Color::rgb(0, 1, 0)},
};

}  // namespace

ResetPasswordViewController::ResetPasswordViewController(std::string nibName)
    : LumoViewController(std::move(nibName)) {}

void ResetPasswordViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  psdField1_ = std::make_shared<SecurityPasswordField>(Rect(20, 20, 280, 44));
  psdField1_->setOutletName("psdField1");
  psdField1_->setPlaceholder("请输入新密码");
  psdField2_ = std::make_shared<SecurityPasswordField>(Rect(20, 74, 280, 44));
  psdField2_->setOutletName("psdField2");
  psdField2_->setPlaceholder("请再次输入新密码");
  // Both fields mask what is typed.
  psdField1_->setSecureTextEntry(true);
  psdField2_->setSecureTextEntry(true);
  // The three segments start at 0, 97 and 194: 96 wide plus a gap of 1, which is kStrengthStep.
  // strongCheckBar_ has the same size and is added after them, so it covers the segment of the
  // current level.
  level1View_ = std::make_shared<platform::View>(Rect(0, 130, 96, 6));
  level2View_ = std::make_shared<platform::View>(Rect(97, 130, 96, 6));
  level3View_ = std::make_shared<platform::View>(Rect(194, 130, 96, 6));
  level1View_->setOutletName("level1View");
  level2View_->setOutletName("level2View");
  level3View_->setOutletName("level3View");
  strongCheckBar_ = std::make_shared<platform::View>(Rect(0, 130, 96, 6));
  strongCheckBar_->setOutletName("strongCheckBar");
  strongCheckLabel_ = std::make_shared<platform::Label>(Rect(0, 140, 96, 20));
  strongCheckLabel_->setOutletName("strongCheckLabel");
  nextBtn_ = std::make_shared<platform::Button>(Rect(20, 180, 280, 44));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string("确定"));
  for (auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
           psdField1_, psdField2_, level1View_, level2View_, level3View_, strongCheckBar_, strongCheckLabel_,
           nextBtn_})
    root->addSubview(v);
  setView(root);
}

void ResetPasswordViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("找回密码");
  initBackTitle(std::string("back"));
  psdField1_->setDelegate(this);
  psdField1_->addTarget(platform::EditingChanged,
                        screenAction(this, &ResetPasswordViewController::checkPassword), this);
  psdField1_->setText("");
  nextBtn_->setBackgroundImage(platform::Image::withColor(kPrimaryButtonColor), platform::StateNormal);
  nextBtn_->setCornerRadius(2);
  nextBtn_->addTarget(platform::TouchUpInside, screenAction(this, &ResetPasswordViewController::confirm),
                      this);
}

int ResetPasswordViewController::charMode(char32_t c) {
  if (c >= '0' && c <= '9') return 1;
  if (c >= 'A' && c <= 'Z') return 2;
  if (c >= 'a' && c <= 'z') return 4;
  return 8;
}

// Bits above the lowest four are ignored: 13 (binary 1101) gives 3, and so does 29 (binary 11101).
int ResetPasswordViewController::bitTotal(int bits) {
  int total = 0;
  for (int i = 0; i < 4; ++i)
    if (bits & (1 << i)) ++total;
  return total;
}

// Repeats of a class add nothing, because its bit is already set. "Ab1" collects 2, 4 and 1,
// making 7 and a result of 3; "aaaa" gives 1. A character outside ASCII sets bit 8 through its
// lead byte.
int ResetPasswordViewController::checkStrong(std::string_view text) {
  int bits = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) == 0x80) continue;  // inside a multi-byte character
    bits |= byte < 0x80 ? charMode(byte) : 8;
  }
  return bitTotal(bits);
}

// Empty text gives 0 - 1 = -1, raised to 0, so it rates as the weakest level; four classes give 3,
// lowered to 2. Three and four classes thus look the same.
int ResetPasswordViewController::strengthLevel(std::string_view text) {
  return std::clamp(checkStrong(text) - 1, 0, 2);
}

// The rating is for display; confirm does not consult it.
void ResetPasswordViewController::checkPassword(platform::TextField& field) {
  int level = strengthLevel(field.text());
  const Strength& s = kStrengths[level];
  strongCheckBar_->setBackgroundColor(s.color);
  strongCheckLabel_->setTextColor(s.color);
  strongCheckLabel_->setText(s.word);
  // Only x changes: level 2 puts the bar and its word at 97 * 2 = 194, over the third segment.
  for (platform::View* v : {strongCheckBar_.get(), static_cast<platform::View*>(strongCheckLabel_.get())}) {
    Rect f = v->frame();
    v->setFrame(Rect(kStrengthStep * level, f.y(), f.width(), f.height()));
  }
}

// The entries are compared before the length is tested, so two short but different passwords get
// the mismatch message. As in registration, a true skipByRequest ends the call without a message.
void ResetPasswordViewController::confirm() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RetrievePassword"))) return;
  const std::string& password = psdField1_->text();
  if (password != psdField2_->text()) {
    showErrorMsg("两次密码输入不一致");
    return;
  }
  if (platform::utf::utf16Length(password) < static_cast<size_t>(kMinPasswordLength)) {
    showErrorMsg("密码不能少于" + std::to_string(kMinPasswordLength) + "位");
    return;
  }
  Value param = Value::dict({{"application", "RetrievePassword"},
                             {"mobileNo", phoneNo},
                             {"realName", nameTxt},
                             {"certType", "01"},
                             {"certPid", cardNo},
                             {"newPassword", password},
                             {"mobileMac", macTxt},
                             {"encodetype", kEncodeUserPassword},
                             {"obj_loading", "发送请求中,请稍候..."}});
  // A password its block cannot carry would be refused by the request layer without a word.
  if (auto unfit = passwordBlockProblem(password, param)) {
    showErrorMsg(*unfit);
    return;
  }
  PyConn::AsyncRequest(requestDelegate(), param);
}

void ResetPasswordViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  // A reply for a different application is dropped without a message.
  if ((*reply)["application"].asString() == "RetrievePassword") handleRetrievePassword(*reply);
}

// Success returns to the root of the stack, past the screen that collected the identity data; a
// refusal shows the server's text and keeps the typed passwords for another try.
void ResetPasswordViewController::handleRetrievePassword(const Value& reply) {
  if (reply["respCode"].asString() == kRespOk) {
    showErrorMsg("修改密码成功");
    if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
  } else {
    showErrorMsg(reply["respDesc"].asString());
  }
}

void ResetPasswordViewController::back() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
