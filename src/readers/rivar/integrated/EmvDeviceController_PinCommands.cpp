// The amount, PIN and online-result commands, and the amount check and amount fields the card
// check and the EMV start use as well.
//
// An amount that cannot go to the reader yet is kept as the preset amount and goes out with the
// next EMV start (or the next amount sent). PIN digits never reach the log: the TLV writer masks
// DF28, and the texts holding them are wiped once the command is built.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Log.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceCommandParts.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/LegacyAmountBlock.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using namespace emv_cmd;
namespace G = GlobalEmvEnum;

namespace {

constexpr const char* kPinCmdLogTag = "EmvDevice";
constexpr const char* kTwelveZeros = "000000000000";
// A declined payment: authorisation response code "05", the card's answer when the host gave none.
constexpr const char* kDeclinedOnlineResult = "8A023035";

double amountValueOf(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  return std::strtod(text.c_str(), nullptr);
}

std::string amountTextOf(const Value& amount, const char* key) {
  return amount.contains(key) ? textSetting(amount, key) : kTwelveZeros;
}

// Transaction type 0..6 in the amount fields; anything else FF.
std::string amountTransactionTypeCode(int64_t type) {
  static const char* codes[] = {"04", "08", "02", "06", "10", "12", "14"};
  return type >= 0 && type <= 6 ? codes[type] : "FF";
}

// The shared number check's wording, in this controller's terms.
std::string emvDeviceWording(std::string message) {
  const std::string global = "GlobalEmvEnum_ErrorType";
  if (message.rfind(global, 0) == 0) message.replace(0, global.size(), "EmvDeviceErrorType");
  return message;
}

}  // namespace

// ---- amount check and fields ----

bool EmvDeviceController::validateNumberForSetAmount(const std::string& text, int currencyCode) {
  static const LegacyAmountTexts texts{"", "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid amount.", ""};
  const LegacyAmountBlock check = LegacyAmountBlock::checkNumber(text, currencyCode, texts);
  if (!check.ok()) PS_onError(check.errorType, emvDeviceWording(check.errorMessage));
  return check.ok();
}

std::string EmvDeviceController::appendLeadingZeroForSetAmount(double amount, int currencyCode) {
  return LegacyAmountBlock::leadingZeroDigits(amount, currencyCode);
}

bool EmvDeviceController::isAmountValid(const Value& amount) {
  const int format = G::ErrorType_InvalidInput_InvalidDataFormat;
  const int range = G::ErrorType_InvalidInput_InputValueOutOfRange;
  const auto refuse = [this](int type, const std::string& message, bool toIdle = false) {
    inputError(type, message, toIdle);
    return false;
  };
  const std::string currency = textSetting(amount, "currencyCode");
  // An absent code is no number (the numeric test passes only a text): refused as such, not as a short code.
  if (!amount.contains("currencyCode") || !GA_DataUtility::isNumeric(currency))
    return refuse(format, "EmvDeviceErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 2");
  const double code = std::strtod(currency.c_str(), nullptr);
  if (!(code < 10000)) return refuse(format, "EmvDeviceErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 1");
  if (currency.size() < 3)
    return refuse(format, "EmvDeviceErrorType_InvalidInput_InvalidDataFormat: [currencyCode length] < 3");
  const int currencyCode = static_cast<int>(code);
  const int minor = GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(currencyCode);
  if (minor == -1)
    return refuse(G::ErrorType_InvalidInput,
                  "EmvDeviceErrorType_InvalidInput: Do not support currency code: '" + currency + "'.");
  if (const Value* glyphs = amount.find("currencyCharacters"); glyphs && (glyphs->empty() || glyphs->size() > 3))
    return refuse(range, "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: [currencyCharacters count] should between 1 and 3.",
                  true);
  const int64_t type = amount.getInt("transactionType");
  const std::string amountText = amountTextOf(amount, "amount");
  const std::string cashbackText = amountTextOf(amount, "cashbackAmount");
  if (type == 1 || type == 3) {
    if (amountValueOf(amountText) > 0)
      return refuse(G::ErrorType_InvalidInput_NoAcceptAmountForThisTransactionType,
                    "EmvDeviceErrorType_InvalidInput_NoAcceptAmountForThisTransactionType", true);
    return true;
  }
  if (!validateNumberForSetAmount(amountText, currencyCode)) {
    updateControllerState(EmvDeviceState_Idle);
    return false;
  }
  const double value = amountValueOf(amountText);
  if (!(value > 0)) return refuse(range, "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Amount must be larger than zero.");
  if (appendLeadingZeroForSetAmount(value, currencyCode).size() >= 13)
    return refuse(range, "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid amount.");
  if (type == 2) {
    if (!validateNumberForSetAmount(cashbackText, currencyCode)) {
      updateControllerState(EmvDeviceState_Idle);
      return false;
    }
    const double cashback = amountValueOf(cashbackText);
    if (!(cashback > 0))
      return refuse(range, "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Cashback must be larger than zero.");
    const double scale = minor == 3 ? 1000.0 : minor == 2 ? 100.0 : 1.0;
    if ((value + cashback) * scale > 999999999999.0)
      return refuse(range, "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid amount and cashback.");
    if (appendLeadingZeroForSetAmount(cashback, currencyCode).size() >= 13)
      return refuse(range, "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid cashback.");
    return true;
  }
  if (amountValueOf(cashbackText) > 0)
    return refuse(G::ErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType,
                  "EmvDeviceErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType", true);
  return true;
}

