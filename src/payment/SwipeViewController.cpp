/*
 * Shows the card prompt while a read is in progress, with title and animation chosen by the reader
 * type that RQPOSManager reports. viewDidLoad sets a general title and the Cancel button, then
 * setImages asks for the type once, replaces the title and starts the picture. Cancel goes to the
 * manager and does not close the screen here.
 */
#include "payment/SwipeViewController.h"

#include "payment/RQPOSManager.h"
#include "platform/core/Bundle.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

SwipeViewController::SwipeViewController() : LumoViewController("SwipeViewController") {}

void SwipeViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("请刷卡或插卡");
  // Captured weakly so that the button's handler does not keep its own screen alive; a tap after
  // the screen has gone does nothing.
  std::weak_ptr<ViewController> weak = weak_from_this();
  setLeftItem(navigationItem(),
              std::make_shared<VKBarButtonItem>(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
                if (auto self = weak.lock()) static_cast<SwipeViewController&>(*self).leftBarAction();
              }));
  setImages();
}

void SwipeViewController::leftBarAction() {
  RQPOSManager::sharedRQPOSManager()->cancelSwipeAction();
}

std::string SwipeViewController::titleFor(int posType) {
  return posType >= 1 && posType <= 5 ? "请刷卡" : "请刷卡或插卡";
}

std::string SwipeViewController::pictureFor(int posType) {
  if (posType >= 1 && posType <= 5) return "cardSwipe@2x";
  // 22 is not in this group: it falls through to "cardIc", like 0 or 6.
  if (posType == 21 || posType == 23 || posType == 24 || posType == 25) return "cardM360";
  return "cardIc";
}

void SwipeViewController::setImages() {
  const int posType = RQPOSManager::sharedRQPOSManager()->currentPOSType();
  setTitle(titleFor(posType));
  gifView_ =
      std::make_shared<SvGifView>(view().center(), Bundle::pathForResource(pictureFor(posType), "gif"));
  gifView_->setOutletName("swipePicture");
  gifView_->setBackgroundColor(Color::clear());
  gifView_->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleBottomMargin);
  view().addSubview(gifView_);
  gifView_->startGif();
}

}  // namespace lumo
