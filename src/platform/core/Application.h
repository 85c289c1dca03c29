#pragma once
// Application state: active or background, with the notifications the platform posts when it
// changes, and the memory-warning notification.
#include <string>

namespace lumo::platform {

inline constexpr const char* kWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";

enum class ApplicationState { Active, Inactive, Background };

class Application {
 public:
  static ApplicationState state();
  // Moves to the background: posts will-resign-active, then did-enter-background.
  static void enterBackground();
  // Back to the foreground: posts will-enter-foreground, then did-become-active.
  static void enterForeground();
  static void resignActive();  // Inactive, posts will-resign-active only
  static void becomeActive();  // Active, posts did-become-active only
  static void memoryWarning();
  static void terminate();
  static void reset();  // Active, no notification
};

}  // namespace lumo::platform
