#include "payment/SignatureViewController.h"

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelRQOrder.h"
#include "platform/ui/Window.h"
#include "shell/MsgHelp.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

SignatureViewController::SignatureViewController() : LumoViewController("SignatureViewController") {}

// The layout (landscape): the bar with Cancel, the amount, the pad, the agreement checkbox with
// its text, and the clear and confirm buttons.
void SignatureViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 568, 320));
  root->setBackgroundColor(Color::white());
  navBar_ = std::make_shared<NavigationBar>();
  navBar_->setFrame(Rect(0, 0, 568, 44));
  navBarItem_ = std::make_shared<NavigationItem>();
  navBarItem_->setTitle("持卡人签名");
  navBar_->pushNavigationItem(navBarItem_);
  amountLabel_ = std::make_shared<Label>(Rect(20, 50, 528, 24));
  amountLabel_->setOutletName("amountLabel");
  drawingView_ = std::make_shared<DrawingView>(Rect(20, 80, 528, 180));
  drawingView_->setOutletName("drawingView");
  drawingView_->setBackgroundColor(Color::white());
  drawingView_->setBorderWidth(1);
  selectedBtn_ = std::make_shared<Button>(Rect(20, 272, 30, 30));
  selectedBtn_->setOutletName("selectedBtn");
  auto agreement = std::make_shared<Label>(Rect(54, 272, 270, 30));
  agreement->setOutletName("agreementLabel");
  agreement->setText("本人确认以上交易，同意将其计入本卡账户");
  agreement->setFont(Font::system(12));
  clearBtn_ = std::make_shared<Button>(Rect(340, 270, 96, 36));
  clearBtn_->setOutletName("clearBtn");
  clearBtn_->setTitle(std::string("清除"));
  confirmBtn_ = std::make_shared<Button>(Rect(452, 270, 96, 36));
  confirmBtn_->setOutletName("confirmBtn");
  confirmBtn_->setTitle(std::string("确认"));
  for (auto& v : std::initializer_list<std::shared_ptr<View>>{
           navBar_, amountLabel_, drawingView_, selectedBtn_, agreement, clearBtn_, confirmBtn_})
    root->addSubview(v);
  setView(root);
}

void SignatureViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  view().setBackgroundColor(Color::white());
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto call = [weak](void (SignatureViewController::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) (static_cast<SignatureViewController&>(*self).*action)();
    };
  };
  navBarItem_->setLeftBarButtonItem(std::make_shared<VKBarButtonItem>(
      BarButtonSystemItem::Cancel,
      [a = call(&SignatureViewController::leftAction)](BarButtonItem&) { a(); }));
  const auto order = ModelRQOrder::shareModelOrder();
  amountLabel_->setText("交易金额：￥" + GlobalInfo::converFenToYuan(std::to_string(order->realAmount)));
  selectedBtn_->setSelected(true);
  for (auto* b : {clearBtn_.get(), confirmBtn_.get()}) {
    b->setCornerRadius(2.5);
    b->setBackgroundImage(Image::withColor(brandColor()), StateNormal);
    b->setTitleColor(Color::white());
  }
  drawingView_->setLineWidth(kLineWidth);
  auto on = [](std::function<void()> a) { return [a = std::move(a)](Control&) { a(); }; };
  selectedBtn_->addTarget(TouchUpInside, on(call(&SignatureViewController::selectedAction)), this);
  clearBtn_->addTarget(TouchUpInside, on(call(&SignatureViewController::clearAction)), this);
  confirmBtn_->addTarget(TouchUpInside, on(call(&SignatureViewController::confirmAcction)), this);
}

void SignatureViewController::showOverKeyWindow() {
  auto* window = Window::keyWindow();
  // Nowhere to lay the pad: the payment ends as on Cancel instead of waiting for good for a
  // signature nobody can draw (the payment screen would keep the card data and refuse "下一步").
  if (!window) {
    if (auto* d = delegate_.get()) d->signatureViewDidCancel();
    return;
  }
  self_ = shared_from_this();
  // No quarter turn: the stand-in platform's view transform scales and moves but cannot rotate,
  // so the landscape layout is laid on the main screen's bounds as they are.
  view().setFrame(Screen::bounds());
  window->addSubview(viewRef());
  beginAppearanceTransition(true, false);
  endAppearanceTransition();
}

void SignatureViewController::selectedAction() {
  selectedBtn_->setSelected(!selectedBtn_->isSelected());
}

void SignatureViewController::clearAction() {
  drawingView_->clear();
}

void SignatureViewController::confirmAcction() {
  if (!selectedBtn_->isSelected()) {
    MsgHelp::alertTitle(kAlertTitle, kAgreeFirst);
    return;
  }
  if (!drawingView_->canUndo()) {
    MsgHelp::alertTitle(kAlertTitle, kSignFirst);
    return;
  }
  auto keep = shared_from_this();
  auto image = drawingView_->image();
  if (auto* d = delegate_.get()) {
    if (image)
      d->signatureViewDidGetImage(*image);
    else  // no picture to hand over: the payment screen drops the card data and PIN as on Cancel
      d->signatureViewDidCancel();
  }
  close();
}

void SignatureViewController::leftAction() {
  auto keep = shared_from_this();
  close();
  // Told, unlike a plain close, so that the payment screen drops the card data and PIN it holds
  // for a payment that will not be sent (secrets are kept only until they are sent).
  if (auto* d = delegate_.get()) d->signatureViewDidCancel();
}

void SignatureViewController::close() {
  auto keep = shared_from_this();
  if (isViewLoaded() && view().superview()) {
    beginAppearanceTransition(false, false);
    view().removeFromSuperview();
    endAppearanceTransition();
  }
  self_.reset();
}

}  // namespace lumo
