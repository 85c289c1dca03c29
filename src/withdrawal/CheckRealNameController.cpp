/*
 * Builds the real-name screen in code and fills it from the login record in two stages: name,
 * masked number and certificate type once on loading, the state text at each appearance.
 * getCerTypeString does more than return a text, as it also sets the button and the header
 * picture, so it needs the views that loadView makes. The button's only way on is next, which
 * pushes the upload screen.
 */
#include "withdrawal/CheckRealNameController.h"

#include "account/AccountScreenOpening.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

CheckRealNameController::CheckRealNameController() : LumoViewController("CheckRealNameController") {
  setTitle("实名认证");
}

void CheckRealNameController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  startBgView_ = std::make_shared<ImageView>(Rect(100, 10, 120, 80));
  startBgView_->setOutletName("startBgView");
  root->addSubview(startBgView_);
  addLabel(*root, "nameCaption", Rect(10, 100, 90, 30), "真实姓名");
  nameLabel_ = addLabel(*root, "nameLabel", Rect(100, 100, 210, 30));
  addLabel(*root, "carNoCaption", Rect(10, 136, 90, 30), "证件号码");
  carNoLabel_ = addLabel(*root, "carNoLabel", Rect(100, 136, 210, 30));
  addLabel(*root, "cardTypeCaption", Rect(10, 172, 90, 30), "证件类型");
  userCardTypeLabel_ = addLabel(*root, "userCardTypeLabel", Rect(100, 172, 210, 30));
  addLabel(*root, "stateCaption", Rect(10, 208, 90, 30), "认证状态");
  stateLabel_ = addLabel(*root, "stateLabel", Rect(100, 208, 210, 30));
  nextBtn_ = addButton(*root, "nextBtn", "上传身份证照片", Rect(10, 250, 280, 44));
  nextArrow_ = std::make_shared<ImageView>(Rect(290, 262, 20, 20));
  nextArrow_->setOutletName("nextArrow");
  nextArrow_->setImage(Image::namedIfPresent("arrowR.png"));
  root->addSubview(nextArrow_);
  setView(root);
}

void CheckRealNameController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  nameLabel_->setText(loginRecordText("realName"));
  // Only the result of mosaic reaches the label; the full number is not kept in a view.
  carNoLabel_->setText(GlobalInfo::mosaic(loginRecordText("certPid")));
  userCardTypeLabel_->setText("身份证");
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &CheckRealNameController::next), this);
  setFor7();
}

// Read again at each appearance, not once on loading, so that a login record changed while another
// screen stood above shows on return.
void CheckRealNameController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  stateLabel_->setText(getCerTypeString());
}

std::string CheckRealNameController::getCerTypeString() {
  switch (integerValue(loginRecordText("authenFlag"))) {
    case 2:
      nextBtn_->setEnabled(false);
      return "待审核";
    case 3:
      nextBtn_->setEnabled(false);
      startBgView_->setImage(Image::namedIfPresent("frame.png"));
      return "已认证";
    case 4: {
      // A refusal without its reason still says it was refused.
      const std::string remark = loginRecordText("remark");
      // A remark "照片模糊" gives "驳回:照片模糊"; an empty one gives "驳回:请重新上传照片". The button is left alone
      // here, so new pictures can be sent.
      return "驳回:" + (remark.empty() ? std::string("请重新上传照片") : remark);
    }
    // Other numbers, 0 and 1 among them, count as not yet checked and leave the button as it is.
    default:
      return "未认证";
  }
}

// The upload screen is made from its name, so its header is not needed here. Without a navigation
// controller the tap does nothing.
void CheckRealNameController::next() {
  if (auto* nav = navigationController())
    nav->pushViewController(AccountScreenOpening::create("UploadPhotoViewController"), true);
}

}  // namespace lumo
