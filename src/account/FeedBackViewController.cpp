#include "account/FeedBackViewController.h"

#include "foundation/services/BaseRequest.h"

namespace lumo {

void FeedBackViewController::viewDidLoad() {
  setIsToolBarShow(true);
  setHideOpenToSafri(true);
  // Earlier decision: server addresses are deployment settings, never source, so the form's scheme,
  // host and port come from the deployment's content server (no fixed plain-HTTP port 7005 here).
  setRootUrl(BaseRequest::contentServerUrl("/newsManagePlatform/addFeedbackInit"));
  VKWebViewController::viewDidLoad();
  setTitle("用户反馈");
}

}  // namespace lumo
