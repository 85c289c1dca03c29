/*
 * Builds the currency parts of the keypad reader's amount requests and joins them into the request
 * that lets an amount be keyed on the reader. The checks hand back a request that holds either
 * bytes or a refusal, and the builder stops at the first refusal, so no half-filled request leaves
 * it. The code must be checked before it is encoded, because the two byte encoders report no error
 * of their own.
 */
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav_Wire.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using Bytes = RuviVid0Uruzorirav_Wire::Bytes;

namespace {

DiviRod0Request amountPartRefused(const char* name, int type, std::string message) {
  return DiviRod0Request::refusal(name, type, std::move(message), true);
}

constexpr const char* kDiviRod0EnableAmount = "kCmdSet_EnableInputAmount_0x5C";

}  // namespace

// An odd number of digits gets a leading zero so that the digits pair up into bytes: "840" becomes
// "0840" and is sent as 08 40.
Bytes RuviVid0Uruzorirav_Wire::getCommandPart_CurrencyCode(const std::string& currencyCode) {
  return GA_DataUtility::hexStringToBytes(currencyCode.size() % 2 ? "0" + currencyCode : currencyCode);
}

Bytes RuviVid0Uruzorirav_Wire::getCommandPart_NumOfDecimalPlace(const std::string& currencyCode) {
  const int minor = GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(std::atoi(currencyCode.c_str()));
  // Packed decimal: 2 gives 0x02 and 12 would give 0x12. An unknown currency (negative) turns into
  // 0 here, so only checkCurrencyCode can tell it from a currency without decimals.
  return {static_cast<uint8_t>(minor < 0 ? 0 : (minor / 10) * 16 + minor % 10)};
}

DiviRod0Request RuviVid0Uruzorirav_Wire::getCommandPart_CurrencyCharacter(const Value& characters) {
  namespace G = GlobalEmvEnum;
  DiviRod0Request part;
  // Having no characters is allowed: the part stays empty, without even a count byte, and counts
  // as ok.
  if (!characters.isArray() || characters.asArray().empty()) return part;
  const auto& list = characters.asArray();
  if (list.size() > 3)
    return amountPartRefused("", G::ErrorType_InvalidInput_InputValueOutOfRange,
                             "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid currencyCharacters.");
  part.data.push_back(static_cast<uint8_t>(list.size()));  // 1-3: the same in packed decimal
  for (const Value& entry : list) {
    if (!entry.isNumber())
      return amountPartRefused(
          "", G::ErrorType_InvalidInput,
          "GlobalEmvEnum_ErrorType_InvalidInput: Objects inside currencyCharacters must be class of NSNumber.");
    const std::string glyph = getCurrencyCharacterHexString(static_cast<int>(entry.asInt()));
    // One unknown character refuses the whole list, since the count byte already written would no
    // longer match the glyphs that follow.
    if (glyph == "NotFound")
      return amountPartRefused("", G::ErrorType_InvalidInput,
                               "GlobalEmvEnum_ErrorType_InvalidInput: Invalid CurrencyCharacter.");
    const Bytes dots = GA_DataUtility::hexStringToBytes(glyph);
    part.data.insert(part.data.end(), dots.begin(), dots.end());
  }
  return part;
}

DiviRod0Request RuviVid0Uruzorirav_Wire::checkCurrencyCode(const std::string& currency) {
  namespace G = GlobalEmvEnum;
  const int format = G::ErrorType_InvalidInput_InvalidDataFormat;
  if (!GA_DataUtility::isNumeric(currency))
    return amountPartRefused("", format, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 2");
  // Value and length are separate rules: "0840" passes both, "84" passes this one but is too
  // short, and "10000" fails here.
  if (!(std::strtod(currency.c_str(), nullptr) < 10000))
    return amountPartRefused("", format, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 1");
  if (currency.size() < 3)
    return amountPartRefused("", format,
                             "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: [currencyCode length] < 3");
  if (GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(std::atoi(currency.c_str())) < 0)
    return amountPartRefused("", G::ErrorType_InvalidInput,
                             "GlobalEmvEnum_ErrorType_InvalidInput: Do not support currency code: '" + currency + "'.");
  return {};
}

DiviRod0Request RuviVid0Uruzorirav_Wire::enableInputAmount_currencyCharacters(const std::string& currencyCode,
                                                                         const Value& characters) {
  // The currency code is checked as for an amount: a code without a known minor unit has no
  // decimal-places byte, and the reader would take a made-up one for the amount's scale.
  DiviRod0Request r = checkCurrencyCode(currencyCode);
  // A rejected currency character stops the request: the reader would show the amount without it.
  if (r.ok()) r = getCommandPart_CurrencyCharacter(characters);
  // Set after both checks because each of them replaces the whole request; a refusal therefore
  // carries the command's name too.
  r.cmdName = kDiviRod0EnableAmount;
  if (!r.ok()) return r;
  Bytes data{0x10, 0x00};
  // With code "840", a minor unit of 2 and no characters the data is 10 00 08 40 02. The
  // characters are still in r.data at this point, hence the separate buffer.
  for (const Bytes& part : {getCommandPart_CurrencyCode(currencyCode), getCommandPart_NumOfDecimalPlace(currencyCode),
                            r.data})
    data.insert(data.end(), part.begin(), part.end());
  r.data = std::move(data);
  r.clearsHistory = true;
  return r;
}

DiviRod0Request RuviVid0Uruzorirav_Wire::enableInputAmount(const Value& settings, double firmwareVersion) {
  const Value* characters = settings.isDict() ? settings.find("currencyCharacters") : nullptr;
  DiviRod0Request r =
      enableInputAmount_currencyCharacters(settings.getString("currencyCode"), characters ? *characters : Value());
  // The small tolerance keeps a version of 3.34 on the right side of the comparison despite binary
  // rounding. Older firmware gets no type byte at all.
  if (r.ok() && firmwareVersion >= 3.34 - 1e-9) {
    const int64_t type = settings.getInt("amountInputType", 9);
    r.data.push_back(type == 10 ? 0x01 : type == 11 ? 0x02 : 0x00);
  }
  return r;
}

}  // namespace lumo::rivar
