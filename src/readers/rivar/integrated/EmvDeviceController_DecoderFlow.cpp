// Replies of an EMV transaction (start, amount, terminal time, application selection, PIN,
// identity check, final confirmation, online data, result), of the APDU channels, of encryption,
// keys and terminal settings, of receipt printing and of CA keys and EMV reports.
#include <cmath>
#include <utility>

#include "platform/core/Log.h"
#include "readers/rivar/common/CAPK.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace G = GlobalEmvEnum;

namespace {

constexpr const char* kFlowLogTag = "EmvDevice";

int decimalOf(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The amount text with the decimal point before its last `exponent` digits; nullopt when the
// exponent is larger than the number of digits or the text is not all digits.
std::optional<std::string> amountText(const std::string& digits, int exponent) {
  if (digits.empty()) return std::string();
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (exponent < 0 || static_cast<size_t>(exponent) > digits.size()) return std::nullopt;
  std::string text = digits;
  if (exponent > 0) text.insert(text.size() - static_cast<size_t>(exponent), ".");
  if (exponent <= 3) {
    // Sized to the value: a long amount is not cut.
    return fmt::format("{:.{}f}", std::strtod(text.c_str(), nullptr), exponent);
  }
  return text;
}

}  // namespace

bool EmvDeviceController::decodeFlowReply(const std::string& name, const Value& tlv, const Bytes& data) {
  auto flag = [&](const char* tag, bool whenAbsent) {
    const Value* v = tlv.find(tag);
    return v ? getBoolTagValue_DF35_DE(v->asString()) : whenAbsent;
  };
  auto lastCommandRule = [&] {
    if (!isLastTransactionCommand(tlv)) return;
    LOG_DEBUG(kFlowLogTag, "isLastTransactionCommand == YES");
    ResetTimerAndResetTempData_WithoutCancelPerformSelector();
    temp_.clearPresetAmountData();
  };
  bool bad = false;

  if (name == "DeviceAck_sendTerminalTime_0x0115" || name == "DeviceAck_SelectApplication_0x020D" ||
      name == "DeviceAck_sendPinEntryResult_0x0215" || name == "DeviceAck_VerifyID_0x022D" ||
      name == "DeviceAck_finalConfirm_0x022B" || name == "DeviceAck_sendOnlineProcessResult_0x0219" ||
      name == "DeviceAck_EncryptData_0x010F" || name == "DeviceAck_StartPrintMode_0x0109")
    return true;

  if (name == "DeviceAck_StartEmv_0x0201") {
    if (tlv.contains("DE") && tlv.getString("DE") != "00")
      delayedError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput: Invalid input in startEmv.");
    return true;
  }
  if (name == "DeviceCmd_RequestSetAmount_0x0240") {
    temp_.amountDataDict[kKey_AmountDataDict_isRequestSetAmountByDevice] = true;
    delayedEvent("onRequestSetAmount", Value(Value::Dict{}));
    return true;
  }
  if (name == "DeviceAck_SetAmount_0x0207") {
    temp_.amountDataDict.erase(kKey_AmountDataDict_isRequestSetAmountByDevice);
    return true;
  }
  if (name == "DeviceAck_EnableAmountMode_0x0203") {
    if (tlv.contains("DE"))
      delayedEvent("onReturnEnableInputAmountResult", Value::dict({{kKey_Wrapper_BoolStatus1, flag("DE", false)}}));
    return true;
  }
  if (name == "DeviceCmd_ReturnAmountResult_0x0204") {
    const std::string digits = tlv.getString("9F02");
    std::string currency = tlv.getString("5F2A");
    if (currency.size() == 4) currency = currency.substr(1);
    const int exponent = tlv.contains("5F36") ? decimalOf(tlv.getString("5F36")) : 0;
    if (!currency.empty() && GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(decimalOf(currency)) < 0)
      LOG_DEBUG(kFlowLogTag, "Unknown currency code");
    const auto amount = amountText(digits, exponent);
    if (!amount) {
      // No place for the decimal point, or digits that are not decimal (their numeric value would stop at the
      // first letter): the amount cannot be shown as the reader meant it, so it is reported as a bad reply.
      delayedError(G::ErrorType_CommError, "EmvDeviceErrorType_CommError - " + name + ": amount exponent");
      return true;
    }
    LOG_DEBUG(kFlowLogTag, "amountString: {}", *amount);
    delayedEvent("onReturnAmount", Value::dict({{kKey_Wrapper_StringData1, *amount}, {kKey_Wrapper_StringData2, currency}}));
    return true;
  }
  if (name == "DeviceCmd_ReturnAmountConfirmResult_0x0208") {
    Value record(Value::Dict{});
    if (tlv.contains("DE")) record[kKey_Wrapper_BoolStatus1] = flag("DE", false);
    delayedEvent("onReturnAmountConfirmResult", record);
    return true;
  }
  if (name == "DeviceCmd_RequestTerminalTime_0x0110") {
    delayedEvent("onRequestTerminalTime", Value(Value::Dict{}));
    return true;
  }
  if (name == "DeviceCmd_RequestSelectApplication_0x020A") {
    // Names end at a 00 byte; the end of the list ends the last one. A list whose last name has
    // no closing 00 keeps that name whole: dropping its last byte as a terminator would offer the
    // cardholder a misspelt application ("MCAR" for "MCARD") to choose from.
    const Bytes list = GA_DataUtility::hexStringToBytes(tlv.getString("DF27"));
    Value names(Value::Array{});
    std::string current;
    for (uint8_t b : list) {
      if (b == 0x00) {
        if (!current.empty()) names.push(current);
        current.clear();
      } else {
        current += static_cast<char>(b);
      }
    }
    if (!current.empty()) names.push(current);
    temp_.numOfApplicationList = static_cast<int>(names.size());
    delayedEvent("onRequestSelectApplication", Value::dict({{kKey_Wrapper_ArrayData1, names}}));
    return true;
  }
  if (name == "DeviceCmd_RequestPinEntry_0x0212") {
    delayedEvent("onRequestPinEntry", Value::dict({{kKey_Wrapper_EnumValue1, tlv.getString("DF8205") == "00" ? 206 : 207}}));
    return true;
  }
  if (name == "DeviceAck_StartPinEntry_0x0105") {
    Value record(Value::Dict{});
    if (tlv.contains("DE")) record[kKey_Wrapper_BoolStatus1] = flag("DE", false);
    delayedEvent("onReturnStartPinEntryResult", record);
    return true;
  }
  if (name == "DeviceResult_ReturnPinEntryResult_0x0106" || name == "DeviceResult_ReturnPinEntryResult_0x0210" ||
      name == "DeviceResult_EncryptPin_0x0237") {
    const bool pinResult = name != "DeviceResult_EncryptPin_0x0237";
    // The PIN status is read only where it is used: an encrypt-PIN result never looks at DF51.
    const auto status = pinResult ? tlvHexInt(tlv, "DF51", &bad) : std::nullopt;
    // A DF51 that is not hex would read as 0, a PIN entered that was not: a damaged reply.
    if (bad) return malformedReply(name, "DF51"), true;
    Value result(Value::Dict{});
    Value record(Value::Dict{});
    for (auto [key, tag] : {std::pair{"epb", "CE"}, {"ksn", "DF05"}, {"encWorkingKey", "DF5C"}, {"randomNumber", "CA"}})
      if (const Value* v = tlv.find(tag)) result[key] = v->asString();
    if (const Value* v = tlv.find("CE")) record[kKey_Wrapper_StringData1] = v->asString();
    if (const Value* v = tlv.find("DF05")) record[kKey_Wrapper_StringData2] = v->asString();
    record[kKey_Wrapper_DictData] = result;
    if (!pinResult) {
      delayedEvent("onReturnEncryptPinResult", record);
      return true;
    }
    static const int pinResults[] = {173, 174, 175, 176, 177, 179, 180};
    int value = 174;
    if (status) {
      const int code = *status;
      if (code == 7) {
        delayedError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput: Invalid input in startPinEntry.");
        return true;
      }
      // Both ends checked (fault mended: DF51 is up to 8 hex digits, FFFFFFFF read as -1 indexed
      // the table at -1): a status the table has no row for is an unknown status.
      if (code >= 0 && code <= 6)
        value = pinResults[code];
      else
        delayedError(G::ErrorType_UnknownCommandStatus, "ErrorType_UnknownCommandStatus DF51(" + tlv.getString("DF51") + ")");
    }
    record[kKey_Wrapper_EnumValue1] = value;
    delayedEvent("onReturnPinEntryResult", record);
    return true;
  }
  if (name == "DeviceCmd_RequestVerifyID_0x0232") {
    delayedEvent("onRequestVerifyID", Value::dict({{kKey_Wrapper_StringData1, tlv.getString("DF47")}}));
    return true;
  }
  if (name == "DeviceCmd_RequestFinalConfirm_0x0228") {
    delayedEvent("onRequestFinalConfirm", Value(Value::Dict{}));
    return true;
  }
  if (name == "DeviceCmd_LargeEmvData_0x0248") {
    lastCommandRule();
    for (auto [tag, event] : {std::pair{"DF3B", "onRequestOnlineProcess"}, {"DF3C", "onReturnBatchData"},
                              {"DF3D", "onReturnReversalData"}}) {
      if (const Value* v = tlv.find(tag)) {
        delayedEvent(event, Value::dict({{kKey_Wrapper_StringData1, v->asString()}}));
        break;
      }
    }
    return true;
  }
  if (name == "DeviceCmd_ReturnTransactionResult_0x0226") {
    const auto code = tlvHexInt(tlv, "DF2A", &bad);
    // A DF2A that is not hex would read as 0, an approval the reader never gave: a damaged reply.
    if (bad) return malformedReply(name, "DF2A"), true;
    lastCommandRule();
    static const std::map<int, int> results{{0, 72},  {1, 73},  {2, 74},  {3, 75},  {4, 76},  {5, 77},  {6, 82}, {7, 83},
                                            {8, 84},  {9, 81},  {10, 85}, {11, 86}, {12, 87}, {13, 80}, {20, 88}};
    int value = 73;
    if (code) {
      if (auto it = results.find(*code); it != results.end())
        value = it->second;
      else
        delayedError(G::ErrorType_UnknownCommandStatus, "ErrorType_UnknownCommandStatus DF2A(" + tlv.getString("DF2A") + ")");
    }
    delayedEvent("onReturnTransactionResult", Value::dict({{kKey_Wrapper_EnumValue1, value}}));
    return true;
  }

  // APDU channels.
  struct Channel {
    const char* reply;
    const char* event;
    const char* intTag;
    const char* text1;
    const char* text2;
  };
  static const Channel channels[] = {
      // KSN (DF06) in StringData1 and ATR (DF13) in StringData2, the layout of the old-firmware
      // forwarder and the one the dispatcher and the facades read: the ATR first reached them as the KSN.
      {"DeviceResult_APDU_PowerOnIcc_0x0251", "onReturnPowerOnIccResult", "DF42", "DF06", "DF13"},
      {"DeviceResult_APDU_PowerOffIcc_0x0253", "onReturnPowerOffIccResult", nullptr, nullptr, nullptr},
      {"DeviceResult_APDU_ExchangeCommand_0x0255", "onReturnApduResult", "DF43", "DF15", nullptr},
      {"DeviceResult_NFC_PowerOnNfc_0x0261", "onReturnPowerOnNfcResult", "DF42", "DF16", "DF06"},
      {"DeviceResult_NFC_PowerOffNfc_0x0263", "onReturnPowerOffNfcResult", nullptr, nullptr, nullptr},
      {"DeviceResult_NFC_ExchangeCommand_0x0265", "onReturnNfcDataResult", "DF43", "DF18", nullptr},
  };
  for (const Channel& ch : channels) {
    if (name != ch.reply) continue;
    Value record(Value::Dict{});
    if (tlv.contains("DE")) record[kKey_Wrapper_BoolStatus1] = flag("DE", false);
    if (ch.intTag && tlv.contains(ch.intTag)) record[kKey_Wrapper_IntValue1] = decimalOf(tlv.getString(ch.intTag));
    if (ch.text1 && tlv.contains(ch.text1)) record[kKey_Wrapper_StringData1] = tlv.getString(ch.text1);
    if (ch.text2 && tlv.contains(ch.text2)) record[kKey_Wrapper_StringData2] = tlv.getString(ch.text2);
    if (name == "DeviceResult_APDU_PowerOnIcc_0x0251" && tlv.contains("CD"))
      record[kKey_Wrapper_EncryptionMethod] = tlv.getString("CD");
    delayedEvent(ch.event, record);
    return true;
  }

  if (name == "DeviceResult_EncryptData_0x0112") {
    Value result = Value::dict({{"isSuccess", flag("DE", false)}});
    for (auto [key, tag] : {std::pair{"encData", "DF1F"}, {"ksn", "DF06"}, {"mac", "DF0B"}, {"randomNumber", "CA"}})
      if (const Value* v = tlv.find(tag)) result[key] = v->asString();
    Value record = Value::dict({{kKey_Wrapper_BoolStatus1, flag("DE", false)}, {kKey_Wrapper_DictData, result}});
    if (const Value* v = tlv.find("DF1F")) record[kKey_Wrapper_StringData1] = v->asString();
    if (const Value* v = tlv.find("DF06")) record[kKey_Wrapper_StringData2] = v->asString();
    delayedEvent("onReturnEncryptDataResult", record);
    return true;
  }
  if (name == "DeviceResult_InjectSessionKey_0x0307") {
    Value record(Value::Dict{});
    if (tlv.contains("DE")) record[kKey_Wrapper_BoolStatus1] = flag("DE", false);
    delayedEvent("onReturnInjectSessionKeyResult", record);
    return true;
  }
  if (name == "DeviceResult_ReadTerminalSetting_0x0271" || name == "DeviceResult_UpdateTerminalSetting_0x0273") {
    const bool read = name == "DeviceResult_ReadTerminalSetting_0x0271";
    const char* tag = read ? "DF54" : "DF55";
    const auto status = tlvHexInt(tlv, tag, &bad);
    // A status that is not hex would read as 0, a success the reader never reported: a damaged reply.
    if (bad) return malformedReply(name, tag), true;
    static const int readValues[] = {186, 188, 189, 190};
    static const int updateValues[] = {186, 188, 189, 187, 190};
    int value = 188;
    if (status) {
      if (read && *status <= 3)
        value = readValues[*status];
      else if (!read && *status <= 4)
        value = updateValues[*status];
      else
        delayedError(G::ErrorType_UnknownCommandStatus,
                     std::string("ErrorType_UnknownCommandStatus ") + tag + "(" + tlv.getString(tag) + ")");
    }
    Value record = Value::dict({{kKey_Wrapper_EnumValue1, value}});
    if (read) record[kKey_Wrapper_StringData1] = tlv.getString("E0");
    delayedEvent(read ? "onReturnReadTerminalSettingResult" : "onReturnUpdateTerminalSettingResult", record);
    return true;
  }
  if (name == "DeviceResult_zuvozExchangeApdu_0x0235") {
    // A batch exchange sends its next entry after each reply and reports all results at the end.
    if (temp_.currKeyOfSentBatch) {
      ++temp_.currNumOfReceicedBatch;
      temp_.batchResponseResultDict[*temp_.currKeyOfSentBatch] = tlv.getString("DF2C");
      temp_.currKeyOfSentBatch.reset();
      if (temp_.currNumOfReceicedBatch < temp_.totalNumberOfBatch) {
        sendOneZuvozBatchApduCommand("HostCmd_zuvozExchangeApdu_0x8234");
        return true;
      }
      const Value results = temp_.batchResponseResultDict;
      temp_.clearZuvozBatchExApduTempData();
      delayedEvent("onReturnZuvozBatchExchangeApduResult", Value::dict({{kKey_Wrapper_DictData, results}}));
      return true;
    }
    Value record(Value::Dict{});
    if (tlv.contains("DF2C")) record[kKey_Wrapper_StringData1] = tlv.getString("DF2C");
    delayedEvent("onReturnZuvozExchangeApduResult", record);
    return true;
  }
  if (name == "DeviceCmd_DeviceRequestPrintData_0x010A") {
    const bool reprint = tlv.getString("DF1A") == "01";
    const int receipt = tlv.contains("DF1B") ? GA_DataUtility::hexStringToInt(tlv.getString("DF1B")) : 0;
    const int block = tlv.contains("DF8222") ? GA_DataUtility::hexStringToInt(tlv.getString("DF8222")) : 0;
    Value& printer = temp_.printerCommandDataDict;
    printer["Printer_printDataNo"] = receipt;
    printer["Printer_printDataBlockIndex"] = block;
    if (reprint) printer.erase("Printer_xByteDataStringArray");
    if (block == 0) {
      delayedEvent("onRequestPrinterData", Value::dict({{kKey_Wrapper_IntValue1, receipt}, {kKey_Wrapper_BoolStatus1, reprint}}));
      return true;
    }
    const Value blocks = std::as_const(printer)["Printer_xByteDataStringArray"];
    if (static_cast<size_t>(block) >= blocks.size()) {
      PS_onError(G::ErrorType_CommError, "GlobalEmvEnum_ErrorType_CommError: 010A index error");
      return true;
    }
    LOG_DEBUG(kFlowLogTag, "Test 3 maxPrintDataBlockIndex: {}", blocks.size() - 1);
    if (auto it = operations_.find("sendPrinterData_Internal:"); it != operations_.end())
      it->second(*this, Value::dict({{kKey_Wrapper_NSDataData, GA_DataUtility::hexStringToBytes(blocks[block].asString())},
                                     {kKey_Wrapper_IntValue1, block},
                                     {kKey_Wrapper_IntValue2, static_cast<int>(blocks.size()) - 1}}));
    return true;
  }
  if (name == "DeviceCmd_PrintResult_0x010C") {
    static const std::map<std::string, int> results{{"00", 181}, {"01", 182}, {"02", 183}, {"03", 184}, {"04", 185}};
    auto it = results.find(tlv.getString("DF52"));
    delayedEvent("onReturnPrinterResult", Value::dict({{kKey_Wrapper_EnumValue1, it == results.end() ? 181 : it->second}}));
    return true;
  }
  const std::string hex = GA_hex(data);
  if (name == "DeviceResult_CAPK_getCAPKList_0x0281") {
    Value list(Value::Array{});
    for (const CAPK& k : CAPKUtility_getCAPKListArray(hex)) list.push(CAPK_toValue(k));
    delayedEvent("onReturnCAPKList", Value::dict({{kKey_Wrapper_ArrayData1, list}}));
    return true;
  }
  if (name == "DeviceResult_CAPK_getCAPKDetail_0x0283") {
    Value record(Value::Dict{});
    if (auto k = CAPKUtility_getCAPKListDetailObject(hex)) record[kKey_Wrapper_NSObject] = CAPK_toValue(*k);
    delayedEvent("onReturnCAPKDetail", record);
    return true;
  }
  if (name == "DeviceResult_CAPK_findCAPKLocation_0x0285") {
    delayedEvent("onReturnCAPKLocation", Value::dict({{kKey_Wrapper_StringData1, CAPKUtility_findCAPKLocationString(hex)}}));
    return true;
  }
  if (name == "DeviceResult_CAPK_updateCAPK_0x0287") {
    delayedEvent("onReturnUpdateCAPKResult", Value::dict({{kKey_Wrapper_BoolStatus1, flag("DE", true)}}));
    return true;
  }
  if (name == "DeviceResult_CAPK_getEmvReportList_0x0289") {
    delayedEvent("onReturnEmvReportList", Value::dict({{kKey_Wrapper_DictData, EmvReportUtility_getEmvReportDict(hex)}}));
    return true;
  }
  if (name == "DeviceResult_CAPK_getEmvReport_0x028B") {
    delayedEvent("onReturnEmvReport", Value::dict({{kKey_Wrapper_StringData1, hex}}));
    return true;
  }
  return false;
}

}  // namespace lumo::rivar
