#pragma once
// The on-screen keyboard: which view takes the typing (the first responder) and the keyboard
// notifications posted on the default notification centre when it shows and hides.
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace lumo::platform {

class View;

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// userInfo of the keyboard notifications: the keyboard's final frame as a dictionary with
// "x", "y", "width", "height", and the animation duration in seconds.
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

inline constexpr const char* kTextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification =
    "UITextFieldTextDidEndEditingNotification";
inline constexpr const char* kTextViewTextDidBeginEditingNotification =
    "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification =
    "UITextViewTextDidEndEditingNotification";

class Keyboard {
 public:
  static constexpr double kHeight = 216;
  static bool isVisible();
  // The view that takes typing, or null.
  static std::shared_ptr<View> firstResponder();
  // The keyboard's frame on the main screen (bottom, 216 points high).
  static Rect frame();

  // For text input views: `v` wants to become first responder. Makes the present first
  // responder resign (it may refuse: then false). On success `v` is the first responder and
  // the keyboard shows (posting its notifications) when it was hidden.
  static bool takeFocus(View& v);
  // For text input views: `v` stops being first responder.
  static void releaseFocus(View& v);
  // For text input views, after their end-editing calls: the keyboard hides (posting its
  // notifications) when no view has the focus and none is taking it.
  static void settle();
};

}  // namespace lumo::platform
