#include "mall/gift/GiftDetailBase.h"

#include <charconv>

#include "mall/gift/GiftTexts.h"

namespace lumo {

using namespace lumo::platform;

GiftGreeting giftGreeting(const Value& record) {
  const std::string picture = record.getString("giftpicid");
  const std::string words = record.getString("sendworid");
  GiftGreeting g;
  int number = 0;
  const auto parsed = std::from_chars(picture.data(), picture.data() + picture.size(), number);
  // The picture shown is the number plus one; a number naming no picture shows the default one.
  const bool known = !picture.empty() && parsed.ec == std::errc() && number + 1 >= 0 &&
                     number + 1 < gift::kPictureCount;
  const int shown = known ? number + 1 : gift::kDefaultPicture;
  g.picture = gift::pictureFile(shown);
  g.caption = gift::pictureCaption(shown);
  g.words = !words.empty() ? words
                           : LumoViewController::getDataList("GiftWords").getString(picture.empty() ? "10" : picture);
  return g;
}

std::shared_ptr<Label> GiftDetailBase::addLabel(View& root, const std::string& outlet, Rect frame) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  root.addSubview(label);
  return label;
}

void GiftDetailBase::buildCommon(View& root) {
  giftWorsImage_ = std::make_shared<ImageView>(Rect(20, 20, 80, 80));
  giftWorsImage_->setOutletName("giftWorsImage");
  root.addSubview(giftWorsImage_);
  giftWordsView_ = std::make_shared<ImageView>(Rect(110, 20, 190, 80));
  giftWordsView_->setOutletName("giftWords");
  root.addSubview(giftWordsView_);
  // The greeting lies over its frame picture.
  labelGiftWords_ = addLabel(root, "labelGiftWords", Rect(115, 25, 180, 70));
  labelGiftWords_->setNumberOfLines(0);
  labelMoney_ = addLabel(root, "labelMoney", Rect(20, 110, 280, 24));
  labelTele_ = addLabel(root, "labelTele", Rect(20, 140, 280, 24));
}

void GiftDetailBase::fillCommon(const std::string& phoneKey) {
  labelMoney_->setText(dicData_.getString("bagamount") + "元");
  labelTele_->setText(gift::maskPhone(dicData_.getString(phoneKey)));
  giftWordsView_->setImage(Image::named("giftWords.png"));
  const GiftGreeting greeting = giftGreeting(dicData_);
  giftWorsImage_->setImage(Image::named(greeting.picture));
  giftWorsImage_->setAccessibilityLabel(greeting.caption);
  labelGiftWords_->setText(greeting.words);
}

}  // namespace lumo
