#pragma once
// "用户须知": the help text of one help key, read again at every appearance.
#include <memory>
#include <string>

#include "platform/ui/TextView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class InstructionViewController : public LumoViewController, public HelpKeyReceiver {
 public:
  explicit InstructionViewController(std::string nibName = "InstructionViewController")
      : LumoViewController(std::move(nibName)) {}
  void setHelpKey(const std::string& key) override { LumoViewController::setHelpKey(key); }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  platform::TextView* txtView() const { return txtView_.get(); }

 private:
  std::shared_ptr<platform::TextView> txtView_;
};

}  // namespace lumo
