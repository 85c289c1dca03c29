#pragma once
// The wallet company's utility-bill page (water bills of Beijing) in a web container, with the
// package script www/apps/gongjiao/gongjiao.js run after every load of a page of the bill site.
// The bill site is a foreign origin: its pages get no container plug-ins and no bridge, and
// their navigations leave only for http or https addresses.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/web/HybridViewController.h"
#include "platform/web/WebView.h"

namespace lumo {

class AlipayGongjiaoViewController : public platform::ViewController, public platform::web::WebViewDelegate {
 public:
  static constexpr const char* kEntryPath = "/fare/ebppChargeEntering.htm";
  // chargeType water; province and city 北京 in GBK, percent-encoded twice.
  static constexpr const char* kEntryQuery =
      "chargeType=water&province=%25B1%25B1%25BE%25A9&city=%25B1%25B1%25BE%25A9";

  // The entry page on the deployment's bill site; none when the deployment names no https site.
  static std::optional<std::string> entryUrl();

  void viewDidLoad() override;

  bool webView_shouldStartLoadWithRequest_navigationType(platform::web::WebView& view,
                                                         const platform::web::WebRequest& request,
                                                         platform::web::NavigationType type) override;
  void webViewDidFinishLoad(platform::web::WebView& view) override;

  const std::shared_ptr<platform::web::HybridViewController>& viewController() const { return viewController_; }
  // Finished loads of the bill site that ran the package script.
  int scriptRuns() const { return scriptRuns_; }

 private:
  std::shared_ptr<platform::web::HybridViewController> viewController_;
  std::string billOrigin_;
  int scriptRuns_ = 0;
};

}  // namespace lumo