EmvDeviceController::Bytes EmvDeviceController::getCommandPart_CurrencyCode(const std::string& currencyCode) {
  return GA_DataUtility::hexStringToBytes(currencyCode.size() % 2 ? "0" + currencyCode : currencyCode);
}

EmvDeviceController::Bytes EmvDeviceController::getCommandPart_NumOfDecimalPlace(const std::string& currencyCode) {
  const int minor = GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(std::atoi(currencyCode.c_str()));
  return GA_DataUtility::hexStringToBytes(decimalByte(minor));
}

std::optional<EmvDeviceController::Bytes> EmvDeviceController::getCommandPart_CurrencyCharacter(
    const Value& currencyCharacters) {
  Bytes out;
  if (!currencyCharacters.isArray() || currencyCharacters.empty()) return out;
  if (currencyCharacters.size() >= 4) {
    inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
               "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid currencyCharacters.", true);
    return std::nullopt;
  }
  for (const Value& glyph : currencyCharacters.asArray()) {
    if (!glyph.isNumber()) {
      inputError(G::ErrorType_InvalidInput,
                 "EmvDeviceErrorType_InvalidInput: Objects inside currencyCharacters must be class of NSNumber.", true);
      return std::nullopt;
    }
    const std::string bitmap = getCurrencyCharacterHexString(static_cast<int>(glyph.asInt()));
    if (bitmap == "NotFound") {
      inputError(G::ErrorType_InvalidInput, "EmvDeviceErrorType_InvalidInput: Invalid CurrencyCharacter.", true);
      return std::nullopt;
    }
    const Bytes b = GA_DataUtility::hexStringToBytes(bitmap);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::optional<EmvDeviceController::Bytes> EmvDeviceController::getAmountCommandData(const Value& amount) {
  temp_.amountDataDict.erase(kKey_AmountDataDict_PresetAmountDict);
  const std::string currency = textSetting(amount, "currencyCode");
  const int currencyCode = std::atoi(currency.c_str());
  const int64_t type = amount.getInt("transactionType");
  // A rejected currency glyph stops the command: nothing half-built goes out.
  const auto glyphs = getCommandPart_CurrencyCharacter(amount["currencyCharacters"]);
  if (!glyphs) return std::nullopt;
  const auto digits = [&](const char* key, bool carried) {
    return carried ? appendLeadingZeroForSetAmount(amountValueOf(amountTextOf(amount, key)), currencyCode)
                   : std::string(kTwelveZeros);
  };
  Bytes data;
  appendTlv(data, "9F02", Value(digits("amount", type != 1 && type != 3)));
  appendTlv(data, "9F03", Value(digits("cashbackAmount", type == 2)));
  appendTlv(data, "5F2A", Value(getCommandPart_CurrencyCode(currency)));
  appendTlv(data, "5F36", Value(getCommandPart_NumOfDecimalPlace(currency)));
  if (!glyphs->empty()) appendTlv(data, "DF32", Value(*glyphs));
  appendTlv(data, "9C", Value(amountTransactionTypeCode(type)));
  return data;
}

// ---- set amount and amount entry ----

bool EmvDeviceController::setAmount(const Value& amount) {
  if (!isAmountValid(amount)) return false;
  const auto keep = [this, &amount] {
    temp_.amountDataDict[kKey_AmountDataDict_PresetAmountDict] = amount;
    return true;
  };
  if (isUnknownProduct()) {
    keep();
    // A reader on a live radio link is learnt once, at its connection; after a command it left
    // unanswered nothing else asks for it again, and a reader that confirms the amount before
    // anything else would wait for ever. The gate parks the amount and sends Init: the amount
    // goes out once the reader has answered.
    if (temp_.communicationMode != 1 && isDevicePresent()) passGate("HostCmd_SetAmount_0x8206", "setAmount:", amount);
    return true;
  }
  const int64_t type = amount.getInt("transactionType");
  if (getApiCoreFormat() == 1) {
    Value copy = amount;
    copy["transactionType"] = convertEmvDeviceEnumToGlobalEnum_TransactionType(static_cast<int>(type));
    return DuvOride0Vuvazazedo::sharedController().setAmount(copy);
  }
  if (getApiCoreFormat() == 3) {
    Value glyphs(Value::Array{});
    if (const Value* g = amount.find("currencyCharacters"); g && g->isArray())
      for (const Value& c : g->asArray())
        glyphs.push(Value(convertEmvDeviceEnumToGlobalEnum_CurrencyCharacter(static_cast<int>(c.asInt()))));
    bool answer = true;
    forwardToDiviRod0("setAmount:",
                      Value::dict({{"amount", textSetting(amount, "amount")},
                                   {"cashbackAmount", textSetting(amount, "cashbackAmount")},
                                   {"currencyCode", textSetting(amount, "currencyCode")},
                                   {"transactionType",
                                    convertEmvDeviceEnumToGlobalEnum_TransactionType(static_cast<int>(type))},
                                   {"currencyCharacters", glyphs}}),
                      &answer);
    return answer;
  }
  if (!passGate("HostCmd_SetAmount_0x8206", "setAmount:", amount)) return false;
  const bool diviRod = isDiviRod();
  if (!diviRod && !temp_.amountDataDict.contains(kKey_AmountDataDict_isRequestSetAmountByDevice)) return keep();
  if (diviRod) temp_.clearPresetAmountData();
  auto fields = getAmountCommandData(amount);
  // A rejected currency glyph (its error raised) stops the amount: nothing half-built goes out.
  if (!fields) return false;
  sendBuiltCommand("HostCmd_SetAmount_0x8206", *fields);
  return true;
}

void EmvDeviceController::cancelSetAmount() {
  if (!passGate("HostCmd_GenericCancel_0x8010", "cancelSetAmount", Value())) return;
  if (getApiCoreFormat() == 1) return DuvOride0Vuvazazedo::sharedController().cancelSetAmount();
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("cancelSetAmount", Value());
  temp_.amountDataDict.erase(kKey_AmountDataDict_PresetAmountDict);
  sendGenericCancel("HostCmd_SetAmount_0x8206");
}

void EmvDeviceController::enableInputAmount(const Value& settings) {
  enableInputAmount_Internal(Value::dict(
      {{kKey_Wrapper_EnumValue1,
        convertEmvDeviceEnumToGlobalEnum_AmountInputType(static_cast<int>(settings.getInt("amountInputType")))},
       {kKey_Wrapper_StringData1, textSetting(settings, "currencyCode")},
       {kKey_Wrapper_ArrayData1, settings["currencyCharacters"]}}));
}

void EmvDeviceController::enableInputAmount_currencyCharacters(const std::string& currencyCode,
                                                               const Value& currencyCharacters) {
  enableInputAmount_Internal(
      Value::dict({{kKey_Wrapper_StringData1, currencyCode}, {kKey_Wrapper_ArrayData1, currencyCharacters}}));
}

void EmvDeviceController::enableInputAmount_Internal(const Value& input) {
  if (!passGate("HostCmd_EnableAmountMode_0x8202", "enableInputAmount_Internal:", input)) return;
  const std::string currency = input.getString(kKey_Wrapper_StringData1);
  const Value glyphs = input[kKey_Wrapper_ArrayData1];
  if (currency.size() < 3)
    return inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
                      "ErrorType_InvalidInput_InvalidDataFormat: [currencyCode length] < 3");
  if (!glyphs.isArray() || glyphs.empty() || glyphs.size() > 3)
    return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
                      "ErrorType_InvalidInput_InputValueOutOfRange: [currencyCharacters count] should between 1 and 3.");
  const int format = getApiCoreFormat();
  if (format == 3) {
    Value global(Value::Array{});
    for (const Value& c : glyphs.asArray())
      global.push(Value(convertEmvDeviceEnumToGlobalEnum_CurrencyCharacter(static_cast<int>(c.asInt()))));
    if (!input.contains(kKey_Wrapper_EnumValue1))
      return forwardToDiviRod0("enableInputAmount:currencyCharacters:",
                               Value::dict({{"currencyCode", currency}, {"currencyCharacters", global}}));
    return forwardToDiviRod0("enableInputAmount:", Value::dict({{"amountInputType", input[kKey_Wrapper_EnumValue1]},
                                                                {"currencyCode", currency},
                                                                {"currencyCharacters", global}}));
  }
  if (format != 10) return;
  // A code the reader cannot scale would go out as a meaningless exponent.
  if (!isDigits(currency) || GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(std::atoi(currency.c_str())) == -1)
    return inputError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput: Do not support currency code: '" + currency + "'.");
  const auto glyphBytes = getCommandPart_CurrencyCharacter(glyphs);
  // A rejected currency glyph (its error raised) stops the amount entry: nothing half-built goes out.
  if (!glyphBytes) return;
  Bytes data;
  appendTlv(data, "5F2A", Value(getCommandPart_CurrencyCode(currency)));
  appendTlv(data, "5F36", Value(getCommandPart_NumOfDecimalPlace(currency)));
  appendTlv(data, "DF32", Value(*glyphBytes));
  sendBuiltCommand("HostCmd_EnableAmountMode_0x8202", data);
}

