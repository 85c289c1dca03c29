#pragma once
// "用户反馈": the content server's feedback form in the in-app browser, with its tool bar.
#include "shell/web/VKWebViewController.h"

namespace lumo {

class FeedBackViewController : public VKWebViewController {
 public:
  void viewDidLoad() override;
};

}  // namespace lumo
