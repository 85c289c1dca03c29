#pragma once
// The bank's payment page of a card payment without a reader. The page is the one the operator
// server named for this order; its own origin (a partner host of the deployment) is the only one
// whose result counts: the page reports through `rqpay.noCardPayResult`, or, when the user goes
// back, answers `getPayResult()`. The first result decides the order; later ones (another report,
// a back-button read after it) change nothing. Back without a result ends the order as failed with
// "支付取消". Messages carry nothing secret of the card (the page keeps the card), yet are not
// logged.
#include <memory>
#include <string>

#include "payment/RequestOrderViewController.h"
#include "shell/web/JSBridge.h"
#include "shell/web/VKWebViewController.h"

namespace lumo {

class NoCardPayVC : public VKWebViewController, public NoCardPayPage {
 public:
  static constexpr const char* kCancelled = "支付取消";

  NoCardPayVC();

  // The order screen's result callback, kept as vkPayResult.
  void getPayResult(PayResult result) override { vkPayResult_ = std::move(result); }

  void viewDidLoad() override;
  void viewDidUnload() override;
  const JSBridge* bridge() const override { return &bridge_; }
  std::string bridgeOrigin() const override { return origin_; }

  void webViewDidStartLoad(platform::web::WebView& view) override;
  void webViewDidFinishLoad(platform::web::WebView& view) override;
  void backAction() override;

  // The page's result {"RESULT": "0000" for success, "MSG": text}.
  void vkPayResult(const platform::Value& result);
  bool hasReported() const { return reported_; }

 private:
  void report(bool succeeded, const std::string& message);

  JSBridge bridge_;
  std::string origin_;  // fixed when the view loads: the origin of the address the server gave
  PayResult vkPayResult_;
  bool reported_ = false;
};

}  // namespace lumo
