#include "payment/AlipayGongjiaoViewController.h"

#include "foundation/protocol/Deployment.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Utf8.h"
#include "platform/web/HtmlDocument.h"

namespace lumo {

using namespace lumo::platform;
using web::WebUrl;

std::optional<std::string> AlipayGongjiaoViewController::entryUrl() {
  std::string site = Deployment::current().billSite;
  auto url = WebUrl::parse(site);
  // The bill page is an https address: a deployment naming no such site gets no page rather than a plain one.
  if (!url || url->scheme != "https" || url->authority.empty()) return std::nullopt;
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + kEntryPath + "?" + kEntryQuery;
}

void AlipayGongjiaoViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  viewController_ = std::make_shared<web::HybridViewController>();
  auto entry = entryUrl();
  if (entry) billOrigin_ = WebUrl::parse(*entry)->origin();
  viewController_->setStartPage(entry);
  // The platform finds a screen's navigation controller and forwards appearances only along the parent chain.
  addChildViewController(viewController_);
  View& v = view();
  viewController_->view().setFrame(v.frame());
  // This screen, not the container, hears the page's events: no plug-in message is read.
  viewController_->webView()->setDelegate(
      std::dynamic_pointer_cast<web::WebViewDelegate>(shared_from_this()));
  v.addSubview(viewController_->view().sharedSelf());
}

bool AlipayGongjiaoViewController::webView_shouldStartLoadWithRequest_navigationType(
    web::WebView&, const web::WebRequest& request, web::NavigationType) {
  // A foreign page must not open the package's files or the container's bridge addresses.
  const std::string scheme = WebUrl::schemeOf(request.url);
  return scheme == "https" || scheme == "http";
}

void AlipayGongjiaoViewController::webViewDidFinishLoad(web::WebView& view) {
  // Only the bill site's pages get the script: a page it leads to elsewhere is another party's.
  auto loaded = WebUrl::parse(view.url());
  if (billOrigin_.empty() || !loaded || loaded->origin() != billOrigin_) return;
  auto script = readFile(web::WebView::packageRoot() + "/apps/gongjiao/gongjiao.js");
  // The file is read as UTF-8 text: one that is not decodes to no script.
  if (!script || platform::validUtf8(*script) != *script) return;
  ++scriptRuns_;
  view.evaluate(*script);
}

}  // namespace lumo
