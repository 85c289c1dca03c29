#pragma once
// The card PIN typed on the phone, for readers that hand over card data without one: six digits,
// Done and Cancel. It presents itself over the application's root screen and answers its
// completion at most once: (PIN, false) on Done with six digits, (none, true) on Cancel.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class PasswordInputViewController : public LumoViewController, public platform::TextFieldDelegate {
 public:
  static constexpr int kPinLength = 6;
  static constexpr const char* kPlaceholder = "请输入6位银行卡密码";
  static constexpr const char* kIllegalCharacter = "禁止输入非法字符";

  using PasswordResult = std::function<void(std::optional<std::string> pin, bool cancelled)>;

  // Creates the screen with its completion and shows it (on the main thread).
  static std::shared_ptr<PasswordInputViewController> initWithPasswordResult(PasswordResult result);

  PasswordInputViewController();
  ~PasswordInputViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;

  // Presents the screen in a navigation stack over the application's root screen, not animated.
  void showView();
  void rightAction();
  void leftAction();
  // The read this PIN was for is over: the screen goes without answering and forgets the digits.
  void dismissWithoutAnswer();

  // Edits of the PIN field: six digits at most, digits only.
  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;

  platform::TextField* psdTextField() const { return psdTextField_.get(); }
  const PasswordResult& cardPasswordResult() const { return cardPasswordResult_; }
  bool hasCompletion() const { return static_cast<bool>(cardPasswordResult_); }

 private:
  void close();
  PasswordResult cardPasswordResult_;
  std::shared_ptr<platform::TextField> psdTextField_;
};

}  // namespace lumo
