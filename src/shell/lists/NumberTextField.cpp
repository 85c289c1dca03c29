#include "shell/lists/NumberTextField.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "foundation/services/Money.h"
#include "platform/ui/Text.h"
#include "shell/lists/CountKeys.h"
#include "shell/lists/MoneyTextField.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr std::string_view kYuanSign = "￥";

std::string format(const char* pattern, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

double valueOf(const std::optional<std::string>& text) {
  return text ? numberfield::leadingValue(*text) : 0.0;
}

// The largest whole count a maximum allows (none set: 0, as for typing).
int64_t wholeOf(const std::optional<std::string>& text) {
  const double value = valueOf(text);
  if (!(value >= 0)) return 0;
  return value >= 9e18 ? INT64_MAX : static_cast<int64_t>(value);
}

}  // namespace

namespace numberfield {

double leadingValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  // An exponent belongs to the number only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  const std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

std::string withoutYuanSign(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, kYuanSign.size()) == kYuanSign) {
      i += kYuanSign.size();
      continue;
    }
    out += text[i++];
  }
  return out;
}

int64_t fenOfYuanText(std::string_view text) {
  std::string plain = withoutYuanSign(text);
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  // "12." is what typing leaves before the decimals: the whole yuan.
  if (!plain.empty() && plain.back() == '.') plain.pop_back();
  if (plain.find_first_not_of(' ') == std::string::npos) return 0;
  // Read exactly, never through floating point; more than two decimals, an exponent or any other
  // text is no amount.
  return lumo::fenOfYuanText(plain).value_or(0);
}

bool isAmountKey(std::string_view replacement) {
  if (replacement.empty()) return false;
  for (char c : replacement)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return true;
}

size_t decimalsOf(std::string_view text) {
  const size_t dot = text.find('.');
  return dot == std::string_view::npos ? 0 : text.size() - dot - 1;
}

}  // namespace numberfield

void NumberTextField::drawRect(Rect rect) {
  CustomTextField::drawRect(rect);
  if (keyboardType() == KeyboardType::Default) setKeyboardType(KeyboardType::DecimalPad);
  if (!obj_) obj_ = std::make_unique<NumberTextFieldDelegate>();
  setDelegate(obj_.get());
}

bool NumberTextFieldDelegate::textField(TextField& field, TextRange, const std::string& replacement) {
  if (auto* money = dynamic_cast<MoneyTextField*>(&field)) {
    // Amounts take the amount rule, not the plain append-and-compare: a third decimal, a comma or
    // another stray key kept silently gave an amount other than the one typed ("12,50" paid 1250).
    // A field without a maximum takes zero only, as the plain number fields.
    // On the number pad (no point key) an amount is whole yuan: "50.5" must not be paid as 50.50.
    const auto& max = money->maxNumber();
    return amountKeys_.apply(field, replacement, max ? numberfield::fenOfYuanText(*max) : 0,
                             field.keyboardType() == KeyboardType::NumberPad);
  }
  auto* number = dynamic_cast<NumberTextField*>(&field);
  // A count takes a key as a paste of one character: its point and any other refused key say why.
  if (number && number->countName())
    return CountKeys::apply(field, replacement, wholeOf(number->maxNumber()), *number->countName());
  if (replacement.empty()) return true;
  if (replacement == ".") return field.text().find('.') == std::string::npos;
  // The keys of the number pad only: a letter ("1e2") never becomes part of a number.
  if (!numberfield::isAmountKey(replacement)) return false;
  const double max = number ? valueOf(number->maxNumber()) : 0.0;
  const std::string candidate = numberfield::withoutYuanSign(field.text() + replacement);
  // A pasted point after the one already there would leave a text that is no number ("1.2.5").
  if (std::count(candidate.begin(), candidate.end(), '.') > 1) return false;
  if (numberfield::leadingValue(candidate) <= max) field.setText(candidate);
  return false;
}

bool NumberTextFieldDelegate::textFieldTakesTypingAsPaste(TextField& field) {
  if (dynamic_cast<MoneyTextField*>(&field)) return true;
  auto* number = dynamic_cast<NumberTextField*>(&field);
  return number && number->countName();
}

void NumberTextFieldDelegate::textFieldDidEndEditing(TextField& field) {
  amountKeys_.release();
  if (auto* money = dynamic_cast<MoneyTextField*>(&field)) {
    // What the field shows is what `money` reads: an exact amount as it is; only text that is no
    // exact amount (set from code) is rounded to two decimals as before.
    const int64_t fen = money->money();
    std::string shown;
    if (fen > 0) {
      shown = yuanTextOfFen(fen);
    } else {
      const double value = numberfield::leadingValue(numberfield::withoutYuanSign(field.text()));
      shown = format("%.2f", value);
    }
    field.setText(numberfield::leadingValue(shown) == 0 ? std::string() : std::string(kYuanSign) + shown);
    return;
  }
  if (auto* number = dynamic_cast<NumberTextField*>(&field)) {
    std::string text;
    for (char c : field.text())
      if (c != ' ') text += c;
    const double value = numberfield::leadingValue(text);
    if (value == 0 || value < valueOf(number->minNumber()))
      field.setText("");
    else
      field.setText(format("%0.0f", value));
  }
}

void NumberTextFieldDelegate::textFieldDidBeginEditing(TextField& field) {
  amountKeys_.release();
  if (!dynamic_cast<MoneyTextField*>(&field)) return;
  if (numberfield::leadingValue(numberfield::withoutYuanSign(field.text())) == 0) field.setText("");
}

}  // namespace lumo
