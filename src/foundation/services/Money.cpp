/*
 * Converts between yuan texts and integer fen without floating point. Every text reader goes
 * through readDecimal, which splits off the sign and leaves the digits as text, so each caller
 * decides what to do with decimals past the second: refuse them, round them or multiply them
 * first. Digit counts are checked before digits are accumulated, which keeps the int64 arithmetic
 * from overflowing.
 */
#include "foundation/services/Money.h"

#include <fmt/format.h>

#include <algorithm>

namespace lumo {

std::string yuanTextOfFen(int64_t fen) {
  // The magnitude as unsigned, so that the most negative amount has one too.
  const uint64_t magnitude = fen < 0 ? static_cast<uint64_t>(-(fen + 1)) + 1 : static_cast<uint64_t>(fen);
  // The sign is printed apart because whole yuan can be zero: -5 splits into 0 and 05, giving
  // "-0.05".
  return fmt::format("{}{}.{:02}", fen < 0 ? "-" : "", magnitude / 100, magnitude % 100);
}

namespace {

// Both views point into the text that was read, so that text must outlive this struct.
struct DecimalText {
  bool negative = false;
  std::string_view whole, fraction;
};

// [-]digits[.digits], surrounding spaces allowed; nullopt otherwise.
std::optional<DecimalText> readDecimal(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  DecimalText d;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    d.negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const size_t dot = t.find('.');
  d.whole = t.substr(0, dot);
  d.fraction = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  const auto digits = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if ((d.whole.empty() && d.fraction.empty()) || !digits(d.whole) || !digits(d.fraction)) return std::nullopt;
  // "5." is refused, while ".5" passes with an empty whole part that later adds up to 0.
  if (dot != std::string_view::npos && d.fraction.empty()) return std::nullopt;
  while (d.whole.size() > 1 && d.whole.front() == '0') d.whole.remove_prefix(1);
  return d;
}

constexpr int64_t kMaxWholeYuan = 100000000;

}  // namespace

std::optional<int64_t> fenOfYuanText(std::string_view text) {
  auto d = readDecimal(text);
  // Leading zeros are already gone, so the nine-digit limit counts significant digits only.
  if (!d || d->fraction.size() > 2 || d->whole.size() > 9) return std::nullopt;
  int64_t yuan = 0;
  for (char c : d->whole) yuan = yuan * 10 + (c - '0');
  if (yuan > kMaxWholeYuan) return std::nullopt;
  int64_t fen = 0;
  // A missing decimal counts as 0: "12.5" gives 5, then 50, and 1250 in total.
  for (size_t i = 0; i < 2; ++i) fen = fen * 10 + (i < d->fraction.size() ? d->fraction[i] - '0' : 0);
  const int64_t total = yuan * 100 + fen;
  return d->negative ? -total : total;
}

std::optional<int64_t> fenOfGroupedYuanText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const size_t wholeEnd = std::min(text.find('.'), text.size());
  if (text.find(',', wholeEnd) != std::string_view::npos) return std::nullopt;
  std::string plain;
  size_t digitsSinceComma = 0;
  bool grouped = false;
  for (size_t i = 0; i < wholeEnd; ++i) {
    const char c = text[i];
    if (c == ',') {
      // Only after one to three leading digits, then after every third digit.
      if (grouped ? digitsSinceComma != 3 : (digitsSinceComma == 0 || digitsSinceComma > 3))
        return std::nullopt;
      grouped = true;
      digitsSinceComma = 0;
      continue;
    }
    if (c >= '0' && c <= '9') ++digitsSinceComma;
    // A sign is copied but not counted as a digit, so "-1,000" has one leading digit and passes.
    plain.push_back(c);
  }
  // The last group has no comma after it to trigger the check in the loop.
  if (grouped && digitsSinceComma != 3) return std::nullopt;
  plain.append(text.substr(wholeEnd));
  return fenOfYuanText(plain);
}

std::optional<int64_t> fenTimes(int64_t fen, int64_t count) {
  if (fen < 0 || count < 0) return std::nullopt;
  // Dividing the limit avoids an overflowing product: for a count of 3, 3333333333 fen passes and
  // 3333333334 does not.
  if (count != 0 && fen > kMaxWholeYuan * 100 / count) return std::nullopt;
  return fen * count;
}

namespace {
// The fen of a decimal read, decimals past the fen rounded half away from zero.
int64_t roundedFen(const DecimalText& d) {
  int64_t fen = 0;
  for (char c : d.whole) fen = fen * 10 + (c - '0');
  for (size_t i = 0; i < 2; ++i) fen = fen * 10 + (i < d.fraction.size() ? d.fraction[i] - '0' : 0);
  // The third decimal alone decides, and the sign comes afterwards, so "-0.005" becomes -1.
  if (d.fraction.size() > 2 && d.fraction[2] >= '5') ++fen;
  return d.negative && fen != 0 ? -fen : fen;
}
}  // namespace

std::optional<int64_t> fenOfYuanTextRounded(std::string_view text) {
  auto d = readDecimal(text);
  if (!d || d->whole.size() > 9) return std::nullopt;
  const int64_t fen = roundedFen(*d);
  // Checked after rounding: "100000000.004" passes, "100000000.005" does not.
  if (fen > kMaxWholeYuan * 100 || fen < -kMaxWholeYuan * 100) return std::nullopt;
  return fen;
}

std::optional<int64_t> fenOfYuanTextTimes(std::string_view text, int64_t count) {
  auto d = readDecimal(text);
  if (!d || d->whole.size() > 9 || count < 0 || count > 1000) return std::nullopt;
  int64_t fen = 0;
  for (char c : d->whole) fen = fen * 10 + (c - '0');
  for (size_t i = 0; i < 2; ++i) fen = fen * 10 + (i < d->fraction.size() ? d->fraction[i] - '0' : 0);
  // The rest of a fen, in units of 10^-15 fen: times 1000 it still fits.
  constexpr int64_t kRestUnit = 1000000000000000;
  int64_t rest = 0;
  // Takes decimals 3 to 17, so "0.005" leaves half a unit; three items make 1.5 fen, which rounds
  // to 2.
  for (size_t i = 2; i < 17; ++i) rest = rest * 10 + (i < d->fraction.size() ? d->fraction[i] - '0' : 0);
  if (count != 0 && fen > kMaxWholeYuan * 100 / count) return std::nullopt;
  const int64_t restTimes = rest * count;
  const int64_t total =
      fen * count + restTimes / kRestUnit + (restTimes % kRestUnit * 2 >= kRestUnit ? 1 : 0);
  // The carried rest can still push a product that passed the earlier check over the limit.
  if (total > kMaxWholeYuan * 100) return std::nullopt;
  return d->negative ? -total : total;
}

std::string twoDecimalYuanText(std::string_view text) {
  auto d = readDecimal(text);
  // Fifteen digits of yuan still fit in int64 as fen; the 100 million limit does not apply here.
  if (!d || d->whole.size() > 15) return "0.00";
  return yuanTextOfFen(roundedFen(*d));
}

}  // namespace lumo
