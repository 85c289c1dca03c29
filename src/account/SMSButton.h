#pragma once
// The one SMS-code button of the application. Screens that need a verification code place a
// holder (VKButtonSMS.h) in their layout and bind the shared button to their phone field and the
// operation the code is for; the holder moves the button into itself. A countdown started on one
// screen therefore goes on on the next screen that shows the button.
#include <memory>
#include <optional>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "platform/core/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace lumo {

inline constexpr double kSmsCountdownSeconds = 120.0;
inline constexpr const char* kSmsIdleTitle = "获取短信验证码";

class SMSButton : public platform::Button, public PyConnDelegate {
 public:
  // The shared button, created on first use (dropped with the environment in tests).
  static std::shared_ptr<SMSButton> sharedSMSButton();

  SMSButton();

  const std::string& smsType() const { return smsType_; }
  void setSmsType(std::string type) { smsType_ = std::move(type); }
  // Held weakly: the field of a screen that has gone would otherwise stay alive with the shared
  // button, and a code could be sent to a number typed on a screen no longer shown (reads as empty).
  std::shared_ptr<platform::TextField> txtField() const { return txtField_.lock(); }
  void setTxtField(const std::shared_ptr<platform::TextField>& field) { txtField_ = field; }
  bool forSelf() const { return forSelf_; }
  void setForSelf(bool forSelf) { forSelf_ = forSelf; }
  std::optional<platform::MonoTime> startDate() const { return startDate_; }
  void setStartDate(std::optional<platform::MonoTime> date) { startDate_ = date; }

  // Asks the server to send a code to the bound number.
  void requestSMS();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  // The countdown.
  void startTime();
  void timeDown();
  void resetTime();
  bool isCountingDown() const { return counting_; }
  // Whether a code request is out (the button takes no tap meanwhile).
  bool isRequesting() const { return requesting_; }

  bool isView() const override { return true; }
  std::string uiName() const override { return "SMSButton"; }

 private:
  std::string smsType_;
  std::weak_ptr<platform::TextField> txtField_;
  bool forSelf_ = false;
  std::optional<platform::MonoTime> startDate_;  // kept after the countdown ends
  bool counting_ = false;
  bool requesting_ = false;
};

}  // namespace lumo
