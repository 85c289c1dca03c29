#include "shell/lists/MoneyTextField.h"

#include "shell/Palette.h"

namespace lumo {

MoneyTextField::MoneyTextField() {
  setTextColor(paletteColor(palette::kFormField));
}

MoneyTextField::MoneyTextField(platform::Rect frame) : NumberTextField(frame) {
  setTextColor(paletteColor(palette::kFormField));
}

int64_t MoneyTextField::money() const {
  return numberfield::fenOfYuanText(text());
}

}  // namespace lumo
