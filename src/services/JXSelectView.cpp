/*
 * Stacks a disabled text field and a button on the same rectangle. The button is added last, so it
 * lies on top and takes the touches while the field only shows text.
 */
#include "services/JXSelectView.h"

namespace lumo {

using namespace lumo::platform;

JXSelectView::JXSelectView(Rect frame) : View(frame) {
  setOutletName("selectview1");
  const Rect inside(0, 0, frame.width(), frame.height());
  textFiled_ = std::make_shared<JXTextField>(inside);
  textFiled_->setOutletName("textFiled");
  textFiled_->setEnabled(false);
  textFiled_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  button_ = std::make_shared<Button>(inside);
  button_->setOutletName("button");
  button_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  addSubview(textFiled_);
  addSubview(button_);
}

}  // namespace lumo
