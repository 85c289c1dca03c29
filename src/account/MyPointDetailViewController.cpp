/*
 * Shows one points record as a column of captioned values. loadView creates the label pairs, and
 * viewDidLoad fills the value labels from detail_, which must be set by then. Kind, amount and the
 * sign rule come from MyPointsCell, so this screen and the history row agree.
 */
#include "account/MyPointDetailViewController.h"

#include "account/MyPointsCell.h"
#include "foundation/records/ModelUserInfo.h"

namespace lumo {

using platform::Rect;

void MyPointDetailViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  // Each row points at the label member it fills, so one loop can create them all.
  struct Row {
    std::shared_ptr<platform::Label>* label;
    const char* outlet;
    const char* caption;
  };
  const Row rows[] = {{&tradeName_, "tradeName", "积分类型"}, {&tradeState_, "tradeState", "交易状态"},
                      {&account_, "account", "账户"},          {&pointsUse_, "pointsUse", "积分"},
                      {&pointsLeft_, "pointsLeft", "积分余额"}, {&date_, "date", "日期"},
                      {&time_, "time", "时间"}};
  // Rows step by 32: the seventh starts at 10 + 6 * 32 = 202 and ends at 226.
  double y = 10;
  for (const auto& r : rows) {
    auto caption = std::make_shared<platform::Label>(Rect(15, y, 90, 24));
    caption->setText(r.caption);
    *r.label = std::make_shared<platform::Label>(Rect(110, y, 195, 24));
    (*r.label)->setOutletName(r.outlet);
    root->addSubview(caption);
    root->addSubview(*r.label);
    y += 32;
  }
  setView(root);
}

void MyPointDetailViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("积分详情");
  tradeName_->setText(MyPointsCell::kindText(detail_));
  pointsLeft_->setText(MyPointsCell::text(detail_["pointbalance"]));
  // A date or time that the converter cannot turn into text shows as empty.
  date_->setText(stringToDateToStringFormat1(MyPointsCell::text(detail_["localdate"])).value_or(""));
  time_->setText(stringToTimeToString(MyPointsCell::text(detail_["localtime"])).value_or(""));
  pointsUse_->setText(MyPointsCell::amountText(detail_));
  // Only the grey case sets a colour. No reset is needed as in the reused list cell, because the
  // label is new when the view loads.
  if (MyPointsCell::earned(detail_)) pointsUse_->setTextColor(platform::Color::white(1.0 / 3.0));
  // The account is the current user's mobile number, not a value of the record.
  account_->setText(ModelUserInfo::getUserInfoDic().getString("mobileNo"));
  // Going through text() makes the string "2" and the integer 2 match alike; any other status
  // text, including an empty one, shows as failed.
  tradeState_->setText(MyPointsCell::text(detail_["status"]) == "2" ? "交易成功" : "交易失败");
}

}  // namespace lumo
