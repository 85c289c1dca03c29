/*
 * Builds a menu of three buttons and opens the screen for the one pressed. The loop index ties it
 * together: it picks the title, outlet name and left picture, and becomes the button's tag, which
 * `gotoNext` reads to choose between the sending screen and a search screen.
 */
#include "mall/gift/GiftMainVC.h"

#include <string>

#include "mall/gift/GiftSearchVC.h"
#include "mall/gift/GiftSendingVC.h"
#include "mall/gift/GiftTexts.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"

namespace lumo {

using namespace lumo::platform;

GiftMainVC::GiftMainVC() : LumoViewController("GiftMainVC") {}

void GiftMainVC::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  setView(root);
}

void GiftMainVC::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(gift::kGiftMenuTitle);
  initHelp(std::string("RedEnvelope"));
  initBackTitle(std::string("back"));
  initButtons(view());
}

void GiftMainVC::initButtons(View& root) {
  const char* titles[] = {gift::kSendTitle, gift::kSentTitle, gift::kReceivedTitle};
  const char* outlets[] = {"sendGift", "sentGifts", "receivedGifts"};
  for (int i = 0; i < 3; ++i) {
    const double y = i == 1 ? 20 + 70 * i : 20 + 59 * i;
    // Centred across the root: with a width of 320 the left edge is (320 - 310) / 2 = 5.
    auto button = std::make_shared<Button>(Rect((root.frame().size.width - 310) / 2, y, 310, 50));
    button->setOutletName(outlets[i]);
    button->setTag(i);
    button->setBackgroundImage(Image::named("buttonBackImage.png"));
    button->addTarget(TouchUpInside, screenAction(this, &GiftMainVC::gotoNext), this);
    // The middle button's icon has its own size; each is centred in the button's height of 50, so
    // a height of 29 starts at 10.5.
    const Size icon = i == 1 ? Size{25, 29} : Size{21, 27};
    auto left = std::make_shared<ImageView>(Rect(20, (50 - icon.height) / 2, icon.width, icon.height));
    left->setImage(Image::named("leftImage" + std::to_string(i) + ".png"));
    button->addSubview(left);
    auto label = std::make_shared<Label>(Rect(57, (50 - 37) / 2.0, 190, 37));
    label->setText(titles[i]);
    button->addSubview(label);
    auto arrow = std::make_shared<ImageView>(Rect(270, (50 - 15) / 2.0, 8, 15));
    arrow->setImage(Image::named("rightImage.png"));
    button->addSubview(arrow);
    root.addSubview(button);
  }
}

void GiftMainVC::gotoNext(Control& sender) {
  // Fault mended (a crash): a menu outside a navigation stack has nowhere to push a screen to.
  auto* nav = navigationController();
  switch (sender.tag()) {
    case 0:
      giftSendingVC_ = std::make_shared<GiftSendingVC>();
      if (nav) nav->pushViewController(giftSendingVC_, true);
      break;
    case 1:
    case 2:
      giftSearchVC_ = std::make_shared<GiftSearchVC>();
      // Tag 1 becomes gift type 0 (sent) and tag 2 becomes type 1 (received). The type is set
      // before the push because the search screen picks its title from it when its view loads.
      giftSearchVC_->setGiftType(sender.tag() == 1 ? 0 : 1);
      if (nav) nav->pushViewController(giftSearchVC_, true);
      break;
    default:
      break;
  }
}

}  // namespace lumo
