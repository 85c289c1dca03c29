#pragma once
// Reading a utility bill's bar code with the layout its collecting company gives: the total
// length ("clength"), the positions of the amount in fen ("cmoney", "a-b" counted from 0, both
// included) and of the billing month ("cdate": yMM, yyMM or yyyyMM), all counted in characters
// (UTF-16 units).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"

namespace lumo {

namespace bills {
// "%@" of a record field: a text as it is, a whole number in decimals, else the empty text.
std::string recordText(const platform::Value& record, const std::string& key);
}  // namespace bills

struct BillCode {
  std::string barCode;
  int64_t fen = 0;
  std::string month;  // yyyyMM

  // The bill a code names for the company record, read on the day `today` ("yyyy-MM"); nullopt
  // when it does not fit: another length, a layout missing or outside the code, an amount that
  // is not digits, a month that is not digits, not 01 to 12, of an unknown year or still to come.
  static std::optional<BillCode> read(const platform::Value& company, const std::string& text,
                                      const std::string& today);
};

}  // namespace lumo
