/*
 * Builds the agreement screen in code, its own bar first and the document's web view under it. The
 * bar button leads to agree(), which records and sends nothing: all it does is pop the screen.
 */
#include "shell/web/SHWEBReadPDFViewController.h"

#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"

namespace lumo {

void SHWEBReadPDFViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  setTitle("注册协议");
  bar_ = std::make_shared<platform::NavigationBar>();
  bar_->setFrame(platform::Rect(0, 0, 320, 44));
  auto item = std::make_shared<platform::NavigationItem>();
  item->setTitle("注册协议");
  // Held weakly because the screen owns the bar and the bar its button: a strong capture would
  // close that ring and keep the screen alive.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  item->setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle("同意", [weak] {
    if (auto self = weak.lock()) static_cast<SHWEBReadPDFViewController&>(*self).agree();
  }));
  bar_->pushNavigationItem(item);
  view().addSubview(bar_);

  // The page gets what the 44-point bar leaves: a 320 by 568 view gives it 320 by 524.
  auto bounds = view().bounds();
  webView_ =
      std::make_shared<platform::web::WebView>(platform::Rect(0, 44, bounds.width(), bounds.height() - 44));
  webView_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
  webView_->setScalesPageToFit(true);
  webView_->setMultipleTouchEnabled(true);
  webView_->setUserInteractionEnabled(true);
  view().addSubview(webView_);
  webView_->loadRequest(platform::web::WebView::packageUrl(kDocument));
}

void SHWEBReadPDFViewController::agree() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
