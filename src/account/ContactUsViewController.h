#pragma once
// "联系我们": the agent's hot line, download address, web address and company name as a page of
// rows, each value escaped for HTML.
#include <string>

#include "platform/core/Value.h"
#include "shell/web/VKWebViewController.h"

namespace lumo {

class ContactUsViewController : public VKWebViewController {
 public:
  void viewDidLoad() override;
  // The page for the agent information (rows only for values with text).
  static std::string contactPage(const platform::Value& agent);
};

}  // namespace lumo
