/*
 * Trims the fraction's trailing zeros from money texts and masks the middle of card texts,
 * counting UTF-8 characters rather than bytes.
 */
#include "foundation/services/Utils.h"

#include "foundation/protocol/StringEncodings.h"

namespace lumo {

std::string Utils::handleMoneyString(std::string_view text) {
  std::string s(text);
  if (s.find('.') == std::string::npos) return s;
  // The point found above stops the loop, so "100.00" ends as "100", not "1".
  while (!s.empty() && s.back() == '0') {
    s.pop_back();
    if (!s.empty() && s.back() == '.') {
      s.pop_back();
      return s;
    }
  }
  return s;
}

std::string Utils::newCardString(std::string_view text) {
  auto chars = utf8Characters(text);
  if (chars.size() <= 8) return std::string(text);
  std::string out;
  for (size_t i = 0; i < 4; ++i) out += chars[i];
  out += "****";
  for (size_t i = chars.size() - 4; i < chars.size(); ++i) out += chars[i];
  return out;
}

}  // namespace lumo