void EmvDeviceController::disableInputAmount() {
  if (!passGate("HostCmd_GenericCancel_0x8010", "disableInputAmount", Value())) return;
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("disableInputAmount", Value());
  if (getApiCoreFormat() == 10) sendGenericCancel("HostCmd_EnableAmountMode_0x8202");
}

// ---- PIN ----

void EmvDeviceController::startPinEntry() { startPinEntry(Value::dict({{"pinEntryTimeout", 120}})); }

void EmvDeviceController::startPinEntry(const Value& input) { startPinEntry_Internal(input); }

void EmvDeviceController::startPinEntry_Internal(const Value& input) {
  if (!passGate("HostCmd_StartPinEntry_0x8104", "startPinEntry_Internal:", input)) return;
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("startPinEntry", Value());
  if (getApiCoreFormat() != 10) return;
  // A negative or five-digit PIN time-out is refused with its error: it would go out as a time-out
  // field the reader misreads.
  if (!timeoutsValid(input, {"pinEntryTimeout"})) return;
  // Set only once the time-out is accepted: a refused start leaves no host PIN entry behind, and
  // the flag would make the next cancel cancel 8104 instead of the reader's own PIN request.
  temp_.allCommandDataDict[kKey_AllCommandData_IsAfterSwipeStartPinEnty] = true;
  Bytes data;
  if (input.contains("pinEntryTimeout")) appendTlv(data, "DF61", Value(timeoutField(input.getInt("pinEntryTimeout"))));
  for (const auto& [key, tag] : {std::pair{"orderID", "DF21"}, {"randomNumber", "CA"}, {"encPinKey", "DF8254"},
                                 {"encDataKey", "DF8255"}, {"encMacKey", "DF8256"}})
    if (input.contains(key)) appendTlv(data, tag, Value(input.getString(key)));
  sendBuiltCommand("HostCmd_StartPinEntry_0x8104", data);
}

