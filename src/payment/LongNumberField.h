#pragma once
// A text field for long digit strings (bank-card numbers): the digits show in groups of four
// ("1234 5678 9012 3456 789"), typing, deleting and pasting keep the cursor sensibly placed
// across the group spaces, and numberText() hands the digits out without the spaces. At most 32
// digits. Text a screen sets is shown as given; only the user's edits pass the rule.
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TextField.h"

namespace lumo {

// The text with every space removed (a card number as typed in groups).
std::string withoutSpaces(std::string_view text);

// The editing rule: applies each edit itself (regrouped, cursor placed) or refuses it.
class LongNumberFieldDelegate : public platform::TextFieldDelegate {
 public:
  static constexpr const char* kAccepted = "0123456789\b";
  static constexpr size_t kMaxShownLength = 39;

  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;

  // The digits in groups of four, one space after every full group, nothing at the ends.
  static std::string regroup(const std::string& digits);
};

class LongNumberField : public platform::TextField {
 public:
  LongNumberField();
  explicit LongNumberField(platform::Rect frame);

  // Installs the editing rule as the field's delegate (replacing any set before).
  void drawRect(platform::Rect rect) override;
  // The text without spaces.
  std::string numberText() const;

 private:
  std::unique_ptr<LongNumberFieldDelegate> rule_;
};

}  // namespace lumo
