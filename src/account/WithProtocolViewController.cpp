#include "account/WithProtocolViewController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"

namespace lumo {

void WithProtocolViewController::loadView() {
  auto root = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 568));
  textview_ = std::make_shared<platform::TextView>(platform::Rect(10, 10, 300, 540));
  textview_->setOutletName("textview");
  textview_->setEditable(false);
  root->addSubview(textview_);
  setView(root);
}

void WithProtocolViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  setTitle("用户协议");
  navigationItem().setHidesBackButton(true);
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  navigationItem().setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle("同意", [weak] {
    if (auto self = weak.lock())
      if (auto* nav = self->navigationController()) nav->popViewControllerAnimated(true);
  }));
  textview_->setBackgroundColor(platform::Color::clear());
  textview_->setText(text_);
}

void WithProtocolViewController::agree() {
  auto form = platform::ScreenRegistry::create("WithdrawCardAddViewController");
  // A build without the withdrawal screens has no form to open: the action opens nothing.
  if (!form) return;
  if (auto* nav = navigationController()) nav->pushViewController(std::move(form), true);
}

}  // namespace lumo
