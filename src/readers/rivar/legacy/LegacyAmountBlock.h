#pragma once
// The 15-byte amount block both old-firmware EMV readers take (amount and cashback as twelve
// packed digits each, currency code, transaction-type byte) with its input checks. The readers
// word three of the refusals differently; the rest is the same. Pure: the caller reports a
// refusal (after its own delay) and sets its state.
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::rivar {

struct LegacyAmountTexts {
  std::string unsupportedCurrency;  // prefix before "Do not support currency code: '...'."
  std::string amountOutOfRange;     // a value outside 0 to 999999999999
  std::string sumOutOfRange;        // amount + cashback above 999999999999 minor units
};

struct LegacyAmountBlock {
  std::vector<uint8_t> block;  // 15 bytes when ok()
  std::string amountDigits;    // the 12-digit amount and cashback texts
  std::string cashbackDigits;
  int errorType = 0;
  std::string errorMessage;
  bool errorSetsIdle = false;  // the controller goes to Idle with the refusal
  bool ok() const { return errorType == 0; }

  static LegacyAmountBlock build(const std::string& currency, const std::string& amountText,
                                 const std::string& cashbackText, int64_t transactionType,
                                 const LegacyAmountTexts& texts);
  // The number check of an amount or cashback text; ok() when it passes.
  static LegacyAmountBlock checkNumber(const std::string& text, int currencyCode, const LegacyAmountTexts& texts);
  // The refusal of a currency code that is not a number (an absent code included).
  static LegacyAmountBlock currencyNotNumeric();
  static uint8_t transactionTypeByte(int64_t type);
  // The amount in minor units as twelve digits (more when it needs more).
  static std::string leadingZeroDigits(double amount, int currencyCode);
};

}  // namespace lumo::rivar
