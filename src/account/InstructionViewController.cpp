/*
 * Shows a help text in a read-only text view. The view is built empty, and the text is looked up
 * by the current help key just before the screen appears.
 */
#include "account/InstructionViewController.h"

#include "foundation/protocol/GlobalInfo.h"

namespace lumo {

void InstructionViewController::loadView() {
  auto root = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 568));
  txtView_ = std::make_shared<platform::TextView>(platform::Rect(10, 10, 300, 540));
  txtView_->setOutletName("txtView");
  txtView_->setEditable(false);
  root->addSubview(txtView_);
  setView(root);
}

void InstructionViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("用户须知");
}

void InstructionViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  // A key without help text gives an empty view, which also clears text from an earlier
  // appearance.
  txtView_->setText(GlobalInfo::getHelpInfo(helpKey()).value_or(""));
}

}  // namespace lumo
