// Commands outside the payment flow proper: chip-card power and APDUs, the vendor APDU exchange
// (single and batch), contactless power, exchange and Felica read, PIN and data encryption by the
// reader, EMV card data, balance and logs, terminal settings, the identity check result, CA public
// keys and EMV reports, session keys and phone number entry.
#include <cstdlib>

#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceCommandParts.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using namespace emv_cmd;
namespace G = GlobalEmvEnum;

namespace {

constexpr const char* kInvalidHexFormat = "ErrorType_InvalidInput_InvalidDataFormat: Invalid hex format.";
constexpr const char* kEmptyData = "GlobalEmvEnum_ErrorType_InvalidInput: Data cannot be empty.";
constexpr const char* kEmptySettingTlv = "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: TLV is empty.";
constexpr const char* kNoFirmwareSupport =
    "GlobalEmvEnum_ErrorType_CommandNotAvailable: Firmware do not support this function.";
// The most a terminal-setting template may carry, in hex digits (120 bytes).
constexpr size_t kMaxSettingHexDigits = 240;
// Tags kept by zuvozGetIccData.
const std::vector<std::string>& iccDataTags() {
  static const std::vector<std::string> tags{"9F26", "9F27", "9F10", "9F37", "9F36", "95",   "9A",  "9C",  "9F02",
                                             "5F2A", "82",   "9F1A", "9F03", "9F33", "9F34", "9F35", "9F1E", "84",
                                             "9F09", "9F41", "91",   "71",   "72",   "DF31", "9F74", "9F63"};
  return tags;
}

DuvOride0Vuvazazedo& zedAveriOld() { return DuvOride0Vuvazazedo::sharedController(); }

// DF44 (and DF43 with the length) for a data format: 6 is padded by the reader.
void appendDataFormat(Bytes& data, const Value& input) {
  const int64_t dataFormat = input.getInt(kKey_Wrapper_EnumValue1, 4);
  if (dataFormat == 6) {
    appendTlv(data, "DF44", Value("01"));
    return;
  }
  appendTlv(data, "DF44", Value("00"));
  appendTlv(data, "DF43", Value(GA_DataUtility::convertIntTo2ByteData(static_cast<int>(input.getInt(kKey_Wrapper_IntValue1)))));
}

// Whole bytes of hex: a text that is not hex would go out as bytes the reader did not get asked for.
bool isEvenHex(const std::string& text) { return text.size() % 2 == 0 && isHexText(text); }

}  // namespace

// ---- chip card ----

void EmvDeviceController::powerOnIcc() {
  if (!passGate("HostCmd_APDU_PowerOnIcc_0x8250", "powerOnIcc", Value())) return;
  if (getApiCoreFormat() == 1) return zedAveriOld().powerOnIcc();
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_APDU_PowerOnIcc_0x8250", {});
}

void EmvDeviceController::powerOffIcc() {
  if (!passGate("HostCmd_APDU_PowerOfIcc_0x8252", "powerOffIcc", Value())) return;
  if (getApiCoreFormat() == 1) return zedAveriOld().powerOffIcc();
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_APDU_PowerOfIcc_0x8252", {});
}

void EmvDeviceController::sendApdu(const Value& input) {
  if (!passGate("HostCmd_APDU_ExchangeCommand_0x8254", "sendApdu:", input)) return;
  const std::string apdu = input.getString(kKey_Wrapper_StringData1);
  const int64_t dataFormat = input.getInt(kKey_Wrapper_EnumValue1, 4);
  if (getApiCoreFormat() == 1) {
    if (dataFormat == 6) return zedAveriOld().sendApduWithPkcs7Padding(apdu);
    return zedAveriOld().sendApdu(apdu, static_cast<int>(input.getInt(kKey_Wrapper_IntValue1)));
  }
  if (getApiCoreFormat() != 10) return;
  // Odd length, or not hex at all: bytes the caller never gave would go out (error 49).
  if (!isEvenHex(apdu)) return inputError(G::ErrorType_InvalidInput_InvalidDataFormat, kInvalidHexFormat);
  Bytes data;
  appendDataFormat(data, input);
  appendTlv(data, "DF14", Value(apdu));
  sendBuiltCommand("HostCmd_APDU_ExchangeCommand_0x8254", data);
}

