#include "app/lumo/SingleScreen.h"

#include <iostream>
#include <set>
#include <string>

#include "foundation/records/ModelUserInfo.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/UiDriver.h"
#include "shell/LumoAppDelegate.h"
#include "shell/VKNavigationController.h"

namespace lumo::app {

using namespace lumo::platform;

// Holds the asked-for screen's place while the login screen is shown over it; takes the screen's
// place when it comes into view again.
class LoginFirstViewController : public ViewController {
 public:
  explicit LoginFirstViewController(ViewControllerRef screen)
      : ViewController("LoginFirstViewController"), screen_(std::move(screen)) {}

  void viewDidLoad() override {
    ViewController::viewDidLoad();
    setTitle("登录");
  }

  void viewDidAppear(bool animated) override {
    ViewController::viewDidAppear(animated);
    if (!asked_ && !ModelUserInfo::userDidLogin()) {
      asked_ = true;
      if (auto login = ScreenRegistry::create("LoginViewController")) {
        auto stack = std::make_shared<VKNavigationController>(std::move(login));
        stack->setNavigationBarHidden(true);
        presentViewController(std::move(stack), false);
        return;
      }
    }
    // The screen takes this one's place on the next turn: this one is still coming into view.
    std::weak_ptr<ViewController> weak = weak_from_this();
    RunLoop::main().post([weak] {
      auto self = std::static_pointer_cast<LoginFirstViewController>(weak.lock());
      if (!self || !self->screen_) return;
      if (auto* nav = self->navigationController())
        nav->setViewControllers({std::move(self->screen_)}, false);
    });
  }

 private:
  ViewControllerRef screen_;
  bool asked_ = false;
};

std::shared_ptr<Window> openSingleScreen(ViewControllerRef screen, bool withServers) {
  // The request layer talks to the deployment's servers as the application's launch sets it up.
  if (withServers) LumoAppDelegate().setPyConn();
  // The screens a user meets before logging in need no login.
  static const std::set<std::string> kBeforeLogin = {"GuideViewController", "LoginViewController",
                                                     "RegisterViewController", "FindPasswordViewController"};
  if (!withServers || ModelUserInfo::userDidLogin() || kBeforeLogin.count(screen->className()))
    return UiDriver::showRoot(std::move(screen), true);
  std::cout << "lumo: " << screen->className()
            << " talks to the servers as the logged-in user: log in first (leaving the login opens it "
               "without one)\n";
  return UiDriver::showRoot(std::make_shared<LoginFirstViewController>(std::move(screen)), true);
}

}  // namespace lumo::app
