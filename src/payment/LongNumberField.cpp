#include "payment/LongNumberField.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/Text.h"
#include "shell/Palette.h"

namespace lumo {

using namespace lumo::platform;

std::string withoutSpaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

namespace {

bool accepted(char c) {
  // strchr also finds the terminating NUL, which is no accepted character.
  return c != '\0' && std::strchr(LongNumberFieldDelegate::kAccepted, c) != nullptr;
}

}  // namespace

std::string LongNumberFieldDelegate::regroup(const std::string& digits) {
  std::string out;
  auto chars = utf::characters(digits);
  for (size_t i = 0; i < chars.size(); i += 4) {
    size_t n = std::min<size_t>(4, chars.size() - i);
    for (size_t k = 0; k < n; ++k) out += chars[i + k];
    if (n == 4) out.push_back(' ');
  }
  // Trim what is not accepted from both ends (the space after a full last group).
  size_t b = 0, e = out.size();
  while (b < e && !accepted(out[b])) ++b;
  while (e > b && !accepted(out[e - 1])) --e;
  return out.substr(b, e - b);
}

bool LongNumberFieldDelegate::textField(TextField& field, TextRange range, const std::string& replacement) {
  const std::string typed = withoutSpaces(replacement);
  for (char c : typed)
    if (!accepted(c)) return false;
  const std::string shown = field.text();
  const std::string regrouped = regroup(withoutSpaces(utf::replaceUtf16(shown, range, typed)));
  if (utf::utf16Length(regrouped) > kMaxShownLength) return false;

  const size_t oldLength = utf::utf16Length(shown);
  const size_t location = range.location;
  const std::string head = shown.substr(0, utf::byteOffsetOfUtf16(shown, location));
  const std::string expectedHead = replacement.empty() ? head : head + " " + typed;
  field.setText(regrouped);

  // No "no location" test on the selection: this platform's selection always has a location.
  long cursor;
  if (!typed.empty()) {
    const long step = regrouped.rfind(expectedHead, 0) == 0
                          ? static_cast<long>(utf::utf16Length(regrouped)) - static_cast<long>(oldLength)
                          : 1;
    cursor = static_cast<long>(location) + step;
  } else {
    cursor = utf::utf16Length(head) % 5 == 0 ? static_cast<long>(location) - 1 : static_cast<long>(location);
  }
  // A position before the start (a backspace on the first character) stays at the start.
  const long length = static_cast<long>(utf::utf16Length(regrouped));
  cursor = std::clamp(cursor, 0L, length);
  field.setSelectedRange({static_cast<size_t>(cursor), 0});
  return false;
}

LongNumberField::LongNumberField() {
  setTextColor(paletteColor(palette::kFormField));
}

LongNumberField::LongNumberField(Rect frame) : TextField(frame) {
  setTextColor(paletteColor(palette::kFormField));
}

void LongNumberField::drawRect(Rect rect) {
  TextField::drawRect(rect);
  // One rule object serves every redraw: it holds nothing, and replacing it while it runs (an
  // edit redraws the field) must not destroy it.
  if (!rule_) rule_ = std::make_unique<LongNumberFieldDelegate>();
  setDelegate(rule_.get());
}

std::string LongNumberField::numberText() const {
  return withoutSpaces(text());
}

}  // namespace lumo