// ---- vendor APDU exchange ----

void EmvDeviceController::zuvozExchangeApdu(const std::string& apduHex) {
  zuvozExchangeApdu_Internal(Value::dict({{kKey_Wrapper_StringData1, apduHex}}));
}

void EmvDeviceController::zuvozExchangeApdu_Internal(const Value& input) {
  if (!passGate("HostCmd_zuvozExchangeApdu_0x8234", "zuvozExchangeApdu_Internal:", input)) return;
  const std::string apdu = input.getString(kKey_Wrapper_StringData1);
  if (apdu.empty()) return inputError(G::ErrorType_InvalidInput, kEmptyData);
  temp_.currKeyOfSentBatch.reset();
  if (getApiCoreFormat() == 1) return zedAveriOld().zuvozExchangeApdu(apdu);
  if (getApiCoreFormat() != 10) return;
  Bytes data;
  appendTlv(data, "DF2B", Value(apdu));
  sendBuiltCommand("HostCmd_zuvozExchangeApdu_0x8234", data);
}

void EmvDeviceController::zuvozBatchExchangeApdu(const Value& batch) {
  if (!passGate("HostCmd_zuvozExchangeApdu_0x8234", "zuvozBatchExchangeApdu:", batch)) return;
  if (!batch.isDict() || batch.empty()) return inputError(G::ErrorType_InvalidInput, kEmptyData);
  for (const auto& [key, entry] : batch.asDict()) {
    if (!entry.isArray() || entry.size() != 3)
      return inputError(G::ErrorType_InvalidInput, "ERROR_INVALID_INPUT_DATA: Array of dataDict count is not 3.");
    if (entry[0].asString().size() >= 3)
      return inputError(G::ErrorType_InvalidInput, "ERROR_INVALID_INPUT_DATA: Length of encryptKeyIdex is larger than 2.");
    if (entry[1].asString().size() >= 15)
      return inputError(G::ErrorType_InvalidInput, "ERROR_INVALID_INPUT_DATA: Length of dateTimeField is invalid.");
  }
  if (getApiCoreFormat() == 1) return zedAveriOld().zuvozBatchExchangeApdu(batch);
  if (getApiCoreFormat() != 10) return;
  temp_.clearZuvozBatchExApduTempData();
  temp_.totalNumberOfBatch = static_cast<int>(batch.size());
  temp_.batchDataDict = batch;
  sendOneZuvozBatchApduCommand("HostCmd_zuvozExchangeApdu_0x8234");
}

void EmvDeviceController::sendOneZuvozBatchApduCommand(const std::string& cmdName) {
  if (temp_.batchDataDict.empty()) return;
  const auto first = temp_.batchDataDict.asDict().begin();
  const std::string key = first->first;
  const Value entry = first->second;
  temp_.batchDataDict.erase(key);
  temp_.currKeyOfSentBatch = key;
  std::string keyIndex = entry[0].asString();
  if (keyIndex.size() == 1) keyIndex = "0" + keyIndex;
  Bytes data;
  appendTlv(data, "DF2E", Value(keyIndex));
  appendTlv(data, "DF4F", Value(entry[1].asString()));
  appendTlv(data, "DF2B", Value(entry[2].asString()));
  sendBuiltCommand(cmdName, data);
}

std::string EmvDeviceController::zuvozGetIccData(const std::string& tlvHex) {
  if (tlvHex.empty()) return {};
  return GA_DataUtility::filterTlv(tlvHex, iccDataTags());
}

EmvDeviceController::Value EmvDeviceController::decodeTlv(const std::string& tlvHex) {
  return GA_DataUtility::decodeTlv(tlvHex);
}

// ---- contactless ----

void EmvDeviceController::powerOnNfc(const std::string& pollingHex) {
  powerOnNfc_Internal(Value::dict({{kKey_Wrapper_StringData1, pollingHex}}));
}

