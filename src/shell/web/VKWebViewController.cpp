#include "shell/web/VKWebViewController.h"

#include <cctype>

#include "platform/core/UserDefaults.h"
#include "platform/net/URLCache.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/HybridViewController.h"
#include "shell/ImageUtils.h"
#include "shell/OEM.h"
#include "shell/OpenURL.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {
namespace {

using platform::web::NavigationType;
using platform::web::WebRequest;
using platform::web::WebUrl;
using platform::web::WebView;

constexpr double kToolbarHeight = 44;
constexpr const char* kOpenInBrowser = "用浏览器打开";

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Characters an address keeps as they are (RFC 2396's legal ones and "#").
bool keptInAddress(unsigned char c) {
  if (std::isalnum(c)) return true;
  static const std::string kKept = "-_.!~*'();/?:@&=+$,#";
  return kKept.find(static_cast<char>(c)) != std::string::npos;
}

// A package picture for the screen's scale; a picture the package lacks is kept by its name.
platform::ImageRef packagePicture(const std::string& name) {
  auto picture = UIImageSize::imageName(name);
  return picture ? picture : platform::Image::named(name);
}

bool isWebAddress(const std::string& url) {
  std::string scheme = WebUrl::schemeOf(url);
  return scheme == "http" || scheme == "https";
}

}  // namespace

VKWebViewController::VKWebViewController() = default;

VKWebViewController::~VKWebViewController() {
  if (webView_) {
    // Emptied first: the page's scripts and timers end with it before the view goes.
    webView_->loadHTMLString("");
    webView_->stopLoading();
    webView_->clearDelegate();
    webView_->removeFromSuperview();
  }
  platform::net::URLCache::shared().removeAllCachedResponses();
}

std::string VKWebViewController::encodeURL(const std::string& text) {
  std::string out;
  static const char* kHex = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      // An escape already made stays one: the root address passes here twice (when it is stored
      // and when it is loaded), and escaping its "%" again would send %2520 for a space, another
      // address than the one asked for.
      out += text.substr(i, 3);
      i += 2;
    } else if (keptInAddress(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void VKWebViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(hideNavBar_);
  auto back =
      std::make_shared<VKBarButtonItem>(packagePicture("lastPage"), platform::BarButtonItemStyle::Plain,
                                        [this](platform::BarButtonItem&) { backAction(); });
  navigationItem().setLeftBarButtonItem(back);
  navigationItem().setBackBarButtonItem(nullptr);
  const bool system7 = systemVersionNumber() >= 7;
  if (system7) {
    setEdgesForExtendedLayout(0);
    setExtendedLayoutIncludesOpaqueBars(false);
  }

  platform::View& root = view();
  platform::Rect b = root.bounds();
  toolbar_ = std::make_shared<platform::Toolbar>(
      platform::Rect(0, b.height() - kToolbarHeight, b.width(), kToolbarHeight));
  toolbar_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleTopMargin);
  // The platform's toolbar takes no background picture: its bar tint carries the brand colour.
  toolbar_->setBarTintColor(brandColor());
  std::vector<platform::BarButtonItemRef> items;
  auto pictured = [](const char* picture, std::function<void()> run) {
    return std::make_shared<VKBarButtonItem>(packagePicture(picture), platform::BarButtonItemStyle::Plain,
                                             [run](platform::BarButtonItem&) { run(); });
  };
  items.push_back(pictured("lastPage", [this] { lastPageAction(); }));
  items.push_back(pictured("nextPage", [this] { nextPageAction(); }));
  items.push_back(std::make_shared<VKBarButtonItem>("关闭", platform::BarButtonItemStyle::Plain,
                                                    [this](platform::BarButtonItem&) { closeWebView(); }));
  items.push_back(std::make_shared<VKBarButtonItem>(platform::BarButtonSystemItem::FlexibleSpace));
  items.push_back(std::make_shared<VKBarButtonItem>(platform::BarButtonSystemItem::Refresh,
                                                    [this](platform::BarButtonItem&) { reloadAction(); }));
  if (!hideOpenToSafri_)
    items.push_back(std::make_shared<VKBarButtonItem>(platform::BarButtonSystemItem::Action,
                                                      [this](platform::BarButtonItem&) { moreAction(); }));
  toolbar_->setItems(items);
  root.addSubview(toolbar_);

  // From system 7 the status bar lies over the view: without a navigation bar the page starts below it.
  double top = hideNavBar_ && system7 ? 20 : 0;
  double height = (isToolBarShow_ ? b.height() - kToolbarHeight : b.height()) - top;
  webView_ = std::make_shared<WebView>(platform::Rect(0, top, b.width(), height));
  webView_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
  webView_->setScalesPageToFit(false);
  webView_->setDataDetectorTypes(WebView::DataDetectorAll);
  webView_->setAllowsInlineMediaPlayback(false);
  webView_->scrollView().setBounces(false);
  webView_->setDelegate(std::dynamic_pointer_cast<platform::web::WebViewDelegate>(shared_from_this()));
  root.addSubview(webView_);  // above the toolbar: without isToolBarShow it covers it
  loadUrl();
}

void VKWebViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(hideNavBar_);
  platform::net::URLCache::shared().removeAllCachedResponses();
}

void VKWebViewController::viewWillDisappear(bool animated) {
  LumoViewController::viewWillDisappear(animated);
  platform::net::URLCache::shared().removeAllCachedResponses();
}

void VKWebViewController::loadUrl() {
  if (!urlNotEncode_) rootUrl_ = encodeURL(rootUrl_);
  loadUrl(rootUrl_);
}

