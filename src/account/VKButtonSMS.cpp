/*
 * Each draw puts the one shared SMS button into this holder, sized to its bounds and resizing with
 * it.
 */
#include "account/VKButtonSMS.h"

#include "account/SMSButton.h"

namespace lumo {

void VKButtonSMS::drawRect(platform::Rect rect) {
  platform::View::drawRect(rect);
  initUI();
}

void VKButtonSMS::initUI() {
  auto button = SMSButton::sharedSMSButton();
  button->setFrame(bounds());
  button->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
  addSubview(button);
}

}  // namespace lumo
