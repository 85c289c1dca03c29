#pragma once
// A number field with a maximum tested while typing and a minimum tested when editing ends, and
// the input rules it installs as its own delegate.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/lists/AmountKeys.h"
#include "shell/lists/CustomTextField.h"

namespace lumo {

class NumberTextFieldDelegate;

// A number field: the typing and closing rules of NumberTextFieldDelegate always apply (the field
// installs its own delegate whenever it is drawn) and the default keyboard becomes the decimal pad.
class NumberTextField : public CustomTextField {
 public:
  using CustomTextField::CustomTextField;

  // Largest value accepted while typing, in the field's unit (yuan for amounts).
  const std::optional<std::string>& maxNumber() const { return maxNumber_; }
  void setMaxNumber(std::optional<std::string> n) { maxNumber_ = std::move(n); }
  // Smallest value kept when editing ends (plain number fields).
  const std::optional<std::string>& minNumber() const { return minNumber_; }
  void setMinNumber(std::optional<std::string> n) { minNumber_ = std::move(n); }
  // A count that sets the money to pay, as its messages call it ("Q币数量"): it takes a paste
  // under CountKeys (whole or not at all, up to the maximum), and each key as a paste of one
  // character under the same rule (its point is refused at once, every refused key says why).
  const std::optional<std::string>& countName() const { return countName_; }
  void setCountName(std::optional<std::string> n) { countName_ = std::move(n); }

  NumberTextFieldDelegate* obj() const { return obj_.get(); }
  void drawRect(platform::Rect rect) override;

 private:
  std::optional<std::string> maxNumber_, minNumber_, countName_;
  std::unique_ptr<NumberTextFieldDelegate> obj_;
};

// The input rules of the number fields.
class NumberTextFieldDelegate : public platform::TextFieldDelegate {
 public:
  // Typing: an amount field follows AmountKeys with its maximum; a count follows CountKeys with
  // its maximum, for a paste and for a key alike. Other number fields: deletions pass; one "."
  // passes; anything else is appended at the end (whatever the cursor) and kept when its value
  // does not exceed the maximum. Returns whether the field applies the change itself.
  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;
  // Closing, however editing ended (a resign, or a screen ending editing by force, which asks
  // nothing first): amounts become "￥%.2f" (empty when zero); plain numbers lose their spaces and
  // become whole numbers, empty when zero or below the minimum.
  void textFieldDidEndEditing(platform::TextField& field) override;
  // Opening: an amount field showing zero is emptied.
  void textFieldDidBeginEditing(platform::TextField& field) override;
  // An amount field (AmountKeys) and a count (CountKeys) take typing as one paste.
  bool textFieldTakesTypingAsPaste(platform::TextField& field) override;

 private:
  AmountKeys amountKeys_;  // the field's own: one delegate per field
};

namespace numberfield {
// The value of the number the text begins with (leading spaces skipped), 0 when there is none.
double leadingValue(std::string_view text);
std::string withoutYuanSign(std::string_view text);
// The amount in fen of a yuan text, as MoneyTextField::money: read exactly ("￥" and a final "."
// allowed); 0 for an empty text and for anything that is no amount of whole fen ("12.345", "1e2").
int64_t fenOfYuanText(std::string_view text);
// Whether a typed replacement holds only keys of the number pad (digits and ".").
bool isAmountKey(std::string_view replacement);
// The digits after the "." of a number text (0 without one).
size_t decimalsOf(std::string_view text);
}  // namespace numberfield

}  // namespace lumo