void EmvDeviceController::powerOnNfc_Internal(const Value& input) {
  if (!passGate("HostCmd_NFC_PowerOnNfc_0x8260", "powerOnNfc_Internal:", input)) return;
  const std::string polling = input.getString(kKey_Wrapper_StringData1);
  // Odd length, or not hex at all: bytes the caller never gave would go out (error 49).
  if (!isEvenHex(polling)) return inputError(G::ErrorType_InvalidInput_InvalidDataFormat, kInvalidHexFormat);
  if (getApiCoreFormat() == 1) return zedAveriOld().powerOnNfc(polling);
  if (getApiCoreFormat() != 10) return;
  Bytes data;
  appendTlv(data, "DF33", Value(polling));
  appendTlv(data, "DF39", Value(kMaxTransmitBlockSize));
  sendBuiltCommand("HostCmd_NFC_PowerOnNfc_0x8260", data);
}

void EmvDeviceController::powerOffNfc() {
  if (!passGate("HostCmd_NFC_PowerOfNfc_0x8262", "powerOffNfc", Value())) return;
  if (getApiCoreFormat() == 1) return zedAveriOld().powerOffNfc();
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_NFC_PowerOfNfc_0x8262", {});
}

void EmvDeviceController::nfcDataExchange(const std::string& hex, int dataLength) {
  nfcDataExchange_Internal(Value::dict(
      {{kKey_Wrapper_StringData1, hex}, {kKey_Wrapper_EnumValue1, 5}, {kKey_Wrapper_IntValue1, dataLength}}));
}

void EmvDeviceController::nfcDataExchange_Internal(const Value& input) {
  if (!passGate("HostCmd_NFC_ExchangeCommand_0x8264", "nfcDataExchange_Internal:", input)) return;
  const std::string hex = input.getString(kKey_Wrapper_StringData1);
  // Odd length, or not hex at all: bytes the caller never gave would go out (error 49).
  if (!isEvenHex(hex)) return inputError(G::ErrorType_InvalidInput_InvalidDataFormat, kInvalidHexFormat);
  const bool padded = input.getInt(kKey_Wrapper_EnumValue1, 4) == 6;
  if (getApiCoreFormat() == 1) {
    if (!padded) zedAveriOld().nfcDataExchange(hex, static_cast<int>(input.getInt(kKey_Wrapper_IntValue1)));
    return;
  }
  if (getApiCoreFormat() != 10) return;
  Bytes data;
  appendDataFormat(data, input);
  appendTlv(data, "DF17", Value(hex));
  sendBuiltCommand("HostCmd_NFC_ExchangeCommand_0x8264", data);
}

void EmvDeviceController::readFelicaCardData(const std::string& hex) {
  readFelicaCardData_Internal(Value::dict({{kKey_Wrapper_StringData1, hex}, {kKey_Wrapper_EnumValue1, 5}}));
}

void EmvDeviceController::readFelicaCardData_Internal(const Value& input) {
  if (!passGate("HostCmd_NFC_ExchangeCommand_0x8264", "readFelicaCardData_Internal:", input)) return;
  const std::string hex = input.getString(kKey_Wrapper_StringData1);
  // Odd length, or not hex at all: bytes the caller never gave would go out (error 49).
  if (!isEvenHex(hex)) return inputError(G::ErrorType_InvalidInput_InvalidDataFormat, kInvalidHexFormat);
  // The integrated protocol has no Felica command.
  if (getApiCoreFormat() == 1 && input.getInt(kKey_Wrapper_EnumValue1, 4) != 6) zedAveriOld().readFelicaCardData(hex);
}

// ---- encryption by the reader ----

void EmvDeviceController::encryptPin(const Value& input) { encryptPin_Internal(input); }

void EmvDeviceController::encryptPin_pan(const std::string& pin, const std::string& pan) {
  encryptPin_Internal(Value::dict({{"pin", pin}, {"pan", pan}}));
}

