/*
 * Turns a currency code, an amount, a cashback and a transaction type into the bytes of an amount
 * block, or into a refusal carrying an error type and message. build runs the sequence: it settles
 * the currency first, because the number of decimals it allows drives the text checks and the
 * scaling that follow. Each text passes checkNumber as typed, is read by amountValue, becomes
 * minor units in leadingZeroDigits and is packed by appendDigits. The first failed check returns
 * at once, with a fresh result that holds no partial block. No state is kept between calls.
 */
#include "readers/rivar/legacy/LegacyAmountBlock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace G = GlobalEmvEnum;

namespace {

// The result is a refusal only because the type is non-zero, which is what ok() tests; block and
// digit texts stay empty.
LegacyAmountBlock amountRefused(int type, std::string message, bool idle) {
  LegacyAmountBlock r;
  r.errorType = type;
  r.errorMessage = std::move(message);
  r.errorSetsIdle = idle;
  return r;
}

// The decimal number at the start of the text, "," read as ".": leading blanks, a sign, digits
// and one decimal point; whatever follows ends the number and no number at all reads as 0. Only
// decimal digits count, so "0x10" is 0 and "inf" is 0 (a general number reader would take a
// hexadecimal number or an infinity there).
double amountValue(std::string text) {
  // After this both separators look alike, so "1.234,5" becomes "1.234.5" and is read as 1.234:
  // the second point ends the number.
  std::replace(text.begin(), text.end(), ',', '.');
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  std::string number;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) number.push_back(text[at++]);
  bool point = false;
  bool digit = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number.push_back(c);
  }
  // strtod sees only the characters collected above, so an exponent is not applied: "1e5" gives 1.
  // A lone sign or point gives 0.
  return digit ? std::strtod(number.c_str(), nullptr) : 0.0;
}

std::string separatorsRemoved(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '.' && c != ',') out.push_back(c);
  return out;
}

// Two digits go into each byte, so "000000001250" adds the six bytes 00 00 00 00 12 50.
void appendDigits(std::vector<uint8_t>& out, const std::string& digits) {
  const auto b = GA_DataUtility::hexStringToBytes(digits);
  out.insert(out.end(), b.begin(), b.end());
}

}  // namespace

LegacyAmountBlock LegacyAmountBlock::currencyNotNumeric() {
  return amountRefused(G::ErrorType_InvalidInput_InvalidDataFormat,
                       "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 2",
                       true);
}

// An unlisted type yields 0xFF instead of a refusal, and build appends that byte as it is.
uint8_t LegacyAmountBlock::transactionTypeByte(int64_t type) {
  switch (type) {
    case 89:
      return 0x04;
    case 90:
      return 0x08;
    case 91:
      return 0x02;
    case 92:
      return 0x06;
    case 93:
      return 0x10;
    case 94:
      return 0x12;
    case 95:
      return 0x14;
    default:
      return 0xFF;
  }
}

std::string LegacyAmountBlock::leadingZeroDigits(double amount, int currencyCode) {
  const int minor = GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(currencyCode);
  // Room for the largest double with three decimals (309 digits): a shorter buffer would cut a
  // large amount's text and read back another number.
  char text[400];
  // Dropping the point from the fixed-decimal text scales to minor units: with two decimals, 12.5
  // prints as "12.50", becomes 1250 and ends as "000000001250". Multiplying by 100 instead could
  // leave a binary fraction to round.
  std::snprintf(text, sizeof text, minor == 3 ? "%.3f" : minor == 0 ? "%.0f" : "%.2f", amount);
  const double digits = std::strtod(separatorsRemoved(text).c_str(), nullptr);
  // The width of 12 is a minimum and cuts nothing off, so build has to test the length itself.
  std::snprintf(text, sizeof text, "%012.0f", digits);
  return text;
}

LegacyAmountBlock LegacyAmountBlock::checkNumber(const std::string& text, int currencyCode,
                                                 const LegacyAmountTexts& texts) {
  const auto count = [&text](char c) { return std::count(text.begin(), text.end(), c); };
  // Each separator is counted on its own, so one point together with one comma gets past this
  // test.
  if (count('.') > 1 || count(',') > 1)
    return amountRefused(
        G::ErrorType_InvalidInput_InvalidDataFormat,
        "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Only accept one '.' or ','.", false);
  const std::string digits = separatorsRemoved(text);
  if (!GA_DataUtility::isNumeric(digits))
    return amountRefused(G::ErrorType_InvalidInput_NotNumeric,
                         "GlobalEmvEnum_ErrorType_InvalidInput_NotNumeric", false);
  const int minor = GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(currencyCode);
  for (char separator : {'.', ','}) {
    const size_t at = text.find(separator);
    // A comma is a decimal mark here, not a thousands mark: with two decimals allowed, "1,234" has
    // three characters after it and is refused. The cast keeps the comparison signed; a negative
    // minor, which build treats as an unsupported currency, would otherwise turn into a huge
    // limit.
    if (at != std::string::npos && static_cast<int>(text.size() - at - 1) > minor) {
      char message[200];
      std::snprintf(message, sizeof message,
                    "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid decimal places. Maximum "
                    "decimal places of currency code %d is %d.",
                    currencyCode, minor);
      return amountRefused(G::ErrorType_InvalidInput_InvalidDataFormat, message, false);
    }
  }
  const double value = std::strtod(digits.c_str(), nullptr);
  // The range applies to the digits without their separator, before any scaling. With two decimals
  // "99999999999" passes here, and build refuses it later because it needs thirteen digits in
  // minor units. The negated form also refuses a NaN.
  if (!(value >= 0 && value <= 999999999999.0))
    return amountRefused(G::ErrorType_InvalidInput_InputValueOutOfRange, texts.amountOutOfRange, false);
  return {};
}

