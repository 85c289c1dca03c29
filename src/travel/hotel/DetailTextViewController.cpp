#include "travel/hotel/DetailTextViewController.h"

#include "travel/hotel/HotelTexts.h"

namespace lumo {

using namespace lumo::platform;

void DetailTextViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  // The text comes from the server: markup in it is shown, never run or rendered.
  contentText = HotelTexts::textBody(contentText);
  webView_ = std::make_shared<web::WebView>(view().bounds());
  webView_->setOutletName("webView");
  webView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  view().addSubview(webView_);
  webView_->loadHTMLString(HotelTexts::textPage(contentText));
}

}  // namespace lumo
