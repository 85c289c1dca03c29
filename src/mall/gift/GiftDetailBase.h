#pragma once
// What both gift packet detail screens share (read only): the picture and greeting the sender
// chose, the amount and the other person's masked number.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

// What both detail screens show of the greeting: the picture's name and the greeting's text.
struct GiftGreeting {
  std::string picture;
  std::string caption;
  std::string words;
};
GiftGreeting giftGreeting(const platform::Value& record);

class GiftDetailBase : public LumoViewController {
 public:
  using LumoViewController::LumoViewController;
  void setDicData(platform::Value record) { dicData_ = std::move(record); }
  const platform::Value& dicData() const { return dicData_; }

  platform::Label* labelMoney() const { return labelMoney_.get(); }
  platform::Label* labelTele() const { return labelTele_.get(); }
  platform::ImageView* giftWorsImage() const { return giftWorsImage_.get(); }
  platform::Label* labelGiftWords() const { return labelGiftWords_.get(); }
  // The greeting's frame picture ("giftWordsView" on the sent detail, "giftWords" on the received).
  platform::ImageView* giftWordsView() const { return giftWordsView_.get(); }
  // The other person's number as both screens show it, masked.
  static std::string subString(const std::string& number);

 protected:
  // The amount, the other person's number and the greeting, on `root`; the greeting's frame
  // picture and label under the outlet names of the screen's layout.
  void buildCommon(platform::View& root, const std::string& frameOutlet, const std::string& greetingOutlet);
  // The greeting's picture and text, the last step of filling either screen.
  void fillGreeting();
  std::shared_ptr<platform::Label> addLabel(platform::View& root, const std::string& outlet,
                                            platform::Rect frame);

  platform::Value dicData_ = platform::Value::dict();
  std::shared_ptr<platform::Label> labelMoney_, labelTele_, labelGiftWords_;
  std::shared_ptr<platform::ImageView> giftWorsImage_, giftWordsView_;
};

}  // namespace lumo
