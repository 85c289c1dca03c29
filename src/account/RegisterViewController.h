/*
 * Declares a form screen that is also the delegate of its own text fields. Taps run the public
 * action methods, which share their state through the outlets: the agreement button's selected
 * flag is the acceptance, and the register button's enabled flag tells whether a request is out.
 * loadView has to create the outlets before viewDidLoad or an action uses them, and viewDidUnload
 * empties them again.
 */
#pragma once
// Registration: mobile number, login password twice, SMS code, optional referrer and the
// agreement; sends "UserRegister" and, on success, returns to the root of its stack (the login
// screen) after telling the user to log in. It does not log the user in.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

// A forward declaration is enough for the shared_ptr member below; the full type is needed only
// where the object is made, in loadView.
class VKButtonSMS;

class RegisterViewController : public LumoViewController, public platform::TextFieldDelegate {
 public:
  explicit RegisterViewController(std::string nibName = "RegisterViewController");

  void loadView() override;
  void viewDidLoad() override;
  // Lets go of the outlets.
  void viewDidUnload() override;

  void doRegister();
  void switchPasswordShow(platform::Button& sender);
  void agreeClicked(platform::Button& sender);
  void readAgreement();
  // Pops to the root of the stack, whereas back leaves just this screen.
  void backToLogin();
  void back();
  void initLeftViewOfLoginTextField(platform::TextField& field, const std::string& imageName);
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override;

  bool textFieldShouldReturn(platform::TextField& field) override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  // Expects a reply already parsed and matched to "UserRegister" by requestFinished.
  void handleUserRegisterReq(const platform::Value& reply);

  // Outlets.
  platform::TextField* phoneTxt() const { return phoneTxt_.get(); }
  platform::TextField* passwdTxt() const { return passwdTxt_.get(); }
  platform::TextField* passwdTxt2() const { return passwdTxt2_.get(); }
  platform::TextField* macTxt() const { return macTxt_.get(); }
  platform::TextField* recommentNo() const { return recommentNo_.get(); }
  platform::Button* agreeButton() const { return agreeButton_.get(); }
  platform::ImageView* imageViewAgree() const { return imageViewAgree_.get(); }
  platform::Button* showPasswdSwt() const { return showPasswdSwt_.get(); }
  platform::Button* registerBtn() const { return registerBtn_.get(); }
  platform::View* agreeBgView() const { return agreeBgView_.get(); }
  platform::Label* passwordLabel() const { return passwordLabel_.get(); }
  // Layout only.
  platform::ScrollView* scrollView() const { return scrollView_.get(); }
  platform::View* lineview() const { return lineview_.get(); }
  platform::Label* xieyiLabel() const { return xieyiLabel_.get(); }
  platform::ImageView* phoneImageView() const { return phoneImageView_.get(); }
  platform::ImageView* passwordImageView() const { return passwordImageView_.get(); }
  platform::ImageView* yzmImageView() const { return yzmImageView_.get(); }

 private:
  // Called for each outcome that leaves the user on the form; a successful registration keeps the
  // button off.
  void enableRegister();

  std::shared_ptr<platform::ScrollView> scrollView_;
  // phoneTxt_ is also given to the shared SMS button, which locks a weak reference to it when a
  // code is requested.
  std::shared_ptr<platform::TextField> phoneTxt_, passwdTxt_, passwdTxt2_, macTxt_, recommentNo_;
  std::shared_ptr<platform::Button> agreeButton_, showPasswdSwt_, registerBtn_, xieyiButton_;
  std::shared_ptr<platform::ImageView> imageViewAgree_, phoneImageView_, passwordImageView_, yzmImageView_;
  std::shared_ptr<platform::View> agreeBgView_, lineview_;
  std::shared_ptr<platform::Label> passwordLabel_, xieyiLabel_;
  std::shared_ptr<VKButtonSMS> smsHolder_;
};

}  // namespace lumo
