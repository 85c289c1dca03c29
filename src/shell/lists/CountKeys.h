#pragma once
// The paste rule of a count that sets the money to pay (Q coins, cards, pieces): a whole number,
// taken whole or not at all, a refusal saying why.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/TextField.h"
#include "shell/lists/AmountKeys.h"

namespace lumo {

// A count is a whole number of pieces. A paste (several characters at once: the terminal's
// `type`) goes at the end of the count, whatever the cursor, and is taken whole or, when any of
// its characters would be refused, not at all: the field keeps its text and a short message says
// why. Digits are taken as they are and full-width digits ("０"-"９") as the digits they stand
// for; a point ("12.5" is no count), a space, a comma ("1,234" is no count either) or any other
// character ("-5", "1e3", "0x10") is refused, and so is a count above the field's largest ("99999"
// where at most 100 are sold is refused, never cut to 99). A single key is a paste of one
// character: its point is refused at once ("5.5" is no count) and every refused key says why.
class CountKeys {
 public:
  // `shown`: the field's text; `most`: the largest count the field takes while typing (none: no
  // limit while typing, the form checks it); `name`: the count as the message about its limit
  // calls it ("Q币数量").
  static AmountKeys::Typed type(std::string_view shown, std::string_view replacement,
                                std::optional<int64_t> most, std::string_view name);
  // The rule as a field's delegate applies it to a paste: the field's text set, or the refusal
  // told; the field changes nothing itself (false). A deletion passes (true).
  static bool apply(platform::TextField& field, const std::string& replacement, std::optional<int64_t> most,
                    std::string_view name);
};

// The delegate of a plain text field that holds a count without a limit while typing (the form
// checks its range): a paste and a key follow CountKeys.
class CountFieldDelegate : public platform::TextFieldDelegate {
 public:
  bool textField(platform::TextField& field, platform::TextRange, const std::string& replacement) override;
  bool textFieldTakesTypingAsPaste(platform::TextField&) override { return true; }
};

namespace countkeys {
inline constexpr const char* kOnlyDigits = "数量只能输入数字";
inline constexpr const char* kWholeOnly = "数量只能是整数";
inline constexpr const char* kNoSpaces = "数量中不能有空格";
// "数量中不能有“,”" for the comma typed.
std::string noSeparator(std::string_view typed);
// "Q币数量不能超过100".
std::string aboveMaximum(std::string_view name, int64_t most);
}  // namespace countkeys

}  // namespace lumo