void VKWebViewController::loadUrl(const std::string& address) {
  if (!webView_) return;  // no web view before the view is set up: nothing to load into
  // The one edition with a web user agent of its own registers it before every load.
  if (auto agent = OEM::editionWebUserAgent())
    platform::UserDefaults::standard().registerDefaults({{"UserAgent", platform::Value(*agent)}});
  webView_->loadRequest(encodeURL(address));
}

void VKWebViewController::loadHtml(const std::string& html) {
  if (webView_) webView_->loadHTMLString(html);
}

std::string VKWebViewController::currentAddress() const {
  return webView_ ? webView_->url() : std::string();
}

// Only the page kind's own partner origin gets the bridge and its answers: any other page shown in
// the browser (a link followed, a redirect) could otherwise read the user's number and place
// orders in the user's name.
bool VKWebViewController::pageIsBridgeOrigin() {
  std::string origin = bridgeOrigin();
  auto page = WebUrl::parse(currentAddress());
  return bridge() && !origin.empty() && page && page->origin() == origin;
}

void VKWebViewController::addMyselfJS() {
  if (!pageIsBridgeOrigin()) return;  // safety: the bridge only for the page kind's own partner origin
  webView_->evaluate(bridge()->script());
}

void VKWebViewController::answerPage(const std::string& function, const platform::Value& record,
                                     const std::string& tail) {
  // No web view before the view loads (nothing to answer); another origin never hears the user's data.
  if (!webView_ || !pageIsBridgeOrigin()) return;
  auto json = JSONString(record);
  if (!json) return;  // a record that cannot be written as JSON is not sent
  // The JSON travels as a script string literal, not between bare single quotes: a quote in a
  // user's name or address would otherwise end the call early and run the rest as page script.
  webView_->evaluate(function + "(" + platform::web::scriptLiteral(platform::Value(*json)) + ")" + tail);
}

std::optional<std::string> VKWebViewController::JSONString(const platform::Value& dictionary) {
  if (!dictionary.isDict()) return std::nullopt;
  return dictionary.toJsonString();
}

bool VKWebViewController::webView_shouldStartLoadWithRequest_navigationType(WebView&,
                                                                            const WebRequest& request,
                                                                            NavigationType) {
  // The plain browser lets every navigation go ahead; a bridge page reads its messages instead.
  if (!bridge() || !JSBridge::isBridgeUrl(request.url)) return true;
  // A bridge message never loads; it runs only for the bridge's own origin.
  if (pageIsBridgeOrigin()) {
    auto keep = shared_from_this();
    bridge()->dispatch(request.url);
  }
  return false;
}

void VKWebViewController::browserDidStartLoad() {
  platform::StatusBar::setNetworkActivityIndicatorVisible(true);
  platform::EventRecorder::record("networkActivity", "on");
}

void VKWebViewController::browserDidFinishLoad() {
  platform::StatusBar::setNetworkActivityIndicatorVisible(false);
  platform::EventRecorder::record("networkActivity", "off");
  if (webView_) navigationItem().setTitle(webView_->title());
  auto& defaults = platform::UserDefaults::standard();
  defaults.set("WebKitCacheModelPreferenceKey", platform::Value(int64_t{0}));
  defaults.set("WebKitDiskImageCacheEnabled", platform::Value(false));
  defaults.set("WebKitOfflineWebApplicationCacheEnabled", platform::Value(false));
  defaults.synchronize();
}

void VKWebViewController::webViewDidStartLoad(WebView&) {
  browserDidStartLoad();
}
void VKWebViewController::webViewDidFinishLoad(WebView&) {
  browserDidFinishLoad();
}
void VKWebViewController::webView_didFailLoadWithError(WebView&, const std::string&) {}

void VKWebViewController::backAction() {
  if (isToolBarShow_)
    closeWebView();
  else if (webView_ && webView_->canGoBack())
    lastPageAction();
  else
    closeWebView();
}

void VKWebViewController::lastPageAction() {
  if (webView_ && webView_->canGoBack()) {
    webView_->goBack();
    animationFromLeft(true);
    return;
  }
  auto* nav = navigationController();
  if (nav && nav->topViewController() == this && nav->isNavigationBarHidden())
    nav->popViewControllerAnimated(true);
}

void VKWebViewController::nextPageAction() {
  if (webView_ && webView_->canGoForward()) {
    webView_->goForward();
    animationFromLeft(false);
  }
}

void VKWebViewController::animationFromLeft(bool fromLeft) {
  // The page turn plays on the whole navigation stack: a 0.35 s push from that side.
  auto* nav = navigationController();
  if (!nav) return;
  nav->view().addPushTransition(0.35, fromLeft, "animation");
}

void VKWebViewController::reloadAction() {
  if (webView_) webView_->reload();
}

void VKWebViewController::closeWebView() {
  auto* nav = navigationController();
  if (nav && nav->topViewController() == this) nav->popViewControllerAnimated(true);
}

void VKWebViewController::moreAction() {
  sheet_ = platform::ActionSheet::make(currentAddress(), this, std::string("取消"), std::nullopt,
                                       std::vector<std::string>{kOpenInBrowser});
  sheet_->showInView(view());
}

void VKWebViewController::actionSheet_didDismissWithButtonIndex(platform::ActionSheet&, int index) {
  if (index != 0) return;  // the cancel button
  std::string address = currentAddress();
  // Only web addresses leave for the system browser: a page could otherwise have the system open a
  // file address or one of the application's own payment URLs.
  if (isWebAddress(address)) openURL(address);
}

void NewPageViewController::viewDidLoad() {
  VKWebViewController::viewDidLoad();
  view().setBackgroundColor(brandColor());
}

}  // namespace lumo
