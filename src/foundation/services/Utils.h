#pragma once
// Money and card-number texts as the screens show them.
#include <string>
#include <string_view>

namespace lumo {

struct Utils {
  // "12.50" -> "12.5", "12.00" -> "12", "1200" unchanged.
  static std::string handleMoneyString(std::string_view text);
  // More than 8 characters: first 4, "****", last 4.
  static std::string newCardString(std::string_view text);
};

}  // namespace lumo
