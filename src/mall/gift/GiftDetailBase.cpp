#include "mall/gift/GiftDetailBase.h"

#include "mall/GoodsMall.h"
#include "mall/gift/GiftTexts.h"

namespace lumo {

using namespace lumo::platform;

GiftGreeting giftGreeting(const Value& record) {
  const std::string picture = record.getString("giftpicid");
  const std::string words = record.getString("sendworid");
  GiftGreeting g;
  // The picture shown is the number's integer value plus one ("abc" reads as 0, so "image1").
  const int64_t number = GoodsTexts::integerValue(Value(picture));
  // A number whose picture the package does not carry shows the default one rather than none.
  const bool known = !picture.empty() && number + 1 >= 0 && number + 1 < gift::kPictureCount;
  const int shown = known ? static_cast<int>(number) + 1 : gift::kDefaultPicture;
  g.picture = gift::pictureFile(shown);
  g.caption = gift::pictureCaption(shown);
  g.words = !words.empty()
                ? words
                : LumoViewController::getDataList("GiftWords").getString(picture.empty() ? "10" : picture);
  return g;
}

std::string GiftDetailBase::subString(const std::string& number) {
  return gift::maskPhone(number);
}

std::shared_ptr<Label> GiftDetailBase::addLabel(View& root, const std::string& outlet, Rect frame) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  root.addSubview(label);
  return label;
}

void GiftDetailBase::buildCommon(View& root, const std::string& frameOutlet,
                                 const std::string& greetingOutlet) {
  giftWorsImage_ = std::make_shared<ImageView>(Rect(20, 20, 80, 80));
  giftWorsImage_->setOutletName("giftWorsImage");
  root.addSubview(giftWorsImage_);
  giftWordsView_ = std::make_shared<ImageView>(Rect(110, 20, 190, 80));
  giftWordsView_->setOutletName(frameOutlet);
  root.addSubview(giftWordsView_);
  // The greeting lies over its frame picture but beside it in the tree: the terminal prints no
  // label that sits inside a picture.
  labelGiftWords_ = addLabel(root, greetingOutlet, Rect(115, 25, 180, 70));
  labelGiftWords_->setNumberOfLines(0);
  labelMoney_ = addLabel(root, "labelMoney", Rect(20, 110, 280, 24));
  labelTele_ = addLabel(root, "labelTele", Rect(20, 140, 280, 24));
}

void GiftDetailBase::fillGreeting() {
  const GiftGreeting greeting = giftGreeting(dicData_);
  giftWorsImage_->setImage(Image::named(greeting.picture));
  giftWorsImage_->setAccessibilityLabel(greeting.caption);
  labelGiftWords_->setText(greeting.words);
}

}  // namespace lumo
