/*
 * Shows an activity indicator beside a centred text of up to two lines. Both constructors build
 * the children once, and each later frame change places them again.
 */
#include "shell/VKActivityView.h"

namespace lumo {

using namespace lumo::platform;

VKActivityView::VKActivityView() : View(Rect(0, 0, 200, 35)) {
  build();
}

VKActivityView::VKActivityView(Rect frame) : View(frame) {
  build();
}

void VKActivityView::build() {
  setBackgroundColor(Color::clear());
  actView_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::White);
  textLabel_ = std::make_shared<Label>();
  textLabel_->setBackgroundColor(Color::clear());
  textLabel_->setFont(Font::boldSystem(16));
  textLabel_->setMinimumFontSize(17);
  textLabel_->setTextAlignment(TextAlignment::Center);
  textLabel_->setNumberOfLines(2);
  textLabel_->setTextColor(Color::white());
  addSubview(actView_);
  addSubview(textLabel_);
  layout();
}

void VKActivityView::setFrame(Rect f) {
  View::setFrame(f);
  // The children exist only after build, and layout dereferences both.
  if (actView_) layout();
}

void VKActivityView::layout() {
  double w = frame().width(), h = frame().height();
  actView_->setCenter(Point{15, h / 2});
  // At 200 by 35 the indicator centres on (15, 17.5) and the label spans 15 to 185.
  textLabel_->setFrame(Rect(15, 0, w - 30, h));
}

}  // namespace lumo