void EmvDeviceController::encryptPin_Internal(const Value& input) {
  if (!passGate("HostCmd_EncryptPin_0x8236", "encryptPin_Internal:", input)) return;
  std::string pin = blanksRemoved(input.getString("pin"));
  std::string pan = blanksRemoved(input.getString("pan"));
  // Digits only: a "." (which the link engine's numeric test lets through) has no digit value to send.
  const auto refuse = [&](const char* what) {
    wipe(pin);
    wipe(pan);
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               std::string("GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: ") + what);
  };
  // A PIN or PAN that is missing (or not a text) is not numeric: refused as such, never sent empty.
  const auto isText = [&input](const char* key) { return input.find(key) && input.find(key)->isString(); };
  if (!isText("pin") || !isDigits(pin)) return refuse("Invalid PIN format.");
  if (pin.size() < 4 || pin.size() > 12) return refuse("Invalid PIN length.");
  if (!isText("pan") || !isDigits(pan)) return refuse("Invalid PAN format.");
  if (getApiCoreFormat() == 1) {
    zedAveriOld().encryptPin(pin, pan);
  } else if (getApiCoreFormat() == 10) {
    Bytes data;
    appendTlv(data, "DF28", Value(GA_DataUtility::convertIntToByteString_OneDigitToOneByte(pin)));
    appendTlv(data, "DF03", Value(GA_DataUtility::asciiStringToHexString(pan)));
    if (!input.getString("randomNumber").empty()) appendTlv(data, "CA", Value(input.getString("randomNumber")));
    for (const auto& [key, tag] :
         {std::pair{"encPinKey", "DF8254"}, {"encDataKey", "DF8255"}, {"encMacKey", "DF8256"}})
      if (input.contains(key)) appendTlv(data, tag, Value(input.getString(key)));
    sendBuiltCommand("HostCmd_EncryptPin_0x8236", data);
  }
  wipe(pin);
  wipe(pan);
}

void EmvDeviceController::encryptDataWithSettings(const Value& settings) {
  encryptDataWithSettings_Internal(Value::dict({{kKey_Wrapper_DictData, settings}}));
}

