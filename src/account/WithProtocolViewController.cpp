/*
 * Builds a page in code with a read-only agreement text above a button. loadView must create the
 * text view before viewDidLoad fills it. The bar button pops this page, while the button below the
 * text pushes a card form obtained by name from the screen registry, leaving this page underneath
 * it.
 */
#include "account/WithProtocolViewController.h"

#include "account/AccountTexts.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"

namespace lumo {

void WithProtocolViewController::loadView() {
  auto root = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 568));
  textview_ = std::make_shared<platform::TextView>(platform::Rect(10, 10, 300, 486));
  textview_->setOutletName("textview");
  textview_->setEditable(false);
  root->addSubview(textview_);
  // The layout's control for `agree`: without one the card form this page leads to is out of reach.
  agreeBtn_ = std::make_shared<platform::Button>(platform::Rect(20, 506, 280, 44));
  agreeBtn_->setOutletName("agreeBtn");
  agreeBtn_->setTitle(std::string("同意并添加提款银行卡"));
  agreeBtn_->setBackgroundImage(platform::Image::withColor(kPrimaryButtonColor), platform::StateNormal);
  agreeBtn_->setCornerRadius(2);
  agreeBtn_->addTarget(platform::TouchUpInside, screenAction(this, &WithProtocolViewController::agree), this);
  root->addSubview(agreeBtn_);
  setView(root);
}

void WithProtocolViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  setTitle("用户协议");
  navigationItem().setHidesBackButton(true);
  // The bar button belongs to this screen's own navigation item, so a strong reference in its
  // action would keep the screen alive through itself.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  navigationItem().setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle("同意", [weak] {
    if (auto self = weak.lock())
      if (auto* nav = self->navigationController()) nav->popViewControllerAnimated(true);
  }));
  textview_->setBackgroundColor(platform::Color::clear());
  // The text is handed over once, here; a later setText changes the stored string but not what is
  // displayed.
  textview_->setText(text_);
}

void WithProtocolViewController::agree() {
  auto form = platform::ScreenRegistry::create("WithdrawCardAddViewController");
  // A build without the withdrawal screens has no form to open: the action opens nothing.
  if (!form) return;
  // Outside a navigation stack there is nothing to push onto, and the new form is simply released.
  if (auto* nav = navigationController()) nav->pushViewController(std::move(form), true);
}

}  // namespace lumo
