#pragma once
// Texts, codes and colours shared by the account screens and widgets.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/protocol/PyConn.h"
#include "platform/core/Value.h"
#include "platform/ui/Geometry.h"

namespace lumo {

inline constexpr const char* kAlertTitle = "提示";
inline constexpr const char* kMsgHelpButton = "知道了";
inline constexpr const char* kNetworkErrorText = "网络错误，请稍后重试";
inline constexpr const char* kRespOk = "0000";
inline constexpr const char* kRespUnknownUser = "0077";
// Token of requests sent before a login: the login and the version check, and registration.
inline constexpr const char* kTokenBeforeLogin = "0000";
inline constexpr const char* kTokenRegister = "0001";
inline constexpr const char* kEncodeUserPassword = "userpassword";
inline constexpr int kMinPasswordLength = 6;

// The form's message for a password that the password block of `request` (its parameters, whose
// phone text ends the block) cannot carry; nullopt when it can. The request layer would refuse
// such a request with no word of why, so the form says it first, with the true limit.
inline std::optional<std::string> passwordBlockProblem(std::string_view password,
                                                       const platform::Value& request) {
  const std::string phone = PyConn::phoneText(request);
  switch (GlobalInfo::passwordBlockFit(password, phone)) {
    case GlobalInfo::PasswordBlockFit::NotAscii:
      return "密码只能由字母、数字和英文符号组成";
    case GlobalInfo::PasswordBlockFit::TooLong:
      return "密码不能超过" + std::to_string(GlobalInfo::userPasswordCapacity(phone)) + "位";
    case GlobalInfo::PasswordBlockFit::Fits:
      break;
  }
  return std::nullopt;
}

// Primary buttons and the SMS-code button: red 0, green 147/255, blue 1.0.
inline const platform::Color kPrimaryButtonColor = platform::Color::rgb(0, 147.0 / 255.0, 1.0);
// Background of the account screens: 239, 239, 244.
inline const platform::Color kScreenBackground = platform::Color::rgb255(239, 239, 244);

}  // namespace lumo
