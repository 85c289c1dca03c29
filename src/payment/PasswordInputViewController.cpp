#include "payment/PasswordInputViewController.h"

#include "payment/PaymentScreens.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/Text.h"
#include "shell/MsgHelp.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

std::shared_ptr<PasswordInputViewController> PasswordInputViewController::initWithPasswordResult(
    PasswordResult result) {
  auto screen = std::make_shared<PasswordInputViewController>();
  screen->cardPasswordResult_ = std::move(result);
  // Shown before this returns, whichever thread asks: a caller off the main thread waits for it.
  RunLoop::main().perform([screen] { screen->showView(); }, true);
  return screen;
}

PasswordInputViewController::PasswordInputViewController()
    : LumoViewController("PasswordInputViewController") {}

PasswordInputViewController::~PasswordInputViewController() {
  if (psdTextField_) {
    std::string text = psdTextField_->text();
    crypto::wipe(text);
    psdTextField_->setText("");
  }
}

void PasswordInputViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  psdTextField_ = std::make_shared<TextField>(Rect(20, 40, 280, 44));
  psdTextField_->setOutletName("psdTextField");
  psdTextField_->setBorderStyle(BorderStyle::RoundedRect);
  psdTextField_->setSecureTextEntry(true);
  psdTextField_->setKeyboardType(KeyboardType::NumberPad);
  psdTextField_->setPlaceholder(kPlaceholder);
  psdTextField_->setBackgroundColor(Color::white());
  root->addSubview(psdTextField_);
  setView(root);
}

void PasswordInputViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("请输入密码");
  auto weak = weak_from_this();
  auto call = [weak](void (PasswordInputViewController::*action)()) {
    return [weak, action](BarButtonItem&) {
      if (auto self = weak.lock()) (static_cast<PasswordInputViewController&>(*self).*action)();
    };
  };
  setLeftItem(navigationItem(),
              std::make_shared<VKBarButtonItem>(BarButtonSystemItem::Cancel,
                                                call(&PasswordInputViewController::leftAction)));
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      BarButtonSystemItem::Done, call(&PasswordInputViewController::rightAction)));
  psdTextField_->setDelegate(this);
  psdTextField_->becomeFirstResponder();
}

void PasswordInputViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  cardPasswordResult_ = nullptr;
}

void PasswordInputViewController::showView() {
  auto* root = applicationRootScreen();
  auto nav = std::make_shared<VKNavigationController>(shared_from_this());
  if (root) root->presentViewController(nav, false);
  // Nowhere to show the PIN entry (another screen is presented): the read ends as cancelled
  // instead of waiting for a PIN nobody can type.
  if (!nav->presentingViewController()) leftAction();
}

bool PasswordInputViewController::textField(TextField& field, TextRange range,
                                            const std::string& replacement) {
  if (replacement.empty()) return true;  // deleting is always allowed
  if (utf::utf16Length(field.text()) + utf::utf16Length(replacement) >= kPinLength + 1) return false;
  for (unsigned char c : replacement) {
    if (c < '0' || c > '9') {
      MsgHelp::alertTitle(kAlertTitle, kIllegalCharacter);
      return false;
    }
  }
  return true;
}

void PasswordInputViewController::rightAction() {
  if (utf::utf16Length(psdTextField_->text()) != static_cast<size_t>(kPinLength)) {
    MsgHelp::alertTitle(kAlertTitle, psdTextField_->placeholder());
    return;
  }
  std::string pin = psdTextField_->text();
  psdTextField_->setText("");  // the PIN is wiped after use, the field's copy too
  // Dropped before the call, so that a Done or Cancel reached from inside it cannot answer twice.
  auto result = std::move(cardPasswordResult_);
  cardPasswordResult_ = nullptr;
  auto keep = shared_from_this();
  if (result) result(std::move(pin), false);
  crypto::wipe(pin);
  close();
}

void PasswordInputViewController::leftAction() {
  if (psdTextField_) psdTextField_->setText("");  // the PIN is wiped after use, the field's copy too
  // Dropped before the call, so that a Done or Cancel reached from inside it cannot answer twice.
  auto result = std::move(cardPasswordResult_);
  cardPasswordResult_ = nullptr;
  auto keep = shared_from_this();
  if (result) result(std::nullopt, true);
  close();
}

void PasswordInputViewController::dismissWithoutAnswer() {
  cardPasswordResult_ = nullptr;
  if (psdTextField_) psdTextField_->setText("");
  close();
}

void PasswordInputViewController::close() {
  auto keep = shared_from_this();
  dismissViewControllerAnimated(false);
}

}  // namespace lumo
