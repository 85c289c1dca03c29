#pragma once
// "注册协议": the registration agreement document (the package's "XY.pdf") in a web view under
// the screen's own navigation bar, whose "同意" closes the screen.
#include <memory>

#include "platform/ui/Bars.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

namespace lumo {

class SHWEBReadPDFViewController : public platform::ViewController {
 public:
  static constexpr const char* kDocument = "XY.pdf";
  void viewDidLoad() override;
  const std::shared_ptr<platform::NavigationBar>& bar() const { return bar_; }
  const std::shared_ptr<platform::web::WebView>& webView() const { return webView_; }

 private:
  void agree();
  std::shared_ptr<platform::NavigationBar> bar_;
  std::shared_ptr<platform::web::WebView> webView_;
};

}  // namespace lumo
