// The reply decoder: the steps every reply goes through (name, identification, TLV data, idle
// state, response ACK, repeated frames) and the replies about the reader, the card check, card
// data, logs and the phone number.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"

namespace lumo::rivar {

using platform::RunLoop;
namespace G = GlobalEmvEnum;

namespace {

// Tag passed to each LOG_DEBUG call of the decoder.
constexpr const char* kDecoderLogTag = "EmvDevice";
// Key under which delayedEvent posts its tasks, so they can be told apart from other work posted
// for the same owner.
constexpr const char* kEventKey = "event";

// Pairs the name of a reply with the name of the ACK it is owed. The numbers in each pair differ
// by 0x8001, for example 0x0230 and 0x8231. decodeTlvCommandFormat looks names up here, and a name
// that is absent gets no ACK. The map is a function-local static, so it is built on the first call
// and shared afterwards.
const std::map<std::string, std::string>& responseAcks() {
  static const std::map<std::string, std::string> acks{
      {"DeviceCmd_RequestDisplayText_0x0008", "HostAck_RequestDisplayTextAck_0x8009"},
      // Every request the reader starts is answered with its paired ACK; without this one the
      // reader is left waiting for an answer to its clear-display request.
      {"DeviceCmd_RequestClearDisplay_0x0006", "HostAck_RequestClearDisplay_0x8007"},
      {"DeviceCmd_DeviceRequestCard_0x023E", "HostAck_DeviceRequestCard_0x823F"},
      {"DeviceResult_GetEmvCardData_0x0230", "HostAck_GetEmvCardData_0x8231"},
      {"DeviceResult_GetEmvCardBalance_0x0276", "HostAck_GetEmvCardBalance_0x8277"},
      {"DeviceResult_GetEmvTransactionLog_0x027A", "HostAck_GetEmvTransactionLog_0x827B"},
      {"DeviceResult_GetEmvLoadLog_0x027E", "HostAck_GetEmvLoadLog_0x827F"},
      {"DeviceResult_GetPhoneNumber_0x023C", "HostAck_GetPhoneNumber_0x823D"},
      {"DeviceResult_ReturnCheckCardResult_0x0102", "HostAck_ReturnCheckCardResult_0x8103"},
      {"DeviceCmd_RequestSetAmount_0x0240", "HostAck_RequestSetAmount_0x8241"},
      {"DeviceCmd_ReturnAmountResult_0x0204", "HostAck_ReturnAmountResult_0x8205"},
      {"DeviceCmd_ReturnAmountConfirmResult_0x0208", "HostAck_ReturnAmountConfirmResult_0x8209"},
      {"DeviceCmd_RequestTerminalTime_0x0110", "HostAck_RequestTerminalTime_0x8111"},
      {"DeviceCmd_RequestSelectApplication_0x020A", "HostAck_RequestSelectApplication_0x820B"},
      {"DeviceCmd_RequestPinEntry_0x0212", "HostAck_RequestPinEntry_0x8213"},
      {"DeviceResult_ReturnPinEntryResult_0x0106", "HostAck_ReturnPinEntryResult_0x8107"},
      {"DeviceResult_ReturnPinEntryResult_0x0210", "HostAck_ReturnPinEntryResult_0x8211"},
      {"DeviceCmd_RequestVerifyID_0x0232", "HostAck_RequestVerifyID_0x8233"},
      {"DeviceCmd_RequestFinalConfirm_0x0228", "HostAck_RequestFinalConfirm_0x8229"},
      {"DeviceCmd_LargeEmvData_0x0248", "HostAck_LargeEmvData_0x8249"},
      {"DeviceCmd_ReturnTransactionResult_0x0226", "HostAck_ReturnTransactionResult_0x8227"},
      {"DeviceCmd_DeviceRequestPrintData_0x010A", "HostAck_DeviceRequestPrintData_0x810B"},
      {"DeviceCmd_PrintResult_0x010C", "HostAck_PrintResult_0x810D"},
      {"DeviceResult_EncryptData_0x0112", "HostAck_EncryptData_0x8113"},
  };
  return acks;
}


// Text that cannot be converted becomes an empty string, so callers need no check of their own.
std::string ascii(const std::string& hex) {
  return GA_DataUtility::hexStringToAscii(hex).value_or("");
}

// The card wait mode of a DF0E value (1 to 7); 197 otherwise.
int waitingForCardCode(uint32_t code) {
  // Indexed by code - 1: code 1 gives 196, 2 gives 200, 4 gives 202 and 7 gives 199. Code 0, which
  // callers pass for a missing DF0E, fails the range check and gives 197, the same as code 3.
  static const int codes[] = {196, 200, 197, 202, 198, 201, 199};
  return code >= 1 && code <= 7 ? codes[code - 1] : 197;
}

// Reads the text as a decimal number and tests its low byte: "01" is true, "00" is false. strtol
// returns 0 for text that does not start with a number, so empty text is false too.
bool lowByteFlag(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  return (v & 0xFF) != 0;
}

}  // namespace

// An empty or non-hex status value is a damaged reply, not 0: read as 0 it would report a result
// the reader never sent (a PIN entered, no card, a block size of 0), so the reply ends in error 55.
// Unsigned: cast to int, FFFFFFFF and 80000000 were negative and passed the callers' upper-end
// checks into their tables (reads before the table, a crash).
std::optional<uint32_t> EmvDeviceController::tlvHexInt(const Value& tlv, const std::string& tag, bool* malformed) {
  // A missing tag returns nullopt and leaves *malformed alone, so a caller can tell "not sent"
  // from "sent but damaged". The flag is set here but never cleared: the caller must start it at
  // false, and may pass the same flag to several calls and test it once, as decodeCheckCardResult
  // does.
  const Value* v = tlv.find(tag);
  if (!v) return std::nullopt;
  const std::string text = v->asString();
  // At most eight hex digits fit in 32 bits, so once this check has passed, stoul below can
  // neither throw nor lose high digits in the cast.
  const bool hex = !text.empty() && text.size() <= 8 &&
                   std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex) {
    *malformed = true;
    return std::nullopt;
  }
  return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// Posts an event to the main run loop instead of raising it inside the decoder. The name and the
// record are captured by copy, so they outlive the reply they were built from.
void EmvDeviceController::delayedEvent(const std::string& name, Value record, double seconds) {
  // The task holds a weak reference to alive_ and checks it before it touches this. Without that
  // check, a task that runs after the controller is gone would call dispatch on a destroyed
  // object.
  std::weak_ptr<int> alive = alive_;
  RunLoop::main().postDelayed(
      platform::seconds(seconds),
      [this, alive, name, record] {
        if (alive.lock()) dispatch(name, record);
      },
      this, kEventKey);
}

// Sends an error by the same delayed route as the events, with the type in EnumValue1 and the text
// in StringData1.
void EmvDeviceController::delayedError(int errorType, const std::string& message, double seconds) {
  delayedEvent("onError", Value::dict({{kKey_Wrapper_EnumValue1, errorType}, {kKey_Wrapper_StringData1, message}}),
               seconds);
}

// Common end for a damaged reply. The reset and the idle state come before the error is raised; in
// the other order, a command that a listener starts in answer to the error would be wiped by the
// reset.
void EmvDeviceController::malformedReply(const std::string& replyName, const std::string& what) {
  LOG_DEBUG(kDecoderLogTag, "Malformed reply {} ({})", replyName, what);
  ResetTimerAndResetTempData();
  updateControllerState(EmvDeviceState_Idle);
  PS_onError(G::ErrorType_CommError, "EmvDeviceErrorType_CommError - " + replyName + ": " + what);
}

// Scales a raw reading to volts with three decimals: 20000 / 5 * 3 / 4096 * 69 / 47 gives "4.301".
// The first divisor is 5.0 and not 5, which keeps the whole calculation in floating point.
std::string EmvDeviceController::batteryVoltageText(int raw) {
  const double volts = raw / 5.0 * 3.0 * (1.0 / 4096.0) * 69.0 / 47.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", volts);
  return text;
}

std::string EmvDeviceController::batteryVoltageToPercentage(const std::string& volts) {
  return DuvOride0Vuvazazedo::batteryVoltageToPercentage(volts);  // the same table of the family's cells
}

// Splits the 16-bit CD value into six settings. The bits are written out as text, highest first,
// so positions count from the left. 2110 becomes 0010000100010000, which gives algorithm 13, mode
// 17, padding 5, key management 21, track format 24 and track encoding 29. The last four bits are
// not read.
EmvDeviceController::Value EmvDeviceController::getEncryptionMethodDict(const std::string& cd) {
  const int value = GA_DataUtility::hexStringToInt(cd) & 0xFFFF;
  std::string bits;
  for (int b = 15; b >= 0; --b) bits += (value >> b) & 1 ? '1' : '0';
  // Looks up the n bits that start at position at, and returns other for a pattern the table does
  // not list. The one-bit fields list both patterns, so their fallback is never reached.
  auto pick = [&](size_t at, size_t n, std::initializer_list<std::pair<const char*, int>> table, int other) {
    const std::string part = bits.substr(at, n);
    for (const auto& [p, code] : table)
      if (part == p) return code;
    return other;
  };
  return Value::dict(
      {{"kKey_EncryptionMethod_EncryptionAlgorithm", pick(0, 3, {{"000", 12}, {"001", 13}, {"010", 14}, {"011", 15}}, 16)},
       {"kKey_EncryptionMethod_EncryptionMode", pick(3, 1, {{"0", 17}, {"1", 18}}, 17)},
       {"kKey_EncryptionMethod_PaddingMethod", pick(4, 2, {{"00", 5}, {"01", 6}, {"10", 7}}, 8)},
       {"kKey_EncryptionMethod_KeyManagement", pick(6, 3, {{"000", 19}, {"001", 20}, {"010", 21}, {"011", 22}}, 23)},
       {"kKey_EncryptionMethod_TrackFormat", pick(9, 2, {{"00", 24}, {"01", 25}, {"10", 26}}, 27)},
       {"kKey_EncryptionMethod_TrackEncoding", pick(11, 1, {{"0", 28}, {"1", 29}}, 30)}});
}

// The reverse of getEncryptionMethodDict: turns the six codes back into four hex digits. A missing
// or unlisted code is written as zero bits, so the fallback codes of the other method do not
// survive a round trip: algorithm 16 is written as 000 and would be read back as 12.
std::string EmvDeviceController::getEncryptionMethodTlv(const Value& method) {
  auto field = [&](const char* key, std::initializer_list<std::pair<int, const char*>> table, const char* zero) {
    const int64_t code = method.getInt(key, -1);
    for (const auto& [c, bits] : table)
      if (c == code) return std::string(bits);
    return std::string(zero);
  };
  // The order and widths must match the positions in getEncryptionMethodDict: 3 + 1 + 2 + 3 + 2 +
  // 1 bits and four zero bits make 16. Codes 13, 17, 5, 21, 24 and 29 give 0010000100010000,
  // returned as "2110".
  std::string bits = field("kKey_EncryptionMethod_EncryptionAlgorithm", {{12, "000"}, {13, "001"}, {14, "010"}, {15, "011"}}, "000") +
                     field("kKey_EncryptionMethod_EncryptionMode", {{18, "1"}}, "0") +
                     field("kKey_EncryptionMethod_PaddingMethod", {{5, "00"}, {6, "01"}, {7, "10"}}, "00") +
                     field("kKey_EncryptionMethod_KeyManagement", {{19, "000"}, {20, "001"}, {21, "010"}, {22, "011"}}, "000") +
                     field("kKey_EncryptionMethod_TrackFormat", {{24, "00"}, {25, "01"}, {26, "10"}}, "00") +
                     field("kKey_EncryptionMethod_TrackEncoding", {{29, "1"}}, "0") + "0000";
  if (bits.size() != 16) LOG_DEBUG(kDecoderLogTag, "ERROR - getEncryptionMethodTlv");
  const int value = std::stoi(bits, nullptr, 2);
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X", (value >> 8) & 0xFF, value & 0xFF);
  return text;
}

// Entry point for a reply in TLV format. The order of the steps matters: the name is resolved and
// recorded first, then the unidentified-reader, unknown-name and damaged-data cases leave early,
// and only after them are the timer stopped, the ACK sent and the events raised.
void EmvDeviceController::decodeTlvCommandFormat(const Value& reply) {
  temp_.receivedInvalidCommandCounter = 0;
  const std::string id = reply.getString("apiCommandID");
  const Bytes data = reply["apiCommandData"].asBytes();
  const std::string name = getCommandNameByCommandID(id);
  temp_.currReceivedCmdName = name;
  temp_.commandHistoryArray_Received.push(name);
  Value& command = temp_.allCommandDataDict;
  const std::string current = command.getString("apiCommandName");

  // Until the reader is identified, nothing but the Init reply is decoded. Any other reply is
  // dropped without ACK or event; if Init is the command in progress it is sent again, because the
  // reply that arrived did not answer it.
  if (isUnknownProduct() && name != "DeviceResult_Init_0x5001") {
    if (current == "HostCmd_Init_0x50") {
      LOG_DEBUG(kDecoderLogTag, "*** Hit a rare case, Resend 0x50 after received {} ***", name);
      init0x50(false, "After received unexpected command");
    } else {
      LOG_DEBUG(kDecoderLogTag, "Received command in unknown mode");
    }
    return;
  }
  // The command ID has no name, so no branch below could match it. The command in progress is
  // given up and reported as a communication error.
  if (name.empty()) {
    ResetTimerAndResetTempData();
    PS_onError(G::ErrorType_CommError, "EmvDeviceErrorType_CommError: Command not available, please update API.");
    return;
  }
  // A TLV list whose tag or length runs past its end is a damaged reply: parsed loosely it would
  // hand fields cut short or read past the data to the events, so it ends in error 55 instead.
  if (!isWellFormedTlv(data)) {
    malformedReply(name, "TLV data");
    return;
  }
  LOG_DEBUG(kDecoderLogTag, "Received {} [{}]", name, maskedTlvDebugText(data));
  const Value tlv = GA_DataUtility::convertTlvToDict(Value::dict({{"tlvData", data}}));

  // A power-off reply leaves the running timer and the controller state as they are; other replies
  // end the wait for an answer here. Branches that expect more data, such as the log entries,
  // therefore have to start a new timer themselves.
  if (name != "DeviceResult_PowerOff_0x0010") {
    stopTimerInAllThread();
    updateControllerState(EmvDeviceState_Idle);
  }
  // The ACK goes out before the check for repeated frames, so a frame the reader sends again is
  // acknowledged again but raises no second event.
  if (auto ack = responseAcks().find(name); ack != responseAcks().end()) generateResponseAck(ack->second);
  // Both flags are needed: a resent frame whose data differs from the previous one is decoded as a
  // new reply.
  if (reply.getBool("isResendFromFw") && reply.getBool("isEqualToPreviousChannelData")) {
    LOG_DEBUG(kDecoderLogTag, "🍕 Duplicate command 0x{}", id);
    return;
  }
  if (name == "DeviceResult_Init_0x5001") return decodeInitResult(tlv);
  // decodeFlowReply gets the first chance and returns true when it has handled the reply;
  // decodeDeviceReply sees just what is left over.
  if (decodeFlowReply(name, tlv, data)) return;
  decodeDeviceReply(name, tlv, data);
}

// Stores the block size, vendor ID and product ID from the Init reply, then either finishes a
// pending connection handshake or resumes the command that was waiting for the identification.
void EmvDeviceController::decodeInitResult(const Value& tlv) {
  bool bad = false;
  int64_t blockSize = 256;
  // An empty DF3A is filtered out here because tlvHexInt would call it malformed; missing or
  // empty, it leaves the block size at 256.
  if (const Value* df3a = tlv.find("DF3A"); df3a && !df3a->asString().empty())
    blockSize = tlvHexInt(tlv, "DF3A", &bad).value_or(256);
  // A DF3A that is not hex would give a block size the reader never named: a damaged reply.
  if (bad) return malformedReply("DeviceResult_Init_0x5001", "DF3A");
  // On a BTv4 link the size is 100 whatever the reader named, so this must stay after DF3A has
  // been read.
  if (link_.isConnectedBTv4Device()) blockSize = 100;
  LOG_DEBUG(kDecoderLogTag, "Block size : {} bytes", blockSize);
  temp_.deviceProductDict[kKey_deviceProductDict_FirmwareMaxReceiveBlockSize] = blockSize;
  const std::string vendor = tlv.getString("DF25");
  // A missing or empty DF25 is stored as the text "NULL", so the stored vendor ID is never an
  // empty string.
  temp_.allCommandDataDict[kKey_AllCommandData_vendorID] = vendor.empty() ? std::string("NULL") : vendor;
  // A reader that names no product is still identified: otherwise the command waiting for the
  // identification would send Init again and again.
  temp_.deviceProductDict[kKey_deviceProductDict_deviceProductID] = tlv.getString("D3");
  Value& command = temp_.allCommandDataDict;
  // The flag marks an Init that was sent as part of connecting. It is erased before the connected
  // event, so a later Init reply takes the other path and resumes the waiting command.
  if (command.getBool(kKey_AfterRec0x66AndSent0x50_Waiting0x51or0x5001)) {
    command.erase(kKey_AfterRec0x66AndSent0x50_Waiting0x51or0x5001);
    // A classic-radio reader (the platform's accessory stand-in connects one) ends its handshake
    // in its own connected event: a Bluetooth LE connected event for it would be a wrong report.
    dispatch(temp_.communicationMode == 2 ? "onBTv2Connected" : "onBTv4Connected", Value(Value::Dict{}));
    return;
  }
  continuePreviousCommandAfterInit("Received 0x5001");
}

// Tries the names one after another, and each matching branch returns. A name that matches none of
// them falls through to the end and raises no event.
void EmvDeviceController::decodeDeviceReply(const std::string& name, const Value& tlv, const Bytes&) {
  Value& command = temp_.allCommandDataDict;
  bool bad = false;
  if (name == "DeviceResult_GetDeviceInfo_0x0001") {
    // The request type says who asked for the device information. It is blanked once read, so a
    // second reply without a new request matches no type and is ignored.
    const std::string type = command.getString(kKey_AllCommandData_getDeviceInfoType);
    command[kKey_AllCommandData_getDeviceInfoType] = "";
    if (type == "isDeviceHere") {
      delayedEvent("onReturnDeviceHere", Value::dict({{kKey_Wrapper_BoolStatus1, true}}));
      return;
    }
    if (type != "getDeviceInfo" && type != "getDeviceInfo_OTA") return;
    Value info(Value::Dict{});
    // Copies just the tags that are present, so a key missing from the result means the reader did
    // not send that field.
    auto put = [&](const char* key, const char* tag, bool asAscii) {
      if (const Value* v = tlv.find(tag)) info[key] = asAscii ? ascii(v->asString()) : v->asString();
    };
    put("hardwareVersion", "DF12", true);
    put("productID", "D3", false);
    put("vendorID", "DF25", false);
    put("formatID", "D4", true);
    put("applicationVersion", "D5", true);
    put("bootLoaderVersion", "D6", true);
    put("firmwareVersion", "D7", true);
    put("terminalSettingVersion", "DF5E", true);
    put("deviceSettingVersion", "DF5D", true);
    // D9 holds a raw reading that has to be scaled, while DF8239 holds the voltage as text. When
    // both are present DF8239 wins, because it is handled second and overwrites both battery
    // fields.
    if (const Value* d9 = tlv.find("D9")) {
      const std::string volts = batteryVoltageText(GA_DataUtility::hexStringToInt(d9->asString()));
      info["batteryLevel"] = volts;
      info["batteryPercentage"] = batteryVoltageToPercentage(volts);
    }
    if (const Value* level = tlv.find("DF8239")) {
      const std::string volts = ascii(level->asString());
      info["batteryLevel"] = volts;
      info["batteryPercentage"] = batteryVoltageToPercentage(volts);
    }
    for (auto [key, tag] : {std::pair{"isCharging", "DA"}, {"isUsbConnected", "DB"}, {"isSupportedNfc", "DF3F"}})
      if (const Value* v = tlv.find(tag)) info[key] = lowByteFlag(v->asString());
    // Two characters for each track: "010001" reports tracks 1 and 3 as supported and track 2 as
    // not. The length test comes first, so a value shorter than six characters reports all three
    // as false and substr is never called past the end.
    if (const Value* df40 = tlv.find("DF40")) {
      const std::string t = df40->asString();
      for (int i = 0; i < 3; ++i)
        info["isSupportedTrack" + std::to_string(i + 1)] = t.size() >= 6 && lowByteFlag(t.substr(static_cast<size_t>(i) * 2, 2));
    }
    for (auto [key, tag] : {std::pair{"pinKsn", "DF05"}, {"emvKsn", "DF06"}, {"trackKsn", "DF07"}, {"macKsn", "DF08"},
                            {"csn", "DF31"}, {"uid", "D8"}})
      put(key, tag, false);
    if (type == "getDeviceInfo_OTA") {
      // Asked for by the firmware-update object: its answer, not the listener's.
      sendOtaResponse(Value::dict(
          {{"deviceInfoDict", Value::dict({{kKey_Wrapper_DictData, info}})}, {"isTlvCommandFormat", true}}));
      return;
    }
    delayedEvent("onReturnDeviceInfo", Value::dict({{kKey_Wrapper_DictData, info}}));
    return;
  }
  if (name == "DeviceResult_OTA_GenericCmd_0x0301") {
    sendOtaResponse(Value::dict({{"otaDict_EmvDevice", tlv}, {"isTlvCommandFormat", true}}));
    return;
  }
  if (name == "DeviceResult_GetKsn_0x0239") {
    Value ksn(Value::Dict{});
    for (auto [key, tag] : {std::pair{"pinKsn", "DF05"}, {"emvKsn", "DF06"}, {"trackKsn", "DF07"}, {"macKsn", "DF08"},
                            {"csn", "DF31"}, {"uid", "D8"}})
      if (const Value* v = tlv.find(tag)) ksn[key] = v->asString();
    delayedEvent("onReturnKsn", Value::dict({{kKey_Wrapper_DictData, ksn}}));
    return;
  }
  // DF59 tells which command was cancelled and so which event reports it; other values raise no
  // event. A missing DE counts as success.
  if (name == "DeviceResult_GenericCancel_0x0011") {
    const Value* de = tlv.find("DE");
    const bool ok = !de || getBoolTagValue_DF35_DE(de->asString());
    Value record = Value::dict({{kKey_Wrapper_BoolStatus1, ok}});
    const std::string cancelled = tlv.getString("DF59");
    if (cancelled == "823A") {
      record[kKey_Wrapper_EnumValue1] = 194;
      delayedEvent("onReturnPhoneNumber", record);
    } else if (cancelled == "8100") {
      delayedEvent("onReturnCancelCheckCardResult", record);
    } else if (cancelled == "8202") {
      // Unlike the other three, a PIN entry cancel is reported only when it succeeded. 174 is also
      // what decodeCheckCardResult reports for PIN result 1.
      delayedEvent("onReturnDisableInputAmountResult", record);
    } else if (cancelled == "8104" && ok) {
      record[kKey_Wrapper_EnumValue1] = 174;
      delayedEvent("onReturnPinEntryResult", record);
    }
    return;
  }
  // The old-firmware readers raise this event for the same request, so listeners hear it whatever
  // the reader's firmware; dropped here, a cleared reader screen would leave stale text on the phone.
  if (name == "DeviceCmd_RequestClearDisplay_0x0006") {
    delayedEvent("onRequestClearDisplayText", Value(Value::Dict{}));
    return;
  }
  if (name == "DeviceCmd_RequestDisplayText_0x0008") {
    const auto code = tlvHexInt(tlv, "DF0D", &bad);
    // A DF0D that is not hex would show a message the reader never asked for: a damaged reply.
    if (bad) return malformedReply(name, "DF0D");
    // Without a DF0D the event still goes out, with message 111.
    int value = 111;
    if (code) {
      const uint32_t c = *code;
      // Codes 1 to 26 map to 98 to 123, and 37 to 40 map to 130 to 133; those between are listed
      // one by one. Codes with no message (0, 28 to 30 and above 40) raise no event, although the
      // ACK has already been sent by then.
      if (c >= 1 && c <= 26) value = static_cast<int>(c) + 97;
      else if (c == 27) value = 125;
      else if (c == 31) value = 124;
      else if (c == 32) value = 127;
      else if (c == 33) value = 126;
      else if (c == 34) value = 128;
      else if (c == 35) value = 129;
      else if (c == 36) value = 113;
      else if (c >= 37 && c <= 40) value = static_cast<int>(c) + 93;
      else return;
    }
    delayedEvent("onRequestDisplayText", Value::dict({{kKey_Wrapper_EnumValue1, value}}));
    return;
  }
  // Two replies lead to the same event: the reader asking for a card, and its answer to the
  // command that enables the card check.
  if (name == "DeviceCmd_DeviceRequestCard_0x023E" || name == "DeviceAck_EnableCheckCardModeAck_0x0101") {
    const auto code = tlvHexInt(tlv, "DF0E", &bad);
    // A DF0E that is not hex would report a card wait mode the reader never sent: a damaged reply.
    if (bad) return malformedReply(name, "DF0E");
    Value record(Value::Dict{});
    // A missing DF0E is treated differently by the two: the enable answer reports the default mode
    // 197, while the card request leaves the mode out of the record.
    if (code || name == "DeviceAck_EnableCheckCardModeAck_0x0101") record[kKey_Wrapper_EnumValue1] = waitingForCardCode(code.value_or(0));
    if (name == "DeviceAck_EnableCheckCardModeAck_0x0101") {
      const double seconds = static_cast<double>(temp_.deviceProductDict.getInt(kKey_deviceProductDict_CheckCardTimeout));
      // The timer of the command was stopped when this reply arrived, so the wait for the card
      // needs its own. It runs 1.5 seconds past the configured timeout: a timeout of 60 gives
      // 61.5.
      startNewTimer(seconds + 1.5, 0, false, name);
      delayedEvent("onWaitingForCard", record, 0.0);
    } else {
      delayedEvent("onWaitingForCard", record);
    }
    return;
  }
  if (name == "DeviceResult_ReturnCheckCardResult_0x0102") return decodeCheckCardResult(tlv);
  if (name == "DeviceResult_GetEmvCardData_0x0230") {
    const std::string text = tlv.getString("DF46");
    // The same reply serves two requests. For a card number, DF46 is itself parsed as TLV and C4
    // is taken from it; otherwise DF46 is handed on whole.
    if (command.getBool(kKey_AllCommandData_IsGetEmvCardNumber)) {
      std::string pan = GA_DataUtility::convertTlvHexStringToDict(text).getString("C4");
      // Removes one trailing F, the filler that brings an odd number of digits up to whole bytes:
      // "123F" becomes "123".
      if (pan.size() >= 2 && pan.back() == 'F') pan.pop_back();
      delayedEvent("onReturnEmvCardNumber", Value::dict({{kKey_Wrapper_StringData1, pan}}));
    } else {
      delayedEvent("onReturnEmvCardDataResult", Value::dict({{kKey_Wrapper_StringData1, text}}));
    }
    return;
  }
  if (name == "DeviceResult_GetEmvCardBalance_0x0276") {
    delayedEvent("onReturnEmvCardBalance", Value::dict({{kKey_Wrapper_StringData1, tlv.getString("DF7E")}}));
    return;
  }
  // Both logs arrive one entry per reply and collect in the same array. An entry restarts a 5
  // second timer for the next one; a reply with an empty or missing DF7F ends the list and sends
  // what was collected.
  if (name == "DeviceResult_GetEmvTransactionLog_0x027A" || name == "DeviceResult_GetEmvLoadLog_0x027E") {
    const std::string entry = tlv.getString("DF7F");
    if (!entry.empty()) {
      temp_.emvTransactionLogResultArray.push(entry);
      startNewTimer(5.0, 0, false, name);
      return;
    }
    const Value records = temp_.emvTransactionLogResultArray;
    delayedEvent(name == "DeviceResult_GetEmvLoadLog_0x027E" ? "onReturnEmvLoadLog" : "onReturnEmvTransactionLog",
                 Value::dict({{kKey_Wrapper_ArrayData1, records}}));
    return;
  }
  if (name == "DeviceResult_GetPhoneNumber_0x023C") {
    const auto status = tlvHexInt(tlv, "DF56", &bad);
    // A DF56 that is not hex would report a phone-number result the reader never sent: a damaged reply.
    if (bad) return malformedReply(name, "DF56");
    // Status 0 to 4 maps to 191 to 195; a missing or higher status gives 194, the value a
    // cancelled phone number request also reports.
    Value record = Value::dict({{kKey_Wrapper_EnumValue1, status && *status <= 4 ? 191 + static_cast<int>(*status) : 194}});
    if (const Value* df2d = tlv.find("DF2D")) {
      const std::string hex = df2d->asString();
      std::string digits;
      // Takes the second character of each byte pair, which for ASCII digits is the digit itself:
      // "31323334" becomes "1234".
      for (size_t i = 1; i < hex.size(); i += 2) digits += hex[i];
      record[kKey_Wrapper_StringData1] = digits;
    }
    delayedEvent("onReturnPhoneNumber", record);
    return;
  }
}

// Decodes a reply that can carry a PIN result (DF51), a card result (DF50) and the card data. The
// PIN part comes first and may end the decoding before the card part is reached.
void EmvDeviceController::decodeCheckCardResult(const Value& tlv) {
  const char* name = "DeviceResult_ReturnCheckCardResult_0x0102";
  bool bad = false;
  const auto pin = tlvHexInt(tlv, "DF51", &bad);
  const auto status = tlvHexInt(tlv, "DF50", &bad);
  // An empty or non-hex DF50/DF51, or a DF50 above FF, is a damaged reply: read as 0 or cut to
  // its low byte it would report a PIN or card result the reader never sent.
  if (bad || (status && *status > 0xFF)) return malformedReply(name, "DF50/DF51");
  // The reset can come this early because everything below is built from tlv and not from the
  // stored command data.
  if (isLastTransactionCommand(tlv)) {
    LOG_DEBUG(kDecoderLogTag, "isLastTransactionCommand == YES");
    ResetTimerAndResetTempData_WithoutCancelPerformSelector();
    temp_.clearPresetAmountData();
  }
  if (pin) {
    // Indexed by the DF51 code; the values are not consecutive, as code 4 gives 177 and code 5
    // gives 179. A code above 6 is reported as 174 together with an error. The code is unsigned,
    // so the upper limit is the one check the table needs.
    static const int pinResults[] = {173, 174, 175, 176, 177, 179, 180};
    int value = 174;
    if (*pin <= 6)
      value = pinResults[*pin];
    else
      delayedError(G::ErrorType_UnknownCommandStatus, "ErrorType_UnknownCommandStatus 0102-01-" + tlv.getString("DF51"));
    delayedEvent("onReturnPinEntryResult", Value::dict({{kKey_Wrapper_EnumValue1, value}}));
    // Only codes 0 and 4 go on to the card result. For the others the PIN event is the whole
    // answer.
    if (value != 173 && value != 177) return;
  }
  int result = 0;
  // A missing DF50 counts as 00 and reports 35. F9, FA and unlisted values end in an error without
  // a card event.
  switch (status.value_or(0)) {
    case 0x00: result = 35; break;
    case 0x01: result = 36; break;
    case 0x02: result = 39; break;
    case 0x03: result = 45; break;
    case 0xFC: result = 40; break;
    case 0xFE: result = 38; break;
    case 0xFF: result = 37; break;
    case 0xF9:
      delayedError(G::ErrorType_InvalidInput, "ErrorType_InvalidInput - Key error (0102)");
      return;
    case 0xFA:
      delayedError(G::ErrorType_InvalidInput, "GlobalEmvEnum_ErrorType_InvalidInput");
      return;
    default:
      delayedError(G::ErrorType_UnknownCommandStatus, "ErrorType_UnknownCommandStatus 0102-02-" + tlv.getString("DF50"));
      return;
  }
  Value card(Value::Dict{});
  std::string formatId;
  // The packet in DF41 supplies the base record, and the single tags below are laid over it. If it
  // cannot be decoded, the failure is logged and the record starts empty, so the event still
  // carries what the tags provide.
  if (const Value* df41 = tlv.find("DF41")) {
    const auto decoded =
        GA_TrackDataPacket::decodeTrackDataPacketFormat(GA_DataUtility::hexStringToBytes(df41->asString()), 13);
    if (!decoded || decoded->contains("Error")) {
      LOG_DEBUG(kDecoderLogTag, "ERROR when decoding DF41 - {}",
                decoded ? decoded->getString("Error") : std::string());
    } else {
      // A format-65 packet keeps its decoded card fields and the reply's TLV fields: emptied to its
      // format ID alone, the card read would reach the payment without its card number (lost data).
      card = *decoded;
      // The packet's own holder name and track lengths are left out; the name is taken from 5F20
      // below, under the key cardholderName.
      for (const char* drop : {"cardHolderName", "track1length", "track2length", "track3length"}) card.erase(drop);
      std::string service = card.getString("serviceCode");
      if (service.size() == 4) card["serviceCode"] = service.substr(0, 3);
      formatId = card.getString("formatID");
    }
  }
  // Later calls overwrite earlier ones with the same key, so the order of the list decides which
  // tag wins: DF11 replaces DF0B as "mac".
  auto put = [&](const char* key, const char* tag, bool asAscii) {
    if (const Value* v = tlv.find(tag)) card[key] = asAscii ? ascii(v->asString()) : v->asString();
  };
  put("mac", "DF0B", false);
  put("maskedPAN", "C4", true);
  put("PAN", "5A", true);
  // For format 61, DF03 holds the masked number and replaces the one from C4; for other formats it
  // replaces the number from 5A.
  put(formatId == "61" ? "maskedPAN" : "PAN", "DF03", true);
  put("cardholderName", "5F20", true);
  if (const Value* sc = tlv.find("5F30")) {
    const std::string s = sc->asString();
    card["serviceCode"] = s.size() >= 4 ? s.substr(0, 3) : s;
  }
  put("expiryDate", "5F24", false);
  put("ksn", "DF07", false);
  put("encTrack1", "D0", false);
  put("encTrack2", "D1", false);
  put("encTrack3", "D2", false);
  put("encTracks", "DF8257", false);
  put("firstSubsidiaryAccountNumber", "DF00", true);
  put("secondSubsidiaryAccountNumber", "DF01", true);
  put("randomNumber", "CA", false);
  put("mac", "DF11", false);
  put("cardDataMacAlgorithmIdAndMacDOL", "DF12", false);
  // Uses just the track encoding bit of CD: "0010" has it set and gives 29, reported as BCD;
  // "0000" gives 28, reported as ASCII. Without CD the record gets no encoding from here.
  if (const Value* cd = tlv.find("CD")) {
    const int64_t encoding = getEncryptionMethodDict(cd->asString()).getInt("kKey_EncryptionMethod_TrackEncoding");
    if (encoding == 29) card["trackEncoding"] = "BCD";
    if (encoding == 28) card["trackEncoding"] = "ASCII";
  }
  delayedEvent("onReturnCheckCardResult", Value::dict({{kKey_Wrapper_EnumValue1, result}, {kKey_Wrapper_DictData, card}}));
}

}  // namespace lumo::rivar
