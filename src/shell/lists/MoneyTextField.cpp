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
  // Read exactly from the decimal text, where a floating-point reading ("%f" of yuan x 100, then
  // the whole part) would cut a third decimal silently (12.345 giving 1234 fen) and can land one
  // fen low on binary rounding. A text with a third decimal is no amount here (0): the typing
  // rule never lets one in, and an amount set from code that has one is refused by the form's
  // own amount check instead of being paid cut.
  return numberfield::fenOfYuanText(text());
}

}  // namespace lumo
