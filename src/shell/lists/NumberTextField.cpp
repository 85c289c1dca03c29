#include "shell/lists/NumberTextField.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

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
  const double fen = leadingValue(withoutYuanSign(text)) * 100;
  // Written with six decimals and read back as a whole number: rounding noise below a millionth
  // of a fen does not cost a fen.
  const std::string written = format("%f", fen);
  return std::strtoll(written.c_str(), nullptr, 10);
}

}  // namespace numberfield

void NumberTextField::drawRect(Rect rect) {
  CustomTextField::drawRect(rect);
  if (keyboardType() == KeyboardType::Default) setKeyboardType(KeyboardType::DecimalPad);
  if (!obj_) obj_ = std::make_unique<NumberTextFieldDelegate>();
  setDelegate(obj_.get());
}

bool NumberTextFieldDelegate::textField(TextField& field, TextRange, const std::string& replacement) {
  if (replacement.empty()) return true;
  if (replacement == ".") return field.text().find('.') == std::string::npos;
  auto* number = dynamic_cast<NumberTextField*>(&field);
  const double max = number ? valueOf(number->maxNumber()) : 0.0;
  const std::string candidate = numberfield::withoutYuanSign(field.text() + replacement);
  if (numberfield::leadingValue(candidate) <= max) field.setText(candidate);
  return false;
}

bool NumberTextFieldDelegate::textFieldShouldEndEditing(TextField& field) {
  if (dynamic_cast<MoneyTextField*>(&field)) {
    const double value = numberfield::leadingValue(numberfield::withoutYuanSign(field.text()));
    const std::string shown = format("%.2f", value);
    field.setText(numberfield::leadingValue(shown) == 0 ? std::string() : std::string(kYuanSign) + shown);
    return true;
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
  return true;
}

void NumberTextFieldDelegate::textFieldDidBeginEditing(TextField& field) {
  if (!dynamic_cast<MoneyTextField*>(&field)) return;
  if (numberfield::leadingValue(numberfield::withoutYuanSign(field.text())) == 0) field.setText("");
}

}  // namespace lumo
