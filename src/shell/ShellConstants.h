#pragma once
// Values the application frame shares between its screens and the start-up.
#include "platform/ui/Geometry.h"

namespace lumo {

// The edition model number of this build: it selects the root screen and forms the statistics
// channel.
inline constexpr int kEditionModelNumber = 60;
// Pages of the guide shown at the first start of a version.
inline constexpr int kGuidePageCount = 4;
// Default time-out of every HTTP request, in seconds.
inline constexpr double kHttpDefaultTimeoutSeconds = 60;
// Session resume interval of the usage-statistics reporter, in seconds.
inline constexpr double kStatisticsSessionSeconds = 30;

// User-defaults keys written at start-up.
inline constexpr const char* kIpAddressKey = "IP_ADDRESS";

// The brand colour of every navigation bar, the browser toolbar and the partner pages' frames.
inline platform::Color brandColor() {
  return platform::Color::rgb(0, 147.0 / 255.0, 1.0, 1.0);
}
// Background of every screen.
inline platform::Color screenBackgroundColor() {
  return platform::Color::rgb255(239, 239, 244);
}

// Texts shown by the frame.
inline constexpr const char* kConnectionFailedText = "网络连接失败";
inline constexpr const char* kNetworkErrorText = "网络错误，请稍后重试";
inline constexpr const char* kAlertTitle = "提示";
inline constexpr const char* kAlertOkButton = "确定";
inline constexpr const char* kNextStepTitle = "下一步";

// Display times of short messages, in seconds.
inline constexpr double kScreenMessageSeconds = 2.0;

}  // namespace lumo
