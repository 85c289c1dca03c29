#pragma once
// The visible effects of the request layer and the shared records, shown on the real screens:
// the shared progress indicator, short messages, alerts and the login screen. Each effect is also
// recorded, as the default hooks do.
#include "foundation/protocol/UiHooks.h"
#include "platform/ui/View.h"

namespace lumo {

class ShellUiHooks : public UiHooks {
 public:
  void startHUDmessage(const std::string& text) override;
  void stopHUDmessage() override;
  void showHUDmessage(const std::string& text) override;
  void connectdFail(const UiTarget* target) override;
  void showMessage(const UiTarget* target, const std::string& text, double seconds) override;
  void showErrorMsg(const std::string& text, double seconds) override;
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override;
  void openLoginViewController() override;
  void showLoginPanel() override;

  // The view an effect on `target` is shown on: a screen's view, or the view itself.
  static platform::View* viewOf(const UiTarget* target);
  // The application's window for application-wide messages (the second when there are several).
  static platform::View* messageWindow();
};

}  // namespace lumo
