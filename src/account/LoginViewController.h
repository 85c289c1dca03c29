#pragma once
// The login screen: mobile number and login password, "UserLogin", then the login record and the
// pending login block. Opening it logs the current user out. It leads to registration and to
// password retrieval, and starts a silent client version check once per creation.
#include <functional>
#include <memory>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "shell/MirelUIViewController.h"

namespace lumo {

class LoginViewController : public MirelUIViewController,
                            public PyConnDelegate,
                            public platform::TextFieldDelegate {
 public:
  // After a successful login the user's notices (false) and then messages (true) are refreshed
  // through this hook (installed by the wiring: the message store's newMessage, without callback).
  using MessageRefresh = std::function<void(bool requestMessage)>;
  static void setMessageRefresh(MessageRefresh refresh);

  explicit LoginViewController(std::string nibName = "LoginViewController");

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Lets go of the four outlets.
  void viewDidUnload() override;

  void loginAction();
  void registAction();
  void findPasswordAction();
  void leftAction();

  bool textFieldShouldReturn(platform::TextField& field) override;
  void alertView_didDismissWithButtonIndex(platform::AlertView& alert, int index) override;

  // Request delegate.
  bool isScreen() const override { return true; }
  void endEditing() override;
  std::string uiName() const override { return className(); }
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void handleUserLoginReq(const platform::Value& reply);

  // Outlets.
  platform::ImageView* logoImage() const { return logoImage_.get(); }
  platform::TextField* accountTextField() const { return accountTextField_.get(); }
  platform::TextField* passwordTextField() const { return passwordTextField_.get(); }
  platform::Button* submitBtn() const { return submitBtn_.get(); }
  bool hideNavBar() const { return hideNavBar_; }

 private:
  std::shared_ptr<PyConnDelegate> self();
  void showAlert(const std::string& message);

  std::shared_ptr<platform::ImageView> logoImage_;
  std::shared_ptr<platform::TextField> accountTextField_, passwordTextField_;
  std::string passwordProblem_;  // the last password-block message shown
  std::shared_ptr<platform::Button> submitBtn_, registerBtn_, findPasswordBtn_, cancelBtn_;
  bool hideNavBar_ = false;
};

// A left view of 40 x 25 points holding the picture (at the screen's scale, scaled to fit), always
// shown.
void setLoginFieldLeftView(platform::TextField& field, const std::string& imageName);

}  // namespace lumo
