#include "account/VKButtonSMS.h"

#include "account/SMSButton.h"

namespace lumo {

void VKButtonSMS::drawRect(platform::Rect rect) {
  platform::View::drawRect(rect);
  initUI();
}

void VKButtonSMS::initUI() {
  auto button = SMSButton::sharedSMSButton();
  if (button->superview() != this) {
    button->removeFromSuperview();
    addSubview(button);
  }
  button->setFrame(bounds());
  button->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
}

}  // namespace lumo
