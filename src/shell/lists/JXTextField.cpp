/*
 * Sets the text colour in both constructors, so a field has it however it is made.
 */
#include "shell/lists/JXTextField.h"

#include "shell/Palette.h"

namespace lumo {

JXTextField::JXTextField() {
  setTextColor(paletteColor(palette::kFormField));
}

JXTextField::JXTextField(platform::Rect frame) : TextField(frame) {
  setTextColor(paletteColor(palette::kFormField));
}

}  // namespace lumo