void EmvDeviceController::encryptDataWithSettings_Internal(const Value& input) {
  if (!passGate("HostCmd_EncryptData_0x810E", "encryptDataWithSettings_Internal:", input)) return;
  const Value settings = input[kKey_Wrapper_DictData];
  const std::string data = blanksRemoved(settings.getString("data"));
  const int format = G::ErrorType_InvalidInput_InvalidDataFormat;
  if (data.empty()) return inputError(format, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Data length is zero.");
  // Whole hex blocks only: a text that is not hex would be encrypted as bytes the caller never gave.
  if (data.size() % 16 || !isHexText(data))
    return inputError(format, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Data must be multiple of 8.");
  if (getApiCoreFormat() == 1) return zedAveriOld().encryptData(data);
  if (getApiCoreFormat() == 3)
    return forwardToDiviRod0("encryptData:", Value::dict({{kKey_Wrapper_StringData1, data}}));
  const bool hasMethod = settings.contains("encryptionMethod") && settings.contains("encryptionKeySource") &&
                         settings.contains("encryptionPaddingMethod");
  if (hasMethod) {
    // Each setting travels as its value + 1 in one byte: 0 to 254 only.
    for (const char* key : {"encryptionMethod", "encryptionKeySource", "encryptionPaddingMethod"}) {
      const int64_t v = settings.getInt(key);
      if (v < 0 || v > 254)
        return inputError(format, std::string("GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid ") + key + ".");
    }
    // The MAC length travels as itself in one byte: beyond it the low byte would name another length.
    const int64_t mac = settings.getInt("macLength");
    if (mac < 0 || mac > 255)
      return inputError(format, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid macLength.");
  }
  // The key usage travels in one byte: beyond it the low byte would name another usage (error 49).
  if (settings.contains("keyUsage") && (settings.getInt("keyUsage") < 0 || settings.getInt("keyUsage") > 255))
    return inputError(format, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid keyUsage.");
  Bytes out;
  appendTlv(out, "DF39", Value(kMaxTransmitBlockSize));
  appendTlv(out, "DF1E", Value(data));
  if (hasMethod)
    appendTlv(out, "DF5B",
              Value(hexByte(settings.getInt("encryptionMethod") + 1) + hexByte(settings.getInt("encryptionKeySource") + 1) +
                    hexByte(settings.getInt("encryptionPaddingMethod") + 1) + hexByte(settings.getInt("macLength"))));
  if (settings.contains("encWorkingKey"))
    appendTlv(out, "DF5C", Value(settings.getString("encWorkingKey") + settings.getString("kcvOfWorkingKey")));
  if (settings.contains("initialVector")) appendTlv(out, "DF1D", Value(settings.getString("initialVector")));
  if (settings.contains("keyUsage")) appendTlv(out, "DF5A", Value(hexByte(settings.getInt("keyUsage"))));
  if (settings.contains("randomNumber")) appendTlv(out, "CA", Value(settings.getString("randomNumber")));
  sendBuiltCommand("HostCmd_EncryptData_0x810E", out);
}

// ---- EMV card data, balance and logs ----

namespace {

// The request with the kind of answer asked for (the card number only, or the full card data).
// The kind travels with the request and becomes the controller's only once the request goes out:
// set at once, a request refused while another runs would have that one's reply reported as the
// other kind (full card data cut to a card number, or the reverse).
platform::Value cardDataRequest(const platform::Value& input, bool numberOnly) {
  platform::Value request = input.isDict() ? input : platform::Value(platform::Value::Dict{});
  request[kKey_AllCommandData_IsGetEmvCardNumber] = numberOnly;
  return request;
}

}  // namespace

void EmvDeviceController::getEmvCardData(const Value& input) {
  getEmvCardData_Internal(cardDataRequest(input, false));
}

void EmvDeviceController::getEmvCardNumber(const Value& input) {
  getEmvCardData_Internal(cardDataRequest(input, true));
}

void EmvDeviceController::getEmvCardData_Internal(const Value& input) {
  if (!passGate("HostCmd_GetEmvCardData_0x822E", "getEmvCardData_Internal:", input)) return;
  Value& command = temp_.allCommandDataDict;
  const Value* kind = input.find(kKey_AllCommandData_IsGetEmvCardNumber);
  const auto takeKind = [&] {
    if (kind) command[kKey_AllCommandData_IsGetEmvCardNumber] = kind->asBool();
  };
  if (getApiCoreFormat() == 1) {
    takeKind();
    if (command.getBool(kKey_AllCommandData_IsGetEmvCardNumber)) return zedAveriOld().getEmvCardNumber();
    return zedAveriOld().getEmvCardData();
  }
  if (getApiCoreFormat() == 3) {
    // The keypad reader's controller refuses the request while one of its own runs: the kind of
    // that one's answer is kept.
    const Value previous = command[kKey_AllCommandData_IsGetEmvCardNumber];
    takeKind();
    bool sent = true;
    forwardToDiviRod0("getEmvCardData", Value(), &sent);
    if (!sent) command[kKey_AllCommandData_IsGetEmvCardNumber] = previous;
    return;
  }
  // Time-outs the reader's four-digit fields cannot hold are refused (error 48), not sent misread.
  if (!timeoutsValid(input, {"checkCardTimeout"})) return;
  takeKind();
  Bytes data;
  if (input.contains("autoSelectApplication")) appendTlv(data, "DF23", Value(flag(input.getBool("autoSelectApplication"))));
  if (input.contains("checkCardTimeout")) appendTlv(data, "DF60", Value(timeoutField(input.getInt("checkCardTimeout"))));
  sendBuiltCommand("HostCmd_GetEmvCardData_0x822E", data);
}

namespace {

// The card balance and log requests share their TLVs.
Bytes cardQueryData(const Value& input) {
  Bytes data;
  if (input.contains("autoSelectApplication")) appendTlv(data, "DF23", Value(flag(input.getBool("autoSelectApplication"))));
  if (input.contains("checkCardTimeout")) appendTlv(data, "DF60", Value(timeoutField(input.getInt("checkCardTimeout"))));
  if (input.contains("selectApplicationTimeout"))
    appendTlv(data, "DF64", Value(timeoutField(input.getInt("selectApplicationTimeout"))));
  return data;
}

}  // namespace

void EmvDeviceController::getEmvCardBalance(const Value& input) { getEmvCardBalance_Internal(input); }
void EmvDeviceController::getEmvTransactionLog(const Value& input) { getEmvTransactionLog_Internal(input); }
void EmvDeviceController::getEmvLoadLog(const Value& input) { getEmvLoadLog_Internal(input); }

void EmvDeviceController::getEmvCardBalance_Internal(const Value& input) {
  if (!passGate("HostCmd_GetEmvCardBalance_0x8274", "getEmvCardBalance_Internal:", input)) return;
  if (getApiCoreFormat() != 10) return inputError(G::ErrorType_CommandNotAvailable, kNoFirmwareSupport);
  // Time-outs the reader's four-digit fields cannot hold are refused (error 48), not sent misread.
  if (!timeoutsValid(input, {"checkCardTimeout", "selectApplicationTimeout"})) return;
  sendBuiltCommand("HostCmd_GetEmvCardBalance_0x8274", cardQueryData(input));
}

void EmvDeviceController::getEmvTransactionLog_Internal(const Value& input) {
  if (!passGate("HostCmd_GetEmvTransactionLog_0x8278", "getEmvTransactionLog_Internal:", input)) return;
  if (getApiCoreFormat() != 10) return inputError(G::ErrorType_CommandNotAvailable, kNoFirmwareSupport);
  // Time-outs the reader's four-digit fields cannot hold are refused (error 48), not sent misread.
  if (!timeoutsValid(input, {"checkCardTimeout", "selectApplicationTimeout"})) return;
  temp_.emvTransactionLogResultArray = Value(Value::Array{});
  sendBuiltCommand("HostCmd_GetEmvTransactionLog_0x8278", cardQueryData(input));
}

void EmvDeviceController::getEmvLoadLog_Internal(const Value& input) {
  if (!passGate("HostCmd_GetEmvLoadLog_0x827C", "getEmvLoadLog_Internal:", input)) return;
  if (getApiCoreFormat() != 10) return inputError(G::ErrorType_CommandNotAvailable, kNoFirmwareSupport);
  // Time-outs the reader's four-digit fields cannot hold are refused (error 48), not sent misread.
  if (!timeoutsValid(input, {"checkCardTimeout", "selectApplicationTimeout"})) return;
  temp_.emvTransactionLogResultArray = Value(Value::Array{});
  sendBuiltCommand("HostCmd_GetEmvLoadLog_0x827C", cardQueryData(input));
}

// ---- terminal settings and the identity check ----

void EmvDeviceController::readTerminalSetting(const std::string& tagsHex) {
  readTerminalSetting_Internal(Value::dict({{kKey_Wrapper_StringData1, tagsHex}}));
}

void EmvDeviceController::readTerminalSetting_Internal(const Value& input) {
  if (!passGate("HostCmd_ReadTerminalSetting_0x8270", "readTerminalSetting_Internal:", input)) return;
  const std::string tags = input.getString(kKey_Wrapper_StringData1);
  if (tags.empty()) return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange, kEmptySettingTlv);
  if (getApiCoreFormat() == 1) return zedAveriOld().readTerminalSetting(tags);
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("readTerminalSetting:", input);
  Bytes data;
  appendTlv(data, "DF0A", Value(tags));
  sendBuiltCommand("HostCmd_ReadTerminalSetting_0x8270", data);
}

void EmvDeviceController::updateTerminalSetting(const std::string& tlvHex) {
  updateTerminalSetting_Internal(Value::dict({{kKey_Wrapper_StringData1, tlvHex}}));
}

void EmvDeviceController::updateTerminalSetting_Internal(const Value& input) {
  if (!passGate("HostCmd_UpdateTerminalSetting_0x8272", "updateTerminalSetting_Internal:", input)) return;
  const std::string tlv = input.getString(kKey_Wrapper_StringData1);
  if (tlv.empty()) return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange, kEmptySettingTlv);
  if (tlv.size() > kMaxSettingHexDigits)
    return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
                      "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Max TLV length is 120 bytes.");
  if (getApiCoreFormat() == 1) return zedAveriOld().updateTerminalSetting(tlv);
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("updateTerminalSetting:", input);
  Bytes data;
  appendTlv(data, "E0", Value(tlv));
  sendBuiltCommand("HostCmd_UpdateTerminalSetting_0x8272", data);
}

void EmvDeviceController::sendVerifyIDResult(bool verified) {
  sendVerifyIDResult_Internal(Value::dict({{kKey_Wrapper_BoolStatus1, verified}}));
}

void EmvDeviceController::sendVerifyIDResult_Internal(const Value& input) {
  if (!passGate("HostResult_VerifyID_0x822C", "sendVerifyIDResult_Internal:", input)) return;
  const bool verified = input.getBool(kKey_Wrapper_BoolStatus1);
  if (getApiCoreFormat() == 1) return zedAveriOld().sendVerifyIDResult(verified);
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("sendVerifyIDResult:", input);
  Bytes data;
  appendTlv(data, "DE", Value(verified ? "00" : "01"));
  sendBuiltCommand("HostResult_VerifyID_0x822C", data);
}

// ---- CA public keys and EMV reports ----

void EmvDeviceController::getCAPKList() { getCAPKList_Internal(Value(Value::Dict{})); }

void EmvDeviceController::getCAPKList_Internal(const Value& input) {
  if (!passGate("HostCmd_CAPK_getCAPKList_0x8280", "getCAPKList_Internal:", input)) return;
  if (getApiCoreFormat() == 1) return zedAveriOld().getCAPKList();
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_CAPK_getCAPKList_0x8280", {});
}

void EmvDeviceController::getCAPKDetail(const Value& input) { getCAPKDetail_Internal(input); }

void EmvDeviceController::getCAPKDetail_Internal(const Value& input) {
  if (!passGate("HostCmd_CAPK_getCAPKDetail_0x8282", "getCAPKDetail_Internal:", input)) return;
  const std::string location = textSetting(input, "location");
  // A location that is not hex would pass the range check and go out as bytes the caller never gave.
  if (location.size() != 2 || !isHexText(location))
    return inputError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput: Invalid location input.");
  if (GA_DataUtility::hexStringToInt(location) >= 0x32)
    return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
                      "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: location should be within 0x00 to 0x31");
  Bytes data;
  appendTlv(data, "DF824A", Value(location));
  if (getApiCoreFormat() == 1) return zedAveriOld().getCAPKDetail(data);
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_CAPK_getCAPKDetail_0x8282", data);
}

