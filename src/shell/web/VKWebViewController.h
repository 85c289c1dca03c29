#pragma once
// The in-app browser: one web view, a bottom toolbar (back, forward, close, reload, open in the
// system browser), the page's title in the navigation bar, and no web caches kept between
// pages. Bridge pages derive from it and add the JavaScript bridge (JSBridge.h).
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/web/WebView.h"
#include "shell/LumoViewController.h"
#include "shell/web/JSBridge.h"

namespace lumo {

class VKWebViewController : public LumoViewController,
                            public platform::web::WebViewDelegate,
                            public platform::RootUrlReceiver,
                            public platform::ActionSheetDelegate {
 public:
  VKWebViewController();
  ~VKWebViewController() override;

  // Plain properties, set by the opener before the screen is shown.
  void setRootUrl(const std::string& url) override { rootUrl_ = url; }
  const std::string& rootUrl() const { return rootUrl_; }
  // The web view leaves the bottom 44 points to the toolbar (else it covers the toolbar).
  void setIsToolBarShow(bool show) { isToolBarShow_ = show; }
  bool isToolBarShow() const { return isToolBarShow_; }
  // Leaves "open in the system browser" out of the toolbar.
  void setHideOpenToSafri(bool hide) { hideOpenToSafri_ = hide; }
  bool hideOpenToSafri() const { return hideOpenToSafri_; }
  // Whether the navigation bar is hidden while the screen is shown (applied when it appears).
  void setHideNavBar(bool hide) { hideNavBar_ = hide; }
  bool hideNavBar() const { return hideNavBar_; }
  // The root address is loaded without being escaped first.
  void setUrlNotEncode(bool notEncode) { urlNotEncode_ = notEncode; }
  bool urlNotEncode() const { return urlNotEncode_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Loads the root address (escaped first and stored back, unless urlNotEncode).
  void loadUrl();
  // Loads an address through the escaping.
  void loadUrl(const std::string& address);
  void loadHtml(const std::string& html);
  // Percent-escapes what an address cannot hold (UTF-8); a valid "%XX" escape stays as it is.
  static std::string encodeURL(const std::string& text);

  // Toolbar and bar actions (a page kind may take over the back button).
  virtual void backAction();
  void lastPageAction();
  void nextPageAction();
  void reloadAction();
  void moreAction();
  void closeWebView();
  void animationFromLeft(bool fromLeft);

  platform::web::WebView& webView() { return *webView_; }
  // The retained web view (its delegate is the screen).
  const std::shared_ptr<platform::web::WebView>& webViewRoot() const { return webView_; }
  platform::Toolbar& toolbar() { return *toolbar_; }

  // Web view events.
  bool webView_shouldStartLoadWithRequest_navigationType(platform::web::WebView& view,
                                                         const platform::web::WebRequest& request,
                                                         platform::web::NavigationType type) override;
  void webViewDidStartLoad(platform::web::WebView& view) override;
  void webViewDidFinishLoad(platform::web::WebView& view) override;
  void webView_didFailLoadWithError(platform::web::WebView& view, const std::string& error) override;
  void actionSheet_didDismissWithButtonIndex(platform::ActionSheet& sheet, int index) override;

  // The bridge of this page kind (none for the plain browser).
  virtual const JSBridge* bridge() const { return nullptr; }
  // The origin the bridge speaks with ("" for none).
  virtual std::string bridgeOrigin() const { return {}; }
  // True when the page shown now is the bridge's own origin.
  bool pageIsBridgeOrigin();
  // Evaluates the page kind's bridge script in the page (only in a page of the bridge's origin).
  void addMyselfJS();
  // A dictionary as compact JSON text; nothing for a value that is not a dictionary.
  static std::optional<std::string> JSONString(const platform::Value& dictionary);
  // Evaluates "name(<json as a string literal>)" (with the terminating text) in the page.
  void answerPage(const std::string& function, const platform::Value& record, const std::string& tail = "");

 protected:
  void browserDidStartLoad();
  void browserDidFinishLoad();
  // The address of the page shown now (after redirects).
  std::string currentAddress() const;

 private:
  std::string rootUrl_;
  bool isToolBarShow_ = false;
  bool hideOpenToSafri_ = false;
  bool hideNavBar_ = false;
  bool urlNotEncode_ = false;
  std::shared_ptr<platform::web::WebView> webView_;
  std::shared_ptr<platform::Toolbar> toolbar_;
  std::shared_ptr<platform::ActionSheet> sheet_;
};

// The browser with the brand background; its load start does nothing.
class NewPageViewController : public VKWebViewController {
 public:
  void viewDidLoad() override;
  void webViewDidStartLoad(platform::web::WebView&) override {}
};

void registerWebScreens();

}  // namespace lumo