void EmvDeviceController::sendPinEntryResult(const std::string& pin) {
  sendPinEntryResult_Internal(Value::dict({{kKey_Wrapper_StringData1, pin}}));
}

void EmvDeviceController::sendPinEntryResult_Internal(const Value& input) {
  if (!passGate("HostResult_sendPinEntryResult_0x8214", "sendPinEntryResult_Internal:", input)) return;
  std::string pin = input.getString(kKey_Wrapper_StringData1);
  // Digits only: a "." (which the link engine's numeric test lets through) has no digit value to send.
  if (!isDigits(pin)) {
    wipe(pin);
    return inputError(G::ErrorType_InvalidInput_NotNumeric, "GlobalEmvEnum_ErrorType_InvalidInput_NotNumeric");
  }
  if (pin.size() < 4 || pin.size() > 12) {
    wipe(pin);
    return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
                      "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange");
  }
  if (getApiCoreFormat() == 1) {
    DuvOride0Vuvazazedo::sharedController().sendPinEntryResult(pin);
  } else if (getApiCoreFormat() == 10) {
    Bytes data;
    appendTlv(data, "DF28", Value(GA_DataUtility::convertIntToByteString_OneDigitToOneByte(pin)));
    sendBuiltCommand("HostResult_sendPinEntryResult_0x8214", data);
  }
  wipe(pin);
}

