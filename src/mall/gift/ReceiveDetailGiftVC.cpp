#include "mall/gift/ReceiveDetailGiftVC.h"

#include "mall/gift/GiftListVC.h"
#include "mall/gift/GiftTexts.h"
#include "platform/ui/ImageView.h"

namespace lumo {

using namespace lumo::platform;

ReceiveDetailGiftVC::ReceiveDetailGiftVC() : GiftDetailBase("ReceiveDetailGiftVC") {}

void ReceiveDetailGiftVC::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  // The large packet picture under the dates.
  auto logo = std::make_shared<ImageView>(Rect(120, 265, 80, 80));
  logo->setOutletName("giftLogobig");
  root->addSubview(logo);
  giftLogobig_ = logo;
  buildCommon(*root, "giftWords", "labelGiftWords");
  labelDateSend_ = addLabel(*root, "labelDateSend", Rect(20, 170, 280, 24));
  labelDate_ = addLabel(*root, "labelDate", Rect(20, 200, 280, 24));
  moneyArriveDate_ = addLabel(*root, "moneyArriveDate", Rect(20, 230, 280, 24));
  // The layout's captions beside the values: the screen writes nothing into them.
  labelFrom_ = addLabel(*root, "labelFrom", Rect(20, 140, 60, 24));
  labeldatesend0_ = addLabel(*root, "labeldatesend0", Rect(20, 170, 60, 24));
  labeldate0_ = addLabel(*root, "labeldate0", Rect(20, 200, 60, 24));
  moneyArriveDate2_ = addLabel(*root, "moneyArriveDate2", Rect(20, 230, 60, 24));
  setView(root);
}

void ReceiveDetailGiftVC::initBackImage() {
  giftLogobig_->setImage(Image::named("giftLogobig.png"));
  giftWordsView_->setImage(Image::named("giftWords.png"));
}

void ReceiveDetailGiftVC::initData() {
  labelMoney_->setText(dicData_.getString("bagamount") + "元");
  labelTele_->setText(subString(dicData_.getString("sender")));
  labelDateSend_->setText(giftDay(dicData_.getString("sendbagdate")));
  if (!dicData_.getString("openbagdate").empty())
    labelDate_->setText(giftDay(dicData_.getString("openbagdate")));
  if (!dicData_.getString("planonintoaccountdate").empty())
    moneyArriveDate_->setText(giftDay(dicData_.getString("planonintoaccountdate")));
  fillGreeting();
}

// The views stay when the screen disappears: it is shown again after the login screen presented
// over it (or a screen pushed on it) goes, and would be blank had they been removed. No view-unload
// release either (of the three date labels): the stand-in platform never unloads a loaded view.
void ReceiveDetailGiftVC::viewDidLoad() {
  GiftDetailBase::viewDidLoad();
  view().setBackgroundPattern(Image::named("viewBackImage.jpeg"));
  setTitle(gift::kReceivedTitle);
  initBackTitle(std::string("back"));
  initBackImage();
  initData();
}

}  // namespace lumo
