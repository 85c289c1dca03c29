#include "payment/NoCardPayVC.h"

#include "platform/web/WebView.h"
#include "shell/web/BridgePages.h"

namespace lumo {

using platform::Value;

NoCardPayVC::NoCardPayVC()
    : bridge_(
          {{"noCardPayResult", "vkPayResult:", JSBridge::Form::Verbatim}},
          {{"vkPayResult:", JSBridge::ArgumentKind::Record, [this](const Value& v) { vkPayResult(v); }}}) {
  // The server's address is loaded as given, with the navigation bar shown.
  setUrlNotEncode(true);
  setHideNavBar(false);
}

void NoCardPayVC::viewDidLoad() {
  origin_ = partnerHostOrigin(rootUrl());
  VKWebViewController::viewDidLoad();
}

void NoCardPayVC::viewDidUnload() {
  VKWebViewController::viewDidUnload();
  vkPayResult_ = nullptr;
}

void NoCardPayVC::webViewDidStartLoad(platform::web::WebView& view) {
  VKWebViewController::webViewDidStartLoad(view);
  addMyselfJS();
}

void NoCardPayVC::webViewDidFinishLoad(platform::web::WebView& view) {
  addMyselfJS();
  VKWebViewController::webViewDidFinishLoad(view);
}

void NoCardPayVC::vkPayResult(const Value& result) {
  const Value& code = result["RESULT"];
  const bool succeeded = code.isString() && code.asString() == "0000";
  report(succeeded, partnerText(result["MSG"]));
}

void NoCardPayVC::backAction() {
  // The result already came: the order screen's alert ends the road.
  if (reported_) return;
  // Only the payment page itself is asked; another page's answer is no result.
  if (pageIsBridgeOrigin()) {
    auto answer = Value::parseJson(webView().evaluate("getPayResult()"));
    if (answer && answer->isDict()) {
      vkPayResult(*answer);
      return;
    }
  }
  report(false, kCancelled);
}

void NoCardPayVC::report(bool succeeded, const std::string& message) {
  // Once only: a second report (the back button after the page's own) would show a second outcome
  // alert and could turn an order the bank has paid into a failed one.
  if (reported_) return;
  reported_ = true;
  auto keep = shared_from_this();
  if (vkPayResult_) vkPayResult_(succeeded, message);
}

}  // namespace lumo