void EmvDeviceController::bypassPinEntry() {
  if (!passGate("HostResult_sendPinEntryResult_0x8214", "bypassPinEntry", Value())) return;
  if (getApiCoreFormat() == 1) return DuvOride0Vuvazazedo::sharedController().bypassPinEntry();
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("bypassPinEntry", Value());
  Bytes data;
  appendTlv(data, "DF28", Value(""));
  sendBuiltCommand("HostResult_sendPinEntryResult_0x8214", data);
}

void EmvDeviceController::cancelPinEntry() {
  if (!passGate("HostCmd_GenericCancel_0x8010", "cancelPinEntry", Value())) return;
  if (getApiCoreFormat() == 1) return DuvOride0Vuvazazedo::sharedController().cancelPinEntry();
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("cancelPinEntry", Value());
  sendGenericCancel(temp_.allCommandDataDict.getBool(kKey_AllCommandData_IsAfterSwipeStartPinEnty)
                        ? "HostCmd_StartPinEntry_0x8104"
                        : "HostResult_sendPinEntryResult_0x8214");
}

// ---- online result ----

void EmvDeviceController::sendOnlineProcessResult(const std::string& tlvHex) {
  sendOnlineProcessResult_Internal(Value::dict({{kKey_Wrapper_StringData1, tlvHex}}));
}

void EmvDeviceController::sendOnlineProcessResult_Internal(const Value& input) {
  if (!passGate("HostCmd_sendOnlineProcessResult_0x8218", "sendOnlineProcessResult_Internal:", input))
    return;
  std::string result = input.getString(kKey_Wrapper_StringData1);
  if (result.empty()) {
    // No host answer (a declined or failed payment): sent empty, the card would decide on its own and
    // could approve a payment the server declined, so it hears the decline response code instead.
    LOG_INFO(kPinCmdLogTag, "No online result given; the card gets a decline");
    result = kDeclinedOnlineResult;
  }
  if (getApiCoreFormat() == 1) return DuvOride0Vuvazazedo::sharedController().sendOnlineProcessResult(result);
  if (getApiCoreFormat() == 3)
    return forwardToDiviRod0("sendOnlineProcessResult:", Value::dict({{kKey_Wrapper_StringData1, result}}));
  // A text that is not hex would reach the card as bytes the host never answered.
  if (result.size() % 2 || !isHexText(result))
    return inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
                      "ErrorType_InvalidInput_InvalidDataFormat: Invalid hex format.");
  Bytes data;
  appendTlv(data, "DF3B", Value(result));
  sendBuiltCommand("HostCmd_sendOnlineProcessResult_0x8218", data);
}

}  // namespace lumo::rivar
