#pragma once
// The web view stand-in: loads http and https pages through the platform HTTP client
// (certificate validation on, cookies kept per origin) and the application's own package pages
// (file: addresses inside the package's "www" folder, nothing outside it), builds a small
// document from the HTML and runs the page's inline and same-origin scripts in a script engine
// of its own per page (document, window, location, setTimeout on the platform clock).
//
// Every navigation (loadRequest, a followed link, a submitted form, a location change, a frame's
// address) is first put to the delegate; a refused one does nothing. Frames are asked for but
// not loaded (they show nothing here). History, reload, script evaluation with a text result and
// the load events behave as the platform's web view does: start, then finish or failure.
//
// A page's script errors leave the page as it is; they are counted, never logged (pages carry
// user data). Everything runs on the main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace lumo::platform::web {

enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebRequest {
  WebRequest() = default;
  WebRequest(std::string u, std::string m = "GET", std::string b = {})
      : url(std::move(u)), method(std::move(m)), body(std::move(b)) {}
  std::string url;
  std::string method = "GET";
  std::string body;  // form-encoded for a POST
};

class WebView;
struct WebViewNative;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Answer false to stop the navigation (nothing loads, the page stays).
  virtual bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const WebRequest&, NavigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView&) {}
  virtual void webViewDidFinishLoad(WebView&) {}
  virtual void webView_didFailLoadWithError(WebView&, const std::string& error) {}
};

// One thing a person sees on the page, in document order.
struct WebItem {
  enum class Kind { Text, Link, Button, Field };
  Kind kind = Kind::Text;
  std::string id;    // the element's id, else a generated "e<N>" (stable while the page lives)
  std::string text;  // text lines, link and button texts
  std::string href;  // links: the resolved address
  std::string type;  // fields: input type, "textarea" or "select"
  std::string name;
  std::string value;
  std::string placeholder;
};

class WebView : public View {
 public:
  WebView();
  explicit WebView(Rect frame);
  ~WebView() override;

  // The engine's settings as a screen sets them. Pages are laid out at the terminal's width either
  // way; the settings are kept for the screens' own rules and shown by nothing.
  enum DataDetectorTypes : unsigned {
    DataDetectorNone = 0,
    DataDetectorPhoneNumber = 1,
    DataDetectorLink = 2,
    DataDetectorAddress = 4,
    DataDetectorCalendarEvent = 8,
    DataDetectorAll = 15,
  };
  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }
  unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
  void setDataDetectorTypes(unsigned types) { dataDetectorTypes_ = types; }
  bool allowsInlineMediaPlayback() const { return inlineMedia_; }
  void setAllowsInlineMediaPlayback(bool on) { inlineMedia_ = on; }
  // The page's scroll view (its bounce setting).
  ScrollView& scrollView() { return *scrollView_; }

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  void clearDelegate() { delegate_.reset(); }

  void loadRequest(const WebRequest& request);
  void loadRequest(const std::string& url) { loadRequest(WebRequest{url}); }
  // Loads the text as a page. An empty base gives "about:blank": no origin, no package access.
  void loadHTMLString(const std::string& html, const std::string& baseUrl = {});
  void reload();
  void stopLoading();
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();
  bool isLoading() const { return loading_; }

  // The page's current address (after redirects); empty before the first page.
  std::string url() const;
  // Runs the script in the current page; its result as text ("" for undefined, null, an error
  // or no page).
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  std::string evaluate(const std::string& script) { return stringByEvaluatingJavaScriptFromString(script); }
  std::string title();

  // What the page shows, and a person's taps and typing by element id or by the visible text of a
  // link or button. False when nothing matches (or no page is shown).
  std::vector<WebItem> items();
  bool tap(const std::string& idOrText);
  bool type(const std::string& id, const std::string& text);
  size_t scriptErrors() const { return scriptErrors_; }
  // A page's scripts are stopped for good when one call into them takes more steps (loop tests
  // and function entries) than the budget; the page stays on the screen without them. A million
  // steps take about 0.2 s in a release build (1.5 s under the sanitizers); pages need far fewer.
  static constexpr int64_t kDefaultScriptSteps = 1'000'000;
  static void setScriptStepBudget(int64_t steps);  // 0: the default; reset between tests
  bool scriptsStopped() const;

  std::string kind() const override { return "web"; }
  // The lines the terminal shows for the page.
  std::string displayText() const override;

  // Package pages: file: addresses below this folder only (default: the package's "www").
  static void setPackageRoot(const std::string& dir);
  static std::string packageRoot();
  // The package page at `relative` (below the package root) as a file: address.
  static std::string packageUrl(const std::string& relative);
  // True for a file: address of a page inside the package root.
  static bool isPackageUrl(const std::string& url);
  // Script text run in each new page before the page's own scripts, chosen by the page's address
  // (empty: none).
  void setDocumentStartScript(std::function<std::string(const std::string& url)> provider) {
    documentStart_ = std::move(provider);
  }
  // Cookies the process holds for an origin ("name=value; …"); cleared by the test reset.
  static std::string cookiesFor(const std::string& origin);

  struct Page;

 private:
  friend struct Page;
  friend struct WebViewNative;
  struct HistoryEntry {
    WebRequest request;
    bool isHtml = false;
    std::string html;
  };
  bool askDelegate(const WebRequest& request, NavigationType type);
  // A new load's generation (the start event told), or none when the delegate began another.
  std::optional<uint64_t> beginLoad();
  // `historyIndex`: -1 a new history entry, kReplaceCurrentEntry the current entry's place
  // (location.replace), otherwise that entry (back, forward, reload).
  static constexpr int kReplaceCurrentEntry = -2;
  void startLoad(const WebRequest& request, NavigationType type, int historyIndex);
  void startHtml(const std::string& html, const std::string& baseUrl, int historyIndex);
  void commit(uint64_t generation, const std::string& html, const std::string& url, const HistoryEntry& entry,
              int historyIndex);
  void runScripts(uint64_t generation, std::shared_ptr<Page> page, std::vector<std::pair<bool, std::string>> scripts,
                  size_t next);
  void finishLoad(uint64_t generation);
  void failLoad(uint64_t generation, const std::string& error);
  void navigateFromPage(const WebRequest& request, const std::string& kind, bool& accepted);
  void go(int delta);
  std::weak_ptr<WebView> weakSelf();

  std::weak_ptr<WebViewDelegate> delegate_;
  bool scalesPageToFit_ = false;
  unsigned dataDetectorTypes_ = DataDetectorPhoneNumber;
  bool inlineMedia_ = false;
  std::shared_ptr<ScrollView> scrollView_ = std::make_shared<ScrollView>();
  std::function<std::string(const std::string&)> documentStart_;
  std::shared_ptr<Page> page_;
  std::vector<HistoryEntry> history_;
  int historyIndex_ = -1;
  uint64_t generation_ = 0;
  uint64_t requestId_ = 0;
  bool loading_ = false;
  size_t scriptErrors_ = 0;
};

}  // namespace lumo::platform::web
