#include "services/bills/BillCode.h"

#include <utility>

#include "foundation/protocol/StringEncodings.h"
#include "platform/ui/Text.h"

namespace lumo {

namespace {

bool billAllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Positions "a-b" of a layout inside a code of `length` characters.
std::optional<std::pair<size_t, size_t>> billSpan(const std::string& layout, size_t length) {
  const size_t dash = layout.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const std::string a = layout.substr(0, dash), b = layout.substr(dash + 1);
  // Positions that are no numbers, or too long to be read without overflow, name no place in a code.
  if (!billAllDigits(a) || !billAllDigits(b) || a.size() > 4 || b.size() > 4) return std::nullopt;
  const size_t first = std::stoul(a), last = std::stoul(b);
  if (first > last || last >= length) return std::nullopt;  // outside the code: reading it would run past
  return std::pair(first, last);
}

}  // namespace

std::string bills::recordText(const platform::Value& record, const std::string& key) {
  const platform::Value& v = record[key];
  if (v.isString()) return v.asString();
  if (v.isInt()) return std::to_string(v.asInt());
  return {};
}

std::optional<BillCode> BillCode::read(const platform::Value& company, const std::string& text,
                                       const std::string& today) {
  const std::string clength = bills::recordText(company, "clength");
  // Length and positions count characters as UTF-16 units, as the company's layout counts them: in
  // bytes, a code with one non-ASCII character would be refused or cut in the wrong place.
  // Bytes that are no UTF-8 would be counted as replacement characters and shift every position.
  if (!isValidUtf8(text)) return std::nullopt;
  const size_t units = platform::utf::utf16Length(text);
  // A length that is no number (or too long to read without overflow) fits no code.
  if (!billAllDigits(clength) || clength.size() > 4 || units != std::stoul(clength)) return std::nullopt;
  if (today.size() != 7) return std::nullopt;  // a day not written "yyyy-MM" can date no bill
  auto money = billSpan(bills::recordText(company, "cmoney"), units);
  auto date = billSpan(bills::recordText(company, "cdate"), units);
  if (!money || !date) return std::nullopt;
  const auto cut = [&text](std::pair<size_t, size_t> span) {
    const size_t from = platform::utf::byteOffsetOfUtf16(text, span.first);
    return text.substr(from, platform::utf::byteOffsetOfUtf16(text, span.second + 1) - from);
  };

  const std::string amount = cut(*money);
  // Amount digits with other characters would be read up to the first of them (a smaller amount
  // charged than the bill states); more than 15 digits would overflow.
  if (!billAllDigits(amount) || amount.size() > 15) return std::nullopt;
  // Amount digits that are all zeros are a bill of 0 fen, taken as it is: the server judges its order.
  BillCode bill{text, std::stoll(amount), {}};

  const std::string field = cut(*date);
  if (!billAllDigits(field)) return std::nullopt;  // a month with other characters names no month
  switch (field.size()) {
    case 4:  // yyMM
      bill.month = today.substr(0, 2) + field;
      break;
    case 3: {  // yMM: this year or the one before
      const char g = field[0], y = today[3];
      if (g > y || y - g > 1) return std::nullopt;
      bill.month = today.substr(0, 3) + field;
      break;
    }
    case 6:  // yyyyMM
      bill.month = field;
      break;
    default:
      return std::nullopt;
  }
  const int mm = std::stoi(bill.month.substr(4));
  // Month 00 or 13 names no month at all, so no bill of it can be dated.
  if (mm < 1 || mm > 12) return std::nullopt;
  // A month still to come: its first day lies after today.
  if (bill.month > today.substr(0, 4) + today.substr(5, 2)) return std::nullopt;
  return bill;
}

}  // namespace lumo
