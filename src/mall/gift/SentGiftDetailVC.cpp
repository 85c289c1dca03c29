/*
 * Shows one sent packet from the record in dicData_, which must be filled before the view loads
 * because initData reads it once, from viewDidLoad. loadView makes the labels and rules that
 * initBackImage and initData then fill, so it has to run first. The amount, number and greeting
 * views come from GiftDetailBase.
 */
#include "mall/gift/SentGiftDetailVC.h"

#include <string>

#include "mall/GoodsMall.h"
#include "mall/gift/GiftListVC.h"
#include "mall/gift/GiftTexts.h"
#include "platform/ui/ImageView.h"

namespace lumo {

using namespace lumo::platform;

SentGiftDetailVC::SentGiftDetailVC() : GiftDetailBase("SentGiftDetailVC") {}

void SentGiftDetailVC::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  buildCommon(*root, "giftWordsView", "labelgiftWords");
  labelSendDate_ = addLabel(*root, "labelSendDate", Rect(20, 170, 140, 24));
  labelSendTime_ = addLabel(*root, "labelSendTime", Rect(160, 170, 140, 24));
  labelState_ = addLabel(*root, "labelState", Rect(20, 200, 280, 24));
  labelOpenTime_ = addLabel(*root, "labelOpenTime", Rect(20, 230, 280, 24));
  // The layout's captions: the screen writes nothing into them.
  labelName_ = addLabel(*root, "labelName", Rect(20, 140, 60, 24));
  giftWords_ = addLabel(*root, "giftWords", Rect(20, 260, 60, 24));
  // A rule under each line of the record.
  const double rules[] = {105, 135, 165, 195, 225, 255};
  // Outlet names count from 1, the array from 0. A rule lies one point under its line: the dates
  // at 170 are 24 high and end at 194, with their rule at 195.
  for (int i = 0; i < 6; ++i) {
    auto rule = std::make_shared<ImageView>(Rect(20, rules[i], 280, 1));
    rule->setOutletName("lineStraigjt" + std::to_string(i + 1));
    root->addSubview(rule);
    lineStraigjt_[i] = rule;
  }
  setView(root);
}

void SentGiftDetailVC::initBackImage() {
  giftWordsView_->setImage(Image::named("giftWords.png"));
  for (const auto& rule : lineStraigjt_) rule->setImage(Image::named("lineStraight.png"));
  view().setBackgroundPattern(Image::named("viewBackImage.jpeg"));
}

void SentGiftDetailVC::initData() {
  labelMoney_->setText(dicData_.getString("bagamount") + "元");
  labelTele_->setText(subString(dicData_.getString("recever")));
  labelSendDate_->setText(giftDay(dicData_.getString("sendbagdate")));
  // A time that cannot be converted leaves the label empty.
  labelSendTime_->setText(stringToTimeToString(dicData_.getString("sendbagtime")).value_or(""));
  // By the status's integer value ("02" reads as 2); another status writes neither label.
  static const char* const kSentStates[] = {"已发送", "发送成功", "已开启", "礼金已入账"};
  const int64_t s = GoodsTexts::integerValue(dicData_["status"]);
  // Keeps the index within the four states. Status "01" shows the second state and the unopened
  // text; "02" shows the third, with the opening date and time.
  if (s >= 0 && s <= 3) {
    labelState_->setText(kSentStates[s]);
    labelOpenTime_->setText(
        s < 2 ? std::string("未打开")
              : stringToDateToString(dicData_.getString("openbagdate"), dicData_.getString("openbagtime"))
                    .value_or(""));
  }
  fillGreeting();
}

void SentGiftDetailVC::viewDidLoad() {
  GiftDetailBase::viewDidLoad();
  setTitle("送出的礼包");
  initBackTitle(std::string("back"));
  initBackImage();
  initData();
}

}  // namespace lumo
