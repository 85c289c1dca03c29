#pragma once
// What comes where the keyboard would: a text field being edited that has an input view of its
// own (a date picker, a keyboard of its own) shows that view at the bottom of the screen, with the
// field's input accessory view (a toolbar with done and cancel) right above it, in front of every
// window. The panel lives
// in a window of its own, as the platform's keyboard does, kept out of the application's window
// list; the driver finds and taps its views before those of the windows, and the screen text lists
// it under the screen. It goes when the field stops being edited.
#include <memory>

#include "platform/ui/Window.h"

namespace lumo::platform {

class TextField;

class InputPanel {
 public:
  // The panel's window while a field shows its panel (null otherwise).
  static Window* shown();
  // The field whose panel is shown (null when none).
  static TextField* owner();

  // For text fields: `field` began editing (or got a new input view while edited); shows its
  // input view and accessory view when it has an input view.
  static void present(TextField& field);
  // For text fields: `field` ended editing; its panel goes.
  static void dismiss(const TextField& field);
};

}  // namespace lumo::platform
