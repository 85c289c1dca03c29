#pragma once
// The wealth-account page: the wealth partner's site with its own bridge functions, signed
// answers (MD5 over the partner salt of the deployment and the date in Asia/Shanghai), the
// user's data for account opening, a signed login hand-over (only to addresses of the wealth
// site) and orders paid only when the logged-in user made them.
#include <string>

#include "shell/OrderPayReceiver.h"
#include "shell/web/VKWebViewController.h"

namespace lumo {

class Fundora : public VKWebViewController, public OrderPayReceiver {
 public:
  Fundora();
  void viewDidLoad() override;
  const JSBridge* bridge() const override { return &bridge_; }
  std::string bridgeOrigin() const override;

  void webViewDidStartLoad(platform::web::WebView& view) override;
  void webViewDidFinishLoad(platform::web::WebView& view) override;
  void webView_didFailLoadWithError(platform::web::WebView& view, const std::string& error) override;

  // Bridge operations.
  void getUserInfo();
  void userInfoBack();
  void getSeriorUserInfo(const platform::Value&);
  void getUserLoginStatus(const platform::Value& address);
  void makeOrder(const platform::Value& order);
  void goHome();
  void orderPaySucceed(bool succeeded) override;
  void alertView_didDismissWithButtonIndex(platform::AlertView& alert, int index) override;

  // The signs (empty when the deployment has no salt).
  static std::string userSign(const std::string& mobileNo);
  static std::string loginSign(const std::string& mobileNo);
  static std::string resultSign(const std::string& status, const std::string& orderDesc);
  // The wealth site's start address.
  static std::string startAddress();

 private:
  void reloadStart();
  JSBridge bridge_;
};

}  // namespace lumo