LegacyAmountBlock LegacyAmountBlock::build(const std::string& currency, const std::string& amountText,
                                           const std::string& cashbackText, int64_t type,
                                           const LegacyAmountTexts& texts) {
  const int format = G::ErrorType_InvalidInput_InvalidDataFormat;
  const int range = G::ErrorType_InvalidInput_InputValueOutOfRange;
  if (!GA_DataUtility::isNumeric(currency)) return currencyNotNumeric();
  const double code = std::strtod(currency.c_str(), nullptr);
  if (!(code < 10000))
    return amountRefused(
        format, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 1", true);
  if (currency.size() < 3)
    return amountRefused(
        format, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: [currencyCode length] < 3", true);
  // Keep this after the upper-bound test: converting a double too large for int is undefined.
  const int currencyCode = static_cast<int>(code);
  const int minor = GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(currencyCode);
  if (minor < 0)
    return amountRefused(G::ErrorType_InvalidInput,
                         texts.unsupportedCurrency + "Do not support currency code: '" + currency + "'.",
                         true);
  LegacyAmountBlock out;
  // Types that carry no amount or cashback return these zeros, matching the zero bytes put in
  // their block.
  out.amountDigits = out.cashbackDigits = "000000000000";
  // These two types take no amount. Text that reads as zero, such as an empty one, is accepted,
  // and twelve zero bytes fill both the amount and cashback places.
  if (type == 90 || type == 92) {
    if (amountValue(amountText) > 0)
      return amountRefused(G::ErrorType_InvalidInput_NoAcceptAmountForThisTransactionType,
                           "GlobalEmvEnum_ErrorType_InvalidInput_NoAcceptAmountForThisTransactionType", true);
    out.block.assign(12, 0x00);
  } else {
    if (LegacyAmountBlock check = checkNumber(amountText, currencyCode, texts); !check.ok()) {
      // checkNumber leaves this flag false for those who call it directly; within build its
      // refusals do set the controller idle.
      check.errorSetsIdle = true;
      return check;
    }
    // The original text is read again because checkNumber judged the digits without their
    // separator.
    const double value = amountValue(amountText);
    if (!(value > 0))
      return amountRefused(
          range,
          "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Amount must be larger than zero.",
          false);
    out.amountDigits = leadingZeroDigits(value, currencyCode);
    if (out.amountDigits.size() > 12)
      return amountRefused(
          range, "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount.", false);
    appendDigits(out.block, out.amountDigits);
    if (type == 91) {
      if (LegacyAmountBlock check = checkNumber(cashbackText, currencyCode, texts); !check.ok()) {
        check.errorSetsIdle = true;
        return check;
      }
      const double cashback = amountValue(cashbackText);
      if (!(cashback > 0))
        return amountRefused(
            range,
            "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Cashback must be larger than zero.",
            false);
      const double scale = minor == 3 ? 1000.0 : minor == 2 ? 100.0 : 1.0;
      // Two amounts that fit singly can still overflow together: 6000000000 plus 5000000000 with
      // two decimals makes 1100000000000 minor units, one digit too many.
      if ((value + cashback) * scale > 999999999999.0)
        return amountRefused(range, texts.sumOutOfRange, false);
      out.cashbackDigits = leadingZeroDigits(cashback, currencyCode);
      if (out.cashbackDigits.size() > 12)
        return amountRefused(
            range, "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid cashback.", false);
      appendDigits(out.block, out.cashbackDigits);
    } else {
      // Six zero bytes hold the cashback place, so the currency code keeps its offset for every
      // type.
      out.block.insert(out.block.end(), 6, 0x00);
      if (amountValue(cashbackText) > 0)
        return amountRefused(G::ErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType,
                             "GlobalEmvEnum_ErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType",
                             true);
    }
  }
  // Packing needs an even number of digits: "840" becomes "0840" and fills two bytes.
  appendDigits(out.block, currency.size() % 2 ? "0" + currency : currency);
  out.block.push_back(transactionTypeByte(type));
  return out;
}

}  // namespace lumo::rivar
