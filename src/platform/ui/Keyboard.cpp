/*
 * Moves typing focus between text views and posts the show and hide notifications that go with it;
 * the focus holder and the visible flag live in the shared UiState. A view gains focus through
 * takeFocus, which first makes the old holder resign. Giving focus up is two steps: releaseFocus
 * clears the holder, and a later settle hides the keyboard if nobody holds the focus.
 */
#include "platform/ui/Keyboard.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/UiState.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

namespace {
bool g_switching = false;

Value keyboardInfo() {
  Rect f = Keyboard::frame();
  Value frame = Value::dict({{"x", f.x()}, {"y", f.y()}, {"width", f.width()}, {"height", f.height()}});
  return Value::dict({{kKeyboardFrameEndUserInfoKey, frame}, {kKeyboardAnimationDurationUserInfoKey, 0.25}});
}
}  // namespace

bool Keyboard::isVisible() {
  return UiState::get().keyboardVisible;
}

std::shared_ptr<View> Keyboard::firstResponder() {
  return UiState::get().firstResponder.lock();
}

Rect Keyboard::frame() {
  Rect s = Screen::bounds();
  return Rect(0, s.height() - kHeight, s.width(), kHeight);
}

bool Keyboard::takeFocus(View& v) {
  auto& st = UiState::get();
  auto current = st.firstResponder.lock();
  if (current.get() == &v) return true;
  if (current) {
    // While the old holder resigns, this flag makes settle return early, so moving between two
    // fields doesn't hide and reshow the keyboard.
    g_switching = true;
    bool ok = current->resignFirstResponder();
    g_switching = false;
    if (!ok) return false;
  }
  st.firstResponder = v.weak_from_this();
  if (!st.keyboardVisible) {
    // Set before posting, so observers that check isVisible, as KeyboardAvoidance::coveredHeight
    // does, already see the keyboard as up.
    st.keyboardVisible = true;
    auto& nc = NotificationCenter::defaultCenter();
    nc.post(kKeyboardWillShowNotification, nullptr, keyboardInfo());
    EventRecorder::record("keyboard.show", v.outletName());
    nc.post(kKeyboardDidShowNotification, nullptr, keyboardInfo());
  }
  return true;
}

void Keyboard::releaseFocus(View& v) {
  auto& st = UiState::get();
  auto current = st.firstResponder.lock();
  // Another live holder is left alone, so a late release can't take the focus from its successor.
  if (current.get() == &v || !current) st.firstResponder.reset();
}

void Keyboard::settle() {
  auto& st = UiState::get();
  if (g_switching || !st.keyboardVisible || st.firstResponder.lock()) return;
  st.keyboardVisible = false;
  auto& nc = NotificationCenter::defaultCenter();
  nc.post(kKeyboardWillHideNotification, nullptr, keyboardInfo());
  EventRecorder::record("keyboard.hide", {});
  nc.post(kKeyboardDidHideNotification, nullptr, keyboardInfo());
}

}  // namespace lumo::platform
