#pragma once
// Password retrieval, first step: mobile number, certificate number, the holder's name and an SMS
// code for that number, checked locally and handed to the reset screen.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "shell/lists/JXTextField.h"

namespace lumo {

class VKButtonSMS;

class FindPasswordViewController : public LumoViewController {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  explicit FindPasswordViewController(std::string nibName = "FindPasswordViewController");

  void loadView() override;
  void viewDidLoad() override;

  void next();
  void back();

  platform::TextField* phoneTextField() const { return phoneTextField_.get(); }
  platform::TextField* cardNoField() const { return cardNoField_.get(); }
  platform::TextField* nameTextField() const { return nameTextField_.get(); }
  platform::TextField* macTxt() const { return macTxt_.get(); }
  platform::Button* submitBtn() const { return submitBtn_.get(); }
  // The layout's navigation item: the screen's own.
  platform::NavigationItem* navIutem() { return &navigationItem(); }

 private:
  std::shared_ptr<JXTextField> phoneTextField_, cardNoField_, nameTextField_, macTxt_;
  std::shared_ptr<platform::Button> submitBtn_;
  std::shared_ptr<VKButtonSMS> smsHolder_;
};

}  // namespace lumo
