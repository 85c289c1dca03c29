#pragma once
// The partner pages with the JavaScript bridge: the generic bridge page and its lottery and
// e-shop kinds, and the cinema-ticket page. Each speaks only with its own partner origin (the
// deployment's site of its kind; the generic page: the address it was opened with, when its host
// is one of the deployment's partner hosts).
#include <memory>
#include <string>

#include "shell/OrderPayReceiver.h"
#include "shell/web/VKWebViewController.h"

namespace lumo {

// The base address of the deployment's partner site of a kind ("" when there is none).
std::string partnerSite(const std::string& kind);
// The origin of an HTTPS address whose host is one of the deployment's partner hosts ("" otherwise).
std::string partnerHostOrigin(const std::string& address);
// The origin of an address that is (scheme, host and port) the HTTPS origin of one of the
// deployment's partner sites on a partner host ("" otherwise).
std::string partnerSiteOrigin(const std::string& address);

class RQBaseWebViewController : public VKWebViewController, public OrderPayReceiver {
 public:
  RQBaseWebViewController();
  void viewDidLoad() override;
  const JSBridge* bridge() const override { return bridge_.get(); }
  std::string bridgeOrigin() const override;

  void webViewDidStartLoad(platform::web::WebView& view) override;
  void webViewDidFinishLoad(platform::web::WebView& view) override;

  // Bridge operations.
  virtual void getUserInfo();
  virtual void userInfoBack() {}
  virtual void makeOrder(const platform::Value&) {}
  void openNewPage(const platform::Value&) {}
  void goHome();
  void orderPaySucceed(bool) override {}

 protected:
  // The user answer: network state, the location's address and the logged-in number.
  void answerUserInfo();
  // Fills the current order from a page's order and starts the pay hand-off; an unreadable
  // amount shows an alert and orders nothing.
  void fillOrder(const platform::Value& order, const std::string& merchantName, const std::string& merchantId,
                 bool amountInYuan);
  void answerOrderResult(bool succeeded);
  std::unique_ptr<JSBridge> bridge_;
  std::string origin_;  // fixed at load: the kind's site or the opened address's origin
};

class CaiPiaoWebViewController : public RQBaseWebViewController {
 public:
  void viewDidLoad() override;
  std::string bridgeOrigin() const override;
  void userInfoBack() override { answerUserInfo(); }
  void makeOrder(const platform::Value& order) override;
  void orderPaySucceed(bool succeeded) override { answerOrderResult(succeeded); }
};

class EShopViewController : public RQBaseWebViewController {
 public:
  void viewDidLoad() override;
  std::string bridgeOrigin() const override;
  void getUserInfo() override { answerUserInfo(); }
  void makeOrder(const platform::Value& order) override;
  void orderPaySucceed(bool succeeded) override { answerOrderResult(succeeded); }
};

// The cinema-ticket page: a browser of its own kind (not a generic bridge page) with its own
// script, message reader and operations. It also hears the notice "MovieOrderSucceed" (posted
// in-process when a film order is known to be paid): it returns to the page and answers success,
// for its own current order only and once per order, whichever of the notice and the payment
// flow's outcome comes first.
class MovieViewController : public VKWebViewController, public OrderPayReceiver {
 public:
  static constexpr const char* kOrderSucceedNotice = "MovieOrderSucceed";
  MovieViewController();
  ~MovieViewController() override;
  void viewDidLoad() override;
  const JSBridge* bridge() const override { return &bridge_; }
  std::string bridgeOrigin() const override;
  void webViewDidStartLoad(platform::web::WebView& view) override;
  void webViewDidFinishLoad(platform::web::WebView& view) override;

  // Bridge operations (the browser's message reader runs them from bridge_).
  void getUserInfo();
  void makeFilmOrder(const platform::Value& order);
  void goHome();
  void orderPaySucceed(bool succeeded) override;
  void orderSucceed();

 private:
  // True when the current order is this page's and it has not been answered yet (then it is).
  bool takeOwnOrder();
  JSBridge bridge_;
  std::string answeredOrder_;
};

}  // namespace lumo
