/*
 * Shows the logged-in user's identity in one of two label panels, chosen by the record's user
 * type. loadView builds both panels but attaches only the person's; viewDidLoad then fills that
 * one, or lays the enterprise panel over it, or pops the screen when the type is neither.
 * viewDidLoad uses the labels without a null check, so loadView has to run first.
 */
#include "account/UserinfoViewController.h"

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utils.h"
#include "platform/ui/NavigationController.h"

namespace lumo {

using platform::Rect;

namespace {

// Adds one caption and value row at height y. The caption goes into the given list, while the
// value label is returned for the caller to keep and fill later.
std::shared_ptr<platform::Label> infoLabel(platform::View& parent,
                                           std::vector<std::shared_ptr<platform::Label>>& captions, double y,
                                           const char* caption, const char* outlet, const char* text = "") {
  auto title = std::make_shared<platform::Label>(Rect(15, y, 100, 24));
  title->setText(caption);
  captions.push_back(title);
  auto value = std::make_shared<platform::Label>(Rect(120, y, 185, 24));
  value->setOutletName(outlet);
  value->setText(text);
  parent.addSubview(title);
  parent.addSubview(value);
  return value;
}

// A missing or non-string entry reads as empty, so a record without a user type ends in the
// closing branch of viewDidLoad.
std::string recordText(const char* key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v && v->isString() ? v->asString() : std::string();
}

}  // namespace

void UserinfoViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  usrView_ = std::make_shared<platform::View>(Rect(0, 10, 320, 110));
  usrView_->setOutletName("usrView");
  // infoLabel appends, so without clearing, a second load would keep the captions of the old view.
  labels1_.clear();
  labels2_.clear();
  usrNameLabel_ = infoLabel(*usrView_, labels1_, 0, "姓名", "usrNameLabel");
  usrCardTypeLabel_ = infoLabel(*usrView_, labels1_, 34, "证件类型", "usrCardTypeLabel", "身份证");
  usrCardNoLabel_ = infoLabel(*usrView_, labels1_, 68, "证件号码", "usrCardNoLabel");
  // Same origin as the person's panel but taller (178 against 110), with a white background, so it
  // covers that panel once added.
  orgView_ = std::make_shared<platform::View>(Rect(0, 10, 320, 178));
  orgView_->setOutletName("orgView");
  orgView_->setBackgroundColor(platform::Color::white(1));
  orgNameLabel_ = infoLabel(*orgView_, labels2_, 0, "企业名称", "orgNameLabel");
  orgCodeLabel_ = infoLabel(*orgView_, labels2_, 34, "组织机构代码", "orgCodeLabel");
  orgCardTypeLabel_ = infoLabel(*orgView_, labels2_, 68, "证件类型", "orgCardTypeLabel", "企业机构代码证");
  orgCardNoLabel_ = infoLabel(*orgView_, labels2_, 102, "证件号码", "orgCardNoLabel");
  root->addSubview(usrView_);
  setView(root);
}

// The length is taken from the masked text, in characters rather than bytes: five characters come
// back as they are, six go through newCardString.
std::string UserinfoViewController::maskedNumber(const std::string& number) {
  const std::string m = GlobalInfo::mosaic(number);
  return utf8Characters(m).size() > 5 ? Utils::newCardString(m) : m;
}

void UserinfoViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  usrView_.reset();
  orgView_.reset();
  usrNameLabel_.reset();
  usrCardTypeLabel_.reset();
  usrCardNoLabel_.reset();
  orgNameLabel_.reset();
  orgCodeLabel_.reset();
  orgCardTypeLabel_.reset();
  orgCardNoLabel_.reset();
  labels1_.clear();
  labels2_.clear();
}

void UserinfoViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("实名认证");
  initBackTitle(std::string("back"));
  setFor7();
  const std::string userType = recordText("userType");
  if (userType == "00") {
    usrNameLabel_->setText(recordText("realName"));
    // A code other than these two leaves the "身份证" text set in loadView.
    const std::string certType = recordText("certType");
    if (certType == "01") usrCardTypeLabel_->setText("身份证");
    if (certType == "02") usrCardTypeLabel_->setText("企业机构代码证");
    usrCardNoLabel_->setText(maskedNumber(recordText("certPid")));
  } else if (userType == "01") {
    view().addSubview(orgView_);
    orgCodeLabel_->setText(Utils::newCardString(GlobalInfo::mosaic(recordText("certPid"))));
    orgNameLabel_->setText(GlobalInfo::mosaic(recordText("realName")));
  } else {
    // Nobody's identity to show.
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
  }
}

}  // namespace lumo
