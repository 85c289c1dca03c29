#include "account/FeedBackViewController.h"

#include "foundation/services/BaseRequest.h"

namespace lumo {

void FeedBackViewController::viewDidLoad() {
  isToolBarShow = true;
  hideOpenToSafri = true;
  // The form lives on the deployment's content server, whose scheme, host and port are deployment
  // settings like every content-server address (no fixed plain-HTTP port 7005 in the source).
  setRootUrl(BaseRequest::contentServerUrl("/newsManagePlatform/addFeedbackInit"));
  VKWebViewController::viewDidLoad();
  setTitle("用户反馈");
}

}  // namespace lumo
