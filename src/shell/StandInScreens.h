#pragma once
// Minimal screens that stand in for screens of other parts of the application until those land:
// the edition's root screen, the login screen and the guide pages. Start-up uses a registered
// screen of the real class name when there is one ("Model6ViewController", "LoginViewController")
// and these otherwise.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

// The root screen: the product name, the login state and a login button.
class RootStandInViewController : public LumoViewController {
 public:
  RootStandInViewController() : LumoViewController("Model6ViewController") {}
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  void refresh();
  std::shared_ptr<platform::Label> stateLabel_;
  std::shared_ptr<platform::Button> loginButton_;
};

// The login screen: account and password, "UserLogin" with the password block, the stored login
// record on success. A login request that fails without a reply moves the server endpoint index
// to the next address: nothing else moves it.
class LoginStandInViewController : public LumoViewController {
 public:
  LoginStandInViewController() : LumoViewController("LoginViewController") {}
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void login();
  void back();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  platform::TextField& accountField() { return *account_; }
  platform::TextField& passwordField() { return *password_; }

 private:
  std::shared_ptr<platform::TextField> account_, password_;
};

// The guide pages: `pages` pages and a button on the last that runs the end action.
class GuideStandInViewController : public LumoViewController {
 public:
  GuideStandInViewController(int pages, std::function<void()> onEnd)
      : pages_(pages), onEnd_(std::move(onEnd)) {}
  void viewDidLoad() override;
  void nextPage();
  int page() const { return page_; }
  int pages() const { return pages_; }

 private:
  void show();
  int pages_;
  int page_ = 0;
  std::function<void()> onEnd_;
  std::shared_ptr<platform::Label> pageLabel_;
  std::shared_ptr<platform::Button> button_;
};

// Registers the stand-ins under their own class names.
void registerShellScreens();

}  // namespace lumo
