#include "account/SMSButton.h"

#include <cstdio>
#include <mutex>

#include "account/AccountTexts.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "shell/ImageUtils.h"

namespace lumo {

using platform::Value;

namespace {

std::mutex& sharedMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::shared_ptr<SMSButton>& sharedSlot() {
  static auto* slot = [] {
    auto* s = new std::shared_ptr<SMSButton>;
    platform::Singletons::registerReset("SMSButton", [] {
      std::shared_ptr<SMSButton> old;
      {
        std::lock_guard lock(sharedMutex());
        old.swap(sharedSlot());
      }
      if (old) platform::RunLoop::main().cancel(old.get());
    });
    return s;
  }();
  return *slot;
}

}  // namespace

std::shared_ptr<SMSButton> SMSButton::sharedSMSButton() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<SMSButton>();
  return slot;
}

SMSButton::SMSButton() : platform::Button(platform::ButtonType::Custom) {
  setOutletName("smsButton");
  setBackgroundImage(platform::Image::withColor(kPrimaryButtonColor), platform::StateNormal);
  UIViewExtension::setCornerRadius(*this, 2);  // rounded and clipped
  setTitleColor(platform::Color::white(), platform::StateNormal);
  titleLabel().setFont(platform::Font::system(14));
  addTarget(
      platform::TouchUpInside, [this](platform::Control&) { requestSMS(); }, this);
  resetTime();
}

void SMSButton::requestSMS() {
  // One code request at a time: a second tap while one is out sends nothing, and the button is
  // disabled until the reply (or the failure) comes. A second request would have the server send
  // a second SMS (each one paid for, and counted against the number's daily limit) whose code
  // replaces the first, so the code the user is already typing would be refused. The same holds
  // during a countdown, when the button is disabled and a call not made by a tap must not send.
  if (requesting_ || isCountingDown()) return;
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetMobileMac"))) return;
  std::string number;
  if (forSelf_) {
    if (auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo")) number = mobile->asString();
  } else if (auto field = txtField_.lock()) {
    number = field->text();
  }
  if (!StringValide::isPhoneNumberString(number)) {
    UiHooks::current().showAlert(kAlertTitle, "请填写正确的手机号码", kMsgHelpButton);
    return;
  }
  Value param = Value::dict({{"application", "GetMobileMac"}, {"mobileNo", number}, {"appType", smsType_}});
  auto self = std::static_pointer_cast<SMSButton>(shared_from_this());
  requesting_ = true;
  // While the request is out the button shows its idle title, not the last second of an earlier
  // countdown ("请等待短信,0秒") that the disabled state still holds.
  setTitle(std::string(kSmsIdleTitle), platform::StateDisabled);
  setEnabled(false);
  PyConn::AsyncRequest(std::static_pointer_cast<PyConnDelegate>(self), param);
}

void SMSButton::requestFinished(const PyRequestRef& request) {
  requesting_ = false;
  auto reply = PyConn::parseRequest(*request);
  if (!reply) {
    setEnabled(true);
    UiHooks::current().showAlert(kAlertTitle, kNetworkErrorText, kMsgHelpButton);
    return;
  }
  startTime();
  if ((*reply)["respCode"].asString() == kRespOk)
    UiHooks::current().showHUDmessage("发送成功");
  else
    UiHooks::current().showAlert(kAlertTitle, (*reply)["respDesc"].asString(), kMsgHelpButton);
}

void SMSButton::requestFailed(const PyRequestRef&) {
  requesting_ = false;
  if (!isCountingDown()) setEnabled(true);
}

void SMSButton::startTime() {
  setEnabled(false);
  counting_ = true;
  startDate_ = platform::Clock::now();
  timeDown();
}

void SMSButton::timeDown() {
  // No countdown was ever started: there is no start to count from (the time would be wrong).
  if (!startDate_) return;
  double remaining = kSmsCountdownSeconds - platform::toSeconds(platform::Clock::now() - *startDate_);
  if (remaining >= 0) {
    char text[64];
    std::snprintf(text, sizeof text, "请等待短信,%0.0f秒", remaining);
    setTitle(std::string(text), platform::StateDisabled);
    std::weak_ptr<View> weak = weak_from_this();
    platform::RunLoop::main().postDelayed(
        platform::seconds(1.0),
        [weak] {
          if (auto self = weak.lock()) static_cast<SMSButton&>(*self).timeDown();
        },
        this, "timeDown");
  } else {
    resetTime();
  }
}

void SMSButton::resetTime() {
  // A step still pending would otherwise go on writing countdown titles after the reset.
  platform::RunLoop::main().cancel(this, "timeDown");
  counting_ = false;
  setEnabled(!requesting_);  // a code request still out keeps the button disabled (see requestSMS)
  setTitle(std::string(kSmsIdleTitle), platform::StateNormal);
}

}  // namespace lumo
