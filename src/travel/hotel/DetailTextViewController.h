#pragma once
// The page of one long text (a hotel's amenities, traffic or introduction, a room's offer): the
// text, shown as written, in a web view that keeps the document.
#include <memory>
#include <string>

#include "platform/web/WebView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class DetailTextViewController : public LumoViewController {
 public:
  explicit DetailTextViewController(std::string nibName = "DetailTextViewController")
      : LumoViewController(std::move(nibName)) {}

  // Set before the view loads; afterwards the escaped text with "<br>" line breaks.
  std::string contentText;

  void viewDidLoad() override;
  platform::web::WebView* webView() const { return webView_.get(); }

 private:
  std::shared_ptr<platform::web::WebView> webView_;
};

}  // namespace lumo
