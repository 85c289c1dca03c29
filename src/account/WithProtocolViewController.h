#pragma once
// "用户协议": an agreement text given by the caller; "同意" on the right closes it, and `agree`
// (the button under the text) goes on to a new withdrawal card form.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace lumo {

class WithProtocolViewController : public platform::ViewController {
 public:
  WithProtocolViewController() = default;
  explicit WithProtocolViewController(std::string nibName) : platform::ViewController(std::move(nibName)) {}
  // The agreement text, set before the screen is shown.
  void setText(std::string text) { text_ = std::move(text); }
  const std::string& text() const { return text_; }
  void loadView() override;
  void viewDidLoad() override;
  void agree();
  platform::TextView* textview() const { return textview_.get(); }
  platform::Button* agreeBtn() const { return agreeBtn_.get(); }

 private:
  std::shared_ptr<platform::TextView> textview_;
  std::shared_ptr<platform::Button> agreeBtn_;
  std::string text_;
};

}  // namespace lumo
