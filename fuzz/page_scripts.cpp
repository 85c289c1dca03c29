// Fuzzes page scripts and the messages a page sends out of the web view: the input is the script
// of a page (byte 0 picks the page's address: a remote page or a package page). The page loads
// and runs, then a bridge call comes back to it as the bridge answers (a JSON script literal of
// the input). Every navigation the page asks for — bridge messages, plug-in messages, links,
// package pages — reaches the delegate, which refuses it; a remote page never gets as far as
// asking for a package page. Scripts are bounded by the web view's step budget.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/RunLoop.h"
#include "platform/core/Value.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/HybridViewController.h"
#include "platform/web/WebView.h"

using namespace lumo::platform;
using namespace lumo::platform::web;

namespace {

struct Refusing : WebViewDelegate {
  bool remote = false;
  bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const WebRequest& request,
                                                         NavigationType) override {
    if (remote && WebUrl::schemeOf(request.url) == "file") __builtin_trap();
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string script(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto view = std::make_shared<WebView>();
  auto delegate = std::make_shared<Refusing>();
  delegate->remote = (data[0] & 1) == 0;
  view->setDelegate(delegate);
  const std::string base = delegate->remote ? "https://partner.test/page" : WebView::packageUrl("index.html");
  std::string page = "<html><head><script>";
  if (!delegate->remote) page += HybridViewController::execScript();
  page += "</script></head><body><a id=\"a\" href=\"" + WebView::packageUrl("index.html") +
          "\">x</a><script>" + script + "</script></body></html>";
  view->loadHTMLString(page, base);
  RunLoop::main().runFor(millis(1));
  view->evaluate("typeof getUserInfoBack == 'function' && getUserInfoBack(" + scriptLiteral(Value(script)) +
                 ")");
  (void)view->tap("a");
  RunLoop::main().runFor(millis(1));
  return 0;
}