void EmvDeviceController::findCAPKLocation(const Value& input) { findCAPKLocation_Internal(input); }

void EmvDeviceController::findCAPKLocation_Internal(const Value& input) {
  if (!passGate("HostCmd_CAPK_findCAPKLocation_0x8284", "findCAPKLocation_Internal:", input)) return;
  if (!input.contains("rid")) return inputError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput: Invalid rid input.");
  if (!input.contains("index"))
    return inputError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput: Invalid index input.");
  Bytes data;
  appendTlv(data, "DF824B", Value(input.getString("rid")));
  appendTlv(data, "9F22", Value(input.getString("index")));
  if (getApiCoreFormat() == 1) return zedAveriOld().findCAPKLocation(data);
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_CAPK_findCAPKLocation_0x8284", data);
}

void EmvDeviceController::updateCAPK(const CAPK& capk) {
  updateCAPK_Internal(Value::dict({{"objCAPK", CAPK_toValue(capk)}}));
}

void EmvDeviceController::updateCAPK_Internal(const Value& input) {
  if (!passGate("HostCmd_CAPK_updateCAPK_0x8286", "updateCAPK_Internal:", input)) return;
  const Value capk = input["objCAPK"];
  Bytes data;
  for (const auto& [field, tag] : {std::pair{"location", "DF824A"}, {"rid", "DF824B"}, {"exponent", "DF824D"},
                                   {"modulus", "DF824E"}, {"checksum", "DF824F"}, {"size", "DF8250"}, {"index", "9F22"}})
    appendTlv(data, tag, Value(capk.getString(field)));
  if (getApiCoreFormat() == 1) return zedAveriOld().updateCAPK(data);
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_CAPK_updateCAPK_0x8286", data);
}

