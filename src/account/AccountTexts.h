#pragma once
// Texts, codes and colours shared by the account screens and widgets.
#include <optional>
#include <string>
#include <string_view>

#include "account/PasswordBlockProblem.h"
#include "foundation/protocol/GlobalInfo.h"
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

// Primary buttons and the SMS-code button: red 0, green 147/255, blue 1.0.
inline const platform::Color kPrimaryButtonColor = platform::Color::rgb(0, 147.0 / 255.0, 1.0);
// Background of the account screens: 239, 239, 244.
inline const platform::Color kScreenBackground = platform::Color::rgb255(239, 239, 244);

}  // namespace lumo
