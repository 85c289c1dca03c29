#include "shell/lists/CountKeys.h"

#include <fmt/format.h>

#include "platform/ui/Text.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Whether a text of digits is a count above `most` (leading zeros count for nothing).
bool isAbove(const std::string& digits, int64_t most) {
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return most < 0;
  const std::string_view significant = std::string_view(digits).substr(first);
  // Eighteen digits always fit in 64 bits; more are above any limit a field has.
  if (significant.size() > 18) return true;
  return std::stoll(std::string(significant)) > most;
}

}  // namespace

namespace countkeys {

std::string noSeparator(std::string_view typed) {
  return fmt::format("数量中不能有“{}”", typed);
}

std::string aboveMaximum(std::string_view name, int64_t most) {
  return fmt::format("{}不能超过{}", name, most);
}

}  // namespace countkeys

AmountKeys::Typed CountKeys::type(std::string_view shown, std::string_view replacement,
                                  std::optional<int64_t> most, std::string_view name) {
  auto refuse = [](std::string reason) { return AmountKeys::Typed{std::nullopt, std::move(reason)}; };
  std::string count;
  // The field's own text is read by the same rule: a count typed key by key as "12." takes no
  // paste after it.
  for (const std::string& ch : utf::characters(std::string(shown) + std::string(replacement))) {
    const amountkeys::Key key = amountkeys::readKey(ch);
    switch (key.kind) {
      case amountkeys::KeyKind::Digit:
        count += key.ascii;
        break;
      case amountkeys::KeyKind::Point:
        return refuse(countkeys::kWholeOnly);
      case amountkeys::KeyKind::Space:
        return refuse(countkeys::kNoSpaces);
      case amountkeys::KeyKind::Separator:
        return refuse(countkeys::noSeparator(ch));
      case amountkeys::KeyKind::Other:
        return refuse(countkeys::kOnlyDigits);
    }
  }
  if (most && isAbove(count, *most)) return refuse(countkeys::aboveMaximum(name, *most));
  return AmountKeys::Typed{std::move(count), {}};
}

bool CountKeys::apply(TextField& field, const std::string& replacement, std::optional<int64_t> most,
                      std::string_view name) {
  if (replacement.empty()) return true;
  AmountKeys::Typed typed = type(field.text(), replacement, most, name);
  if (typed.text)
    field.setText(std::move(*typed.text));
  else
    AmountKeys::showRefusal(typed.refusal, true);
  return false;
}

bool CountFieldDelegate::textField(TextField& field, TextRange, const std::string& replacement) {
  return CountKeys::apply(field, replacement, std::nullopt, {});
}

}  // namespace lumo