void EmvDeviceController::getEmvReportList() { getEmvReportList_Internal(Value(Value::Dict{})); }

void EmvDeviceController::getEmvReportList_Internal(const Value& input) {
  if (!passGate("HostCmd_CAPK_getEmvReportList_0x8288", "getEmvReportList_Internal:", input)) return;
  if (getApiCoreFormat() == 1) return zedAveriOld().getEmvReportList();
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_CAPK_getEmvReportList_0x8288", {});
}

void EmvDeviceController::getEmvReport(const Value& applicationIndex) {
  Value input(Value::Dict{});
  if (!applicationIndex.isNull()) input["applicationIndex"] = applicationIndex;
  getEmvReport_Internal(input);
}

void EmvDeviceController::getEmvReport_Internal(const Value& input) {
  if (!passGate("HostCmd_CAPK_getEmvReport_0x828A", "getEmvReport_Internal:", input)) return;
  if (!input.contains("applicationIndex"))
    return inputError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput: Missing applicationIndex input.");
  Bytes data;
  appendTlv(data, "DF24", Value(textSetting(input, "applicationIndex")));
  if (getApiCoreFormat() == 1) return zedAveriOld().getEmvReport(data);
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_CAPK_getEmvReport_0x828A", data);
}

// ---- session key and phone number ----

void EmvDeviceController::injectSessionKey(const Value& keyInfo) {
  injectSessionKey_Internal(Value::dict({{kKey_Wrapper_DictData, keyInfo}}));
}

void EmvDeviceController::injectSessionKey_Internal(const Value& input) {
  if (!passGate("HostCmd_InjectSessionKey_0x8306", "injectSessionKey_Internal:", input)) return;
  const Value key = input[kKey_Wrapper_DictData];
  const int format = G::ErrorType_InvalidInput_InvalidDataFormat;
  // Odd length, or not hex at all: bytes the caller never gave would go out (error 49).
  if (!isEvenHex(key.getString("encSK")))
    return inputError(format, "ErrorType_InvalidInput_InvalidDataFormat: Invalid encSK.");
  // A check value that is not hex would go out as bytes the caller never gave.
  if (key.getString("kcv").size() != 6 || !isHexText(key.getString("kcv")))
    return inputError(format, "ErrorType_InvalidInput_InvalidDataFormat: Invalid kcv.");
  if (!key.contains("index")) return inputError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput: Index cannot be null.");
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("injectSessionKey:", key);
  if (getApiCoreFormat() != 10) return;
  // The index travels as two decimal digits in one byte: another index is refused as invalid input.
  const int64_t index = key.getInt("index");
  if (index < 0 || index > 99)
    return inputError(format, "ErrorType_InvalidInput_InvalidDataFormat: Invalid index.");
  Bytes data;
  appendTlv(data, "DF47", Value(decimalByte(index)));
  appendTlv(data, "DF4A", Value(key.getString("encSK")));
  appendTlv(data, "DF4B", Value(key.getString("kcv")));
  sendBuiltCommand("HostCmd_InjectSessionKey_0x8306", data);
}

void EmvDeviceController::startGetPhoneNumber() {
  if (!passGate("HostCmd_GetPhoneNumber_0x823A", "startGetPhoneNumber", Value())) return;
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("startGetPhoneNumber", Value());
  if (getApiCoreFormat() != 10) return;
  Bytes data;
  appendTlv(data, "DF66", Value(timeoutField(120)));
  sendBuiltCommand("HostCmd_GetPhoneNumber_0x823A", data);
}

void EmvDeviceController::cancelGetPhoneNumber() {
  if (!passGate("HostCmd_GenericCancel_0x8010", "cancelGetPhoneNumber", Value())) return;
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("cancelGetPhoneNumber", Value());
  if (getApiCoreFormat() == 10) sendGenericCancel("HostCmd_GetPhoneNumber_0x823A");
}

}  // namespace lumo::rivar
