// The old-firmware EMV reader controller's operations: each checks its input, builds its command
// data and hands the command to the send engine. Also the amount block and the APDU exchanges.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo_Keys.h"
#include "readers/rivar/legacy/LegacyAmountBlock.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace G = GlobalEmvEnum;
using namespace RovAdari0Keys;
using Bytes = DuvOride0Vuvazazedo::Bytes;

namespace {

// The piece count and the piece number each travel in one byte of the command, so 255 is the most
// a transfer can have. At 240 bytes a piece, that is 61,200 bytes.
constexpr int kMaxPieces = 255;
// Counted in hex characters: 480 of them are 240 bytes. The number must stay even, or a cut would
// split a byte between two pieces.
constexpr size_t kPieceChars = 480;

Bytes bytesOf(const std::string& hex) {
  return GA_DataUtility::hexStringToBytes(hex);
}

// One length byte: the bytes the text gives (a trailing half byte dropped).
uint8_t lengthByte(const std::string& hex) {
  // Matches the bytes that bytesOf gives only for a text of even length, so callers check for an
  // odd length first. A text of 40 characters gives 20.
  return static_cast<uint8_t>((hex.size() / 2) & 0xFF);
}

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Keeps the low 16 bits only, which is why the time-outs are range-checked before they come here.
// 120 is written as 00 78.
void appendBigEndian16(Bytes& out, int64_t value) {
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// An empty text passes, because no character fails the test. A caller that needs digits to be
// present must check the length as well.
bool allDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The guard for terminalTimeBytes, which subtracts '0' from each character without looking at it.
bool isTwelveDigits(const std::string& text) {
  return text.size() == 12 && allDigits(text);
}

// A setting that may be given as a number or as text of digits.
std::optional<int64_t> numberSetting(const platform::Value& settings, const char* key) {
  // Absent and unusable settings both come back as nullopt, and the caller decides what that
  // means: checkCard falls back to 120, startEmvWithData refuses the input.
  const platform::Value* v = settings.find(key);
  if (!v) return std::nullopt;
  // A number is returned as it is, negative values included, so the range check is left to the
  // caller. The text "-5" is treated differently: the minus sign is no digit, so it counts as
  // absent.
  if (v->isNumber()) return v->asInt();
  const std::string text = v->asString();
  // Not a count of seconds (or more digits than the conversion holds without overflow): as absent.
  if (text.empty() || !allDigits(text) || text.size() > 12) return std::nullopt;
  // Cannot throw here: the text is not empty, holds digits only and has at most twelve of them,
  // far below the 64-bit limit.
  return std::stoll(text);
}

std::string textSetting(const platform::Value& settings, const char* key) {
  const platform::Value* v = settings.find(key);
  if (!v) return {};
  // An amount given as a number keeps its decimals: read as a whole number, 12.5 would go out as 12.
  if (v->isReal()) {
    // Fifteen significant digits hide the binary rounding of a double: 0.1 is written as 0.1 and
    // not with a tail of stray digits. The longest such text is well under 64 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v->asReal());
    return text;
  }
  if (v->isNumber()) return std::to_string(v->asInt());
  return v->asString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

Bytes DuvOride0Vuvazazedo::terminalTimeBytes(const std::string& terminalTime) {
  // Takes the characters two at a time, so "250131093000" gives 25, 1, 31, 9, 30, 0, or 19 01 1F
  // 09 1E 00 in hex. The loop condition leaves out a last character without a partner. The digits
  // are not checked here, so callers use isTwelveDigits first.
  Bytes out;
  for (size_t i = 0; i + 1 < terminalTime.size(); i += 2)
    out.push_back(static_cast<uint8_t>((terminalTime[i] - '0') * 10 + (terminalTime[i + 1] - '0')));
  return out;
}

std::vector<std::string> DuvOride0Vuvazazedo::cutIntoPieces(const std::string& hex) {
  std::vector<std::string> pieces;
  // An empty text still makes one empty piece, so a transfer without data has a piece 1 to send. A
  // text of 1000 characters is cut into 480, 480 and 40.
  if (hex.empty()) return {std::string()};
  for (size_t at = 0; at < hex.size(); at += kPieceChars) pieces.push_back(hex.substr(at, kPieceChars));
  return pieces;
}

Bytes DuvOride0Vuvazazedo::longIntToNSData(int32_t value) {
  // The shifts work on the unsigned form, so a negative value keeps its two's complement bits: -2
  // becomes FF FF FF FE.
  const auto v = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

void DuvOride0Vuvazazedo::appendTagDataToCmdDataWithTagId(uint8_t tag1, uint8_t tag2, Bytes& cmdData,
                                                           const std::string& hex) {
  // The text is converted first so that the length field counts the bytes really appended. Tag
  // bytes 9F 02 with "112233" add 9F 02 00 03 11 22 33.
  const Bytes value = bytesOf(hex);
  cmdData.push_back(tag1);
  cmdData.push_back(tag2);
  appendBigEndian16(cmdData, static_cast<int64_t>(value.size()));
  append(cmdData, value);
}

// The short way for commands that need no change to the working record or the engine's history
// before they go out. Operations that must reset something run the pre-check themselves and do the
// reset between check and send.
bool DuvOride0Vuvazazedo::sendWithLead(const char* name, const Bytes& extra) {
  if (!isPassedCheckingBeforeSendCommand(name)) return false;
  Bytes data{0x10};
  append(data, extra);
  return prepareAndSend(name, std::move(data));
}

// Keeps a result of the previous transaction from being sent into a new one: the delayed work
// under kKeyOnlineAgain is cancelled and the kept text dropped. The EMV starts pass true, after
// which sendOnlineProcessResultAgain returns at once. The card check passes false and leaves that
// mark as it was.
void DuvOride0Vuvazazedo::onlineResultReset(bool clearCalled) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  cancelScheduled(kKeyOnlineAgain);
  t.tempOnlineProcessResult.clear();
  if (clearCalled) t.isCalledSendOnlineProcessResult = false;
}

// ---------------------------------------------------------------------------------------------
// Keys, device information, terminal settings

void DuvOride0Vuvazazedo::getDeviceInfo() {
  requestDeviceInfo(false);
}

// Presence has no command of its own. The same request as for the device information goes out, and
// only the mark in the working record tells the two apart.
void DuvOride0Vuvazazedo::isDeviceHere() {
  requestDeviceInfo(true);
}

void DuvOride0Vuvazazedo::requestDeviceInfo(bool presence) {
  // The presence mark belongs to the query that goes out: one left from a presence query that a
  // device-information request replaced would report the information as a bare "device here".
  objCmdTempData().isGettingProductInfo = presence;
  testStateWithTimer();
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_GetDeviceInfo_0x08")) return;
  // Runs after the pre-check, so a refused request leaves the engine's history as it was.
  GA_GenericAudioController::sharedController().clearCommandHistory();
  prepareAndSend("kCmdSet_GetDeviceInfo_0x08", {0x10});
}

void DuvOride0Vuvazazedo::getKsn() {
  sendWithLead("kCmdSet_getKsn_0x2A");
}

// The tag bytes follow the lead byte directly: "9F1A" is sent as 10 9F 1A.
void DuvOride0Vuvazazedo::readTerminalSetting(const std::string& tagHex) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_ReadTerminalSetting_0x48")) return;
  GA_GenericAudioController::sharedController().clearCommandHistory();
  Bytes data{0x10};
  append(data, bytesOf(tagHex));
  prepareAndSend("kCmdSet_ReadTerminalSetting_0x48", std::move(data));
}

// The text is not parsed here, so a well-formed TLV is the caller's duty. Its bytes follow the
// lead byte as they are.
void DuvOride0Vuvazazedo::updateTerminalSetting(const std::string& tlvHex) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_UpdateTerminalSetting_0x46")) return;
  GA_GenericAudioController::sharedController().clearCommandHistory();
  Bytes data{0x10};
  append(data, bytesOf(tlvHex));
  prepareAndSend("kCmdSet_UpdateTerminalSetting_0x46", std::move(data));
}

// ---------------------------------------------------------------------------------------------
// Card and EMV transaction

void DuvOride0Vuvazazedo::checkCard() {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_CheckCardStatus_0x7A")) return;
  // This form carries no time-out, order or random number; the data is the lead byte alone.
  sendCheckCard({0x10});
}

void DuvOride0Vuvazazedo::checkCardAgain() {
  // Takes a copy of the data last built, so the settings are neither read nor checked a second
  // time, and later changes to the working record cannot reach it. With nothing recorded it falls
  // back to the plain form of checkCard().
  Bytes data = objCmdTempData().currCmdData;
  if (data.empty()) data = {0x10};
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_CheckCardStatus_0x7A")) return;
  sendCheckCard(std::move(data));
}

// Expects the pre-check to have passed already; all three callers run it first. The online result,
// the ignore list and the engine's history are cleared before the command goes out, so nothing
// from an earlier exchange is applied to this check.
void DuvOride0Vuvazazedo::sendCheckCard(Bytes data) {
  onlineResultReset(false);
  objCmdTempData().ignoreCmdArray.clear();
  GA_GenericAudioController::sharedController().clearCommandHistory();
  prepareAndSend("kCmdSet_CheckCardStatus_0x7A", std::move(data));
}

void DuvOride0Vuvazazedo::checkCard(const Value& settings) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_CheckCardStatus_0x7A")) return;
  RovAdari0_CmdTempData& t = objCmdTempData();
  // An absent time-out, or one that cannot be read as a number, becomes 120. A readable one
  // outside the two-byte range is refused below.
  const int64_t timeout = numberSetting(settings, "checkCardTimeout").value_or(120);
  // A negative time-out has no two-byte form: refused as out of range, not sent as 0xFFFF.
  if (timeout < 0 || timeout > 65535) {
    inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
               "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: timeout is out of range.");
    return;
  }
  t.tempCheckCardTimeout = static_cast<int>(timeout);
  const std::string random = textSetting(settings, "randomNumber");
  const std::string order = textSetting(settings, "orderID");
  // An odd text would make the length byte disagree with the data: "ABC" counts as one byte but
  // converts to 0A BC, and the reader would take BC for the start of the next field. Only the
  // length is checked here, not whether the characters are hex.
  if (random.size() % 2 != 0) {
    inputError(G::ErrorType_InvalidInput, "GlobalEmvEnum_ErrorType_InvalidInput: Invalid hex format 1");
    return;
  }
  if (order.size() % 2 != 0) {
    inputError(G::ErrorType_InvalidInput, "GlobalEmvEnum_ErrorType_InvalidInput: Invalid hex format 2");
    return;
  }
  // Layout: lead byte, two-byte time-out, order length, order, random length, random. A time-out
  // of 120, order "A1B2" and random number "0F" give 10 00 78 02 A1 B2 01 0F. The two texts have
  // no fixed size, so each needs its own length byte.
  Bytes data{0x10};
  appendBigEndian16(data, timeout);
  data.push_back(lengthByte(order));
  append(data, bytesOf(order));
  data.push_back(lengthByte(random));
  append(data, bytesOf(random));
  sendCheckCard(std::move(data));
}

void DuvOride0Vuvazazedo::cancelCheckCard() {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_CancelCheckCard_0x7E")) return;
  // The timer may still be counting for the card check that is being cancelled. It is stopped
  // before the cancel goes out, so it cannot act for the old command in between.
  stopTimerInAllThread();
  prepareAndSend("kCmdSet_CancelCheckCard_0x7E", {0x10});
}

void DuvOride0Vuvazazedo::startEmv(int emvOption) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_StartEMV_0x86")) return;
  RovAdari0_CmdTempData& t = objCmdTempData();
  onlineResultReset(true);
  t.ignoreCmdArray.clear();
  // The flag stays in the working record between transactions, so each EMV start writes it.
  // Otherwise a true left by startEmv_terminalTime would carry over into this start.
  t.isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck = false;
  // Only EmvOption_Second gives 1. Each other value is sent as 0, not refused.
  prepareAndSend("kCmdSet_StartEMV_0x86", {0x10, static_cast<uint8_t>(emvOption == G::EmvOption_Second ? 1 : 0)});
}

void DuvOride0Vuvazazedo::startEmv_terminalTime(int emvOption, const std::string& terminalTime) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_StartEmvWithOtherData_0x87")) return;
  RovAdari0_CmdTempData& t = objCmdTempData();
  onlineResultReset(true);
  t.ignoreCmdArray.clear();
  t.isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck = true;
  t.isDeviceRequireLowOutputFreq = false;
  t.tempEmvOption = emvOption;
  // Checked before the text is stored or converted, because terminalTimeBytes would turn other
  // characters into meaningless values.
  if (!isTwelveDigits(terminalTime)) {
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid terminal time.");
    return;
  }
  t.tempTerminalTime = terminalTime;
  // Layout: lead byte, option, six time bytes, then 01 and the 15-byte amount block, or a single
  // 00 without an amount. That makes 24 bytes with a preset amount and 9 without.
  Bytes data{0x10, static_cast<uint8_t>(emvOption == G::EmvOption_Second ? 1 : 0)};
  append(data, terminalTimeBytes(terminalTime));
  std::optional<Bytes> block;
  // The preset was left by setAmount, which checked it before storing it. The block is built anew
  // from the stored settings, and the preset is not erased here.
  if (const Value* preset = t.amountDataDict.find(kKey_AmountDataDict_PresetAmountDict))
    block = getAmountCommandData(*preset);
  if (block) {
    data.push_back(0x01);
    append(data, *block);
  } else {
    data.push_back(0x00);
  }
  prepareAndSend("kCmdSet_StartEmvWithOtherData_0x87", std::move(data));
}

void DuvOride0Vuvazazedo::startEmvWithData(const Value& input) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_StartEmvWithOtherData_0x87")) return;
  RovAdari0_CmdTempData& t = objCmdTempData();
  // Returns nothing, so each check below can report and leave in one statement with "return
  // fail(...)".
  auto fail = [this](const std::string& what) {
    inputError(G::ErrorType_InvalidInput, "GlobalEmvEnum_ErrorType_InvalidInput: Invalid " + what);
  };
  const std::string time = textSetting(input, "terminalTime");
  if (!isTwelveDigits(time)) return fail("terminalTime");
  // Filled in the order of the key names below, which is not the order in which the values are
  // sent.
  int64_t timeouts[5] = {};
  static const char* const kTimeoutKeys[] = {"checkCardTimeout", "setAmountTimeout", "selectApplicationTimeout",
                                             "onlineProcessTimeout", "finalConfirmTimeout"};
  for (int i = 0; i < 5; ++i) {
    // All five time-outs are required here; there is no default of 120 as in checkCard. The first
    // one that is missing or out of range ends the call, and the error names its key.
    const auto v = numberSetting(input, kTimeoutKeys[i]);
    // A negative time-out has no two-byte form: refused like one too large, not sent garbled.
    if (!v || *v < 0 || *v >= 65536) return fail(kTimeoutKeys[i]);
    timeouts[i] = *v;
    // Of the five, only the card check's time-out is also kept in the working record; the others
    // exist only in the command.
    if (i == 0) t.tempCheckCardTimeout = static_cast<int>(*v);
  }
  const std::string random = textSetting(input, "randomNumber");
  const std::string order = textSetting(input, "orderID");
  if (random.size() % 2 != 0) return fail("hex format 1");
  if (order.size() % 2 != 0) return fail("hex format 2");
  // Here the option is sent as the number given, 0 to 3, while the other two starts reduce it to 0
  // or 1. An absent option means 0, but one that is present and unreadable is refused and does not
  // silently become 0.
  const auto option = numberSetting(input, "emvOption");
  if (input.contains("emvOption") && (!option || *option < 0 || *option > 3)) return fail("emvOption");
  // The resets come after the last input check, so a refused field returns before this function
  // has reset the state of the previous transaction.
  onlineResultReset(true);
  t.ignoreCmdArray.clear();
  t.isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck = false;
  t.isDeviceRequireLowOutputFreq = false;
  t.tempTerminalTime = time;
  Bytes data{0x10, static_cast<uint8_t>(option.value_or(0))};
  append(data, terminalTimeBytes(time));
  std::optional<Bytes> block;
  if (const Value* preset = t.amountDataDict.find(kKey_AmountDataDict_PresetAmountDict))
    block = getAmountCommandData(*preset);
  if (block) {
    data.push_back(0x01);
    append(data, *block);
  } else {
    data.push_back(0x00);
  }
  // Ten bytes of time-outs follow this one. The order's length byte therefore stands at offset 35
  // when an amount block is present and at offset 20 when it is not. The fields have no tags, so
  // the reader can find them by position only.
  data.push_back(0x01);
  // Set amount, check card, select application, online process, final confirm.
  for (int i : {1, 0, 2, 3, 4}) appendBigEndian16(data, timeouts[i]);
  data.push_back(lengthByte(order));
  append(data, bytesOf(order));
  data.push_back(lengthByte(random));
  append(data, bytesOf(random));
  prepareAndSend("kCmdSet_StartEmvWithOtherData_0x87", std::move(data));
}

void DuvOride0Vuvazazedo::selectApplication(int index) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_SelectApplicationList_0x06")) return;
  RovAdari0_CmdTempData& t = objCmdTempData();
  // A negative index has no byte of its own: refused like one beyond the list.
  if (index < 0 || index >= t.numOfApplicationList) {
    inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
               "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange");
    return;
  }
  // Uses up the list: with a count of 0 every index is refused, so a second choice cannot go out
  // until a new count has been stored.
  t.numOfApplicationList = 0;
  // The reader counts from 1 because 0 means cancel: index 0 is sent as 01 and index 2 as 03. Like
  // the other answers to a reader's request here, the data has no lead byte 10.
  prepareAndSend("kCmdSet_SelectApplicationList_0x06", {static_cast<uint8_t>(index + 1)});
}

void DuvOride0Vuvazazedo::cancelSelectApplication() {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_SelectApplicationList_0x06")) return;
  // After a cancel the old list can no longer be chosen from, since selectApplication refuses
  // every index while the count is 0.
  objCmdTempData().numOfApplicationList = 0;
  prepareAndSend("kCmdSet_SelectApplicationList_0x06", {0x00});
}

void DuvOride0Vuvazazedo::sendPinEntryResult(const std::string& pin) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_EnteringPin_0x0A")) return;
  // A character that is no digit has no digit value and a PIN has at most 12 digits: such a PIN
  // is refused rather than sent as bytes the reader would take for another PIN.
  if (pin.size() > 12 || !allDigits(pin)) {
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PIN.");
    return;
  }
  // One byte for each digit, holding its value and not its character: "1234" becomes 01 02 03 04.
  // An empty PIN passes the check above and gives empty data.
  Bytes data;
  for (char c : pin) data.push_back(static_cast<uint8_t>(c - '0'));
  prepareAndSend("kCmdSet_EnteringPin_0x0A", std::move(data));
}

// Bypass and cancel use the PIN command itself with a single marker byte, FF here and FE in
// cancelPinEntry. Digits go out as 0 to 9, so neither marker can be mistaken for a PIN.
void DuvOride0Vuvazazedo::bypassPinEntry() {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_EnteringPin_0x0A")) return;
  prepareAndSend("kCmdSet_EnteringPin_0x0A", {0xFF});
}

void DuvOride0Vuvazazedo::cancelPinEntry() {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_EnteringPin_0x0A")) return;
  prepareAndSend("kCmdSet_EnteringPin_0x0A", {0xFE});
}

void DuvOride0Vuvazazedo::sendServerConnectivity(bool connected) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_RequestCheckOnlineConnectivity_0x0C")) return;
  // The sense is inverted: 0 means yes and 1 means no. The final confirmation and the ID check are
  // answered the same way.
  prepareAndSend("kCmdSet_RequestCheckOnlineConnectivity_0x0C", {static_cast<uint8_t>(connected ? 0x00 : 0x01)});
}

void DuvOride0Vuvazazedo::sendOnlineProcessResult(const std::string& tlvHex) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_GetDataFromServer_0x12")) return;
  RovAdari0_CmdTempData& t = objCmdTempData();
  // The mark and the text are stored before the send so that sendOnlineProcessResultAgain can
  // repeat it without the caller. They stay until a card check or an EMV start resets them.
  t.isCalledSendOnlineProcessResult = true;
  t.tempOnlineProcessResult = tlvHex;
  // An empty text still answers the reader: the command goes out without data bytes.
  prepareAndSend("kCmdSet_GetDataFromServer_0x12", tlvHex.empty() ? Bytes{} : bytesOf(tlvHex));
}

// Does not run the send pre-check as the other operations do. Its only guard is the mark that a
// result was given in this transaction, which the EMV starts clear.
void DuvOride0Vuvazazedo::sendOnlineProcessResultAgain() {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (!t.isCalledSendOnlineProcessResult) return;
  performSelector_stopAudioAfterPressedHome(10.0);
  const std::string kept = t.tempOnlineProcessResult;
  prepareAndSend("kCmdSet_GetDataFromServer_0x12", kept.empty() ? Bytes{} : bytesOf(kept));
}

void DuvOride0Vuvazazedo::sendReferProcessResult(int result) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_Referral_0x1C")) return;
  // Only ReferralResult_Second gives 1, and other results give 0. The value 2 is used by
  // cancelReferProcess.
  prepareAndSend("kCmdSet_Referral_0x1C", {static_cast<uint8_t>(result == G::ReferralResult_Second ? 1 : 0)});
}

void DuvOride0Vuvazazedo::cancelReferProcess() {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_Referral_0x1C")) return;
  prepareAndSend("kCmdSet_Referral_0x1C", {0x02});
}

void DuvOride0Vuvazazedo::sendFinalConfirmResult(bool confirmed) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_FinalConfirm_0x24")) return;
  prepareAndSend("kCmdSet_FinalConfirm_0x24", {static_cast<uint8_t>(confirmed ? 0x00 : 0x01)});
}

void DuvOride0Vuvazazedo::sendTerminalTime(const std::string& terminalTime) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_TerminalTime_0x80")) return;
  // Only twelve digits make the six time bytes: any other text is refused as at the EMV start.
  if (!isTwelveDigits(terminalTime)) {
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid terminal time.");
    return;
  }
  prepareAndSend("kCmdSet_TerminalTime_0x80", terminalTimeBytes(terminalTime));
}

void DuvOride0Vuvazazedo::sendVerifyIDResult(bool verified) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_VerifyID_0x44")) return;
  prepareAndSend("kCmdSet_VerifyID_0x44", {static_cast<uint8_t>(verified ? 0x00 : 0x01)});
}

void DuvOride0Vuvazazedo::getEmvCardData(const Value& settings) {
  requestEmvCardData(settings, false);
}

// Both the full card read and the card-number request end here with the same command, so the
// reader cannot tell them apart. The difference lies only in the mark that the reply decoding
// reads.
void DuvOride0Vuvazazedo::requestEmvCardData(const Value& settings, bool numberOnly) {
  // The card-number-only mark belongs to the request that goes out: one left from a card-number
  // request that was refused or never answered would cut the next full card read short.
  isUsingGetEmvCardNumber_ = false;
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_getEmvCardData_0x2C")) return;
  const int64_t timeout = numberSetting(settings, "checkCardTimeout").value_or(120);
  // A negative time-out has no two-byte form: refused as out of range, not sent as 0xFFFF.
  if (timeout < 0 || timeout > 65535) {
    inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
               "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: timeout is out of range.");
    return;
  }
  // The time-out is kept in the working record only. It is not part of the command, whose data is
  // the lead byte alone.
  objCmdTempData().tempCheckCardTimeout = static_cast<int>(timeout);
  GA_GenericAudioController::sharedController().clearCommandHistory();
  // Set only once each check has passed, so a refused number request leaves the mark false.
  isUsingGetEmvCardNumber_ = numberOnly;
  prepareAndSend("kCmdSet_getEmvCardData_0x2C", {0x10});
}

// Without settings: the card check's default time-out of 120 s.
void DuvOride0Vuvazazedo::getEmvCardData() {
  requestEmvCardData(Value::dict(), false);
}

void DuvOride0Vuvazazedo::getEmvCardNumber() {
  requestEmvCardData(Value::dict(), true);
}

// ---------------------------------------------------------------------------------------------
// Encryption and piece-wise commands

void DuvOride0Vuvazazedo::encryptPin(const std::string& pin, const std::string& pan) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_encryptPin_0x40")) return;
  // The PAN and PIN fields are 10 and 6 bytes: a longer or non-digit text would shift or garble
  // the fields the reader reads, so it is refused instead of encrypted as another PIN block.
  if (pan.size() > 20 || !allDigits(pan)) {
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PAN.");
    return;
  }
  if (pin.size() > 12 || !allDigits(pin)) {
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PIN.");
    return;
  }
  // Both texts are filled with zeros on the right to a fixed width, and the true digit count goes
  // in front so the filling can be told from the number. Two digits share a byte: PIN "1234" is
  // sent as 04 12 34 00 00 00 00. The whole command is 19 bytes whatever the lengths.
  std::string panField = pan;
  panField.resize(20, '0');
  std::string pinField = pin;
  pinField.resize(12, '0');
  Bytes data{0x10, static_cast<uint8_t>(pan.size())};
  append(data, bytesOf(panField));
  data.push_back(static_cast<uint8_t>(pin.size()));
  append(data, bytesOf(pinField));
  // Overwrites the padded local copy of the PIN once it has been used. It must stay after the
  // append, since data takes its bytes from this text.
  std::fill(pinField.begin(), pinField.end(), '0');
  prepareAndSend("kCmdSet_encryptPin_0x40", std::move(data));
}

void DuvOride0Vuvazazedo::encryptData(const std::string& hex) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_encryptData_0x42")) return;
  std::vector<std::string> pieces = cutIntoPieces(hex);
  // Tested before the working record is touched, so refused input does not overwrite the pieces of
  // an earlier transfer.
  if (pieces.size() > kMaxPieces) {
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Data is too long.");
    return;
  }
  RovAdari0_CmdTempData& t = objCmdTempData();
  t.tempEncryptDataResult.clear();
  // Must be set before the send: sendPiece picks the piece by this position and not by its
  // argument.
  t.currSendEncryptDataIndex = 1;
  t.tempEncryptDataInputArray = std::move(pieces);
  sendCommand_encryptData(1);
}

void DuvOride0Vuvazazedo::updateCAPK(const Bytes& record) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_CAPK_updateCAPK_0x68")) return;
  // The record is turned into hex text so that it can share the cutter and piece store of
  // encryptData. Since both use the same fields, starting one transfer replaces the pieces of the
  // other.
  std::vector<std::string> pieces = cutIntoPieces(GA_DataUtility::nsDataToHexString(record));
  if (pieces.size() > kMaxPieces) {
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Data is too long.");
    return;
  }
  RovAdari0_CmdTempData& t = objCmdTempData();
  t.tempEncryptDataResult.clear();
  t.currSendEncryptDataIndex = 1;
  t.tempEncryptDataInputArray = std::move(pieces);
  sendCommand_updateCAPK(1);
}

// The data is chosen by the position in the working record, while the argument is only written
// into the header. A caller must therefore move the position to the same number before asking for
// the next piece.
bool DuvOride0Vuvazazedo::sendPiece(const std::string& name, int piece) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  const int index = t.currSendEncryptDataIndex;
  // Beyond the pieces nothing is sent; a position below 1 (no transfer started) would read before
  // the first piece.
  if (index < 1 || index > static_cast<int>(t.tempEncryptDataInputArray.size())) return false;
  // Header of lead byte, number of pieces and this piece's number, counted from 1. A record of 500
  // bytes makes pieces of 240, 240 and 20 bytes, and the second starts with 10 03 02.
  Bytes data{0x10, static_cast<uint8_t>(t.tempEncryptDataInputArray.size()), static_cast<uint8_t>(piece)};
  append(data, bytesOf(t.tempEncryptDataInputArray[static_cast<size_t>(index - 1)]));
  return prepareAndSend(name, std::move(data));
}

void DuvOride0Vuvazazedo::sendCommand_encryptData(int piece) {
  sendPiece("kCmdSet_encryptData_0x42", piece);
}

void DuvOride0Vuvazazedo::sendCommand_updateCAPK(int piece) {
  sendPiece("kCmdSet_CAPK_updateCAPK_0x68", piece);
}

// ---------------------------------------------------------------------------------------------
// Chip card, contactless card, CA keys

void DuvOride0Vuvazazedo::powerOnIcc() {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_PowerOnIcc_0x26")) return;
  // This reset is the reason the command does not go through sendWithLead as powerOffIcc does.
  objCmdTempData().ignoreCmdArray.clear();
  prepareAndSend("kCmdSet_PowerOnIcc_0x26", {0x10});
}

void DuvOride0Vuvazazedo::powerOffIcc() {
  sendWithLead("kCmdSet_PowerOffIcc_0x28");
}

void DuvOride0Vuvazazedo::sendApdu(const std::string& apduHex, int apduLength) {
  // A negative length has no two-byte form either: refused with the length error, not sent garbled.
  if (apduHex.size() % 2 != 0 || apduLength < 0 || apduLength > 65535) {
    reportError(G::ErrorType_InvalidInput_InvalidDataFormat,
                "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid APDU length.");
    return;
  }
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_APDU_Send_0x78")) return;
  // Both APDU operations use the same command, so each one writes this flag. A value left by the
  // other form would otherwise describe the wrong request.
  objCmdTempData().isSendApduWithPkcs7 = false;
  Bytes data;
  // The length sent is the caller's number and is not worked out from the text. "00A40400" with
  // length 4 gives 00 04 00 A4 04 00, without a lead byte 10.
  appendBigEndian16(data, apduLength);
  append(data, bytesOf(apduHex));
  prepareAndSend("kCmdSet_APDU_Send_0x78", std::move(data));
}

void DuvOride0Vuvazazedo::sendApduWithPkcs7Padding(const std::string& apduHex) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_APDU_Send_0x78")) return;
  objCmdTempData().isSendApduWithPkcs7 = true;
  // In this form the two length bytes are fixed at 0, and the caller gives no length.
  Bytes data{0x00, 0x00};
  append(data, bytesOf(apduHex));
  prepareAndSend("kCmdSet_APDU_Send_0x78", std::move(data));
}

void DuvOride0Vuvazazedo::zuvozExchangeApdu(const std::string& apduHex) {
  // An odd text is refused: converted it gains a leading 0 and so one byte more than the length
  // field (half the text length) tells the reader.
  if (apduHex.size() % 2 != 0) {
    reportError(G::ErrorType_InvalidInput_InvalidDataFormat,
                "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid APDU length.");
    return;
  }
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_ExchangeApdu_0x76")) return;
  const Bytes apdu = bytesOf(apduHex);
  // Five fixed bytes, then the APDU's size taken from the converted bytes: "00A40400" gives 10 1B
  // FF 00 00 00 04 00 A4 04 00.
  Bytes data{0x10, 0x1B, 0xFF, 0x00, 0x00};
  appendBigEndian16(data, static_cast<int64_t>(apdu.size()));
  append(data, apdu);
  prepareAndSend("kCmdSet_ExchangeApdu_0x76", std::move(data));
}

void DuvOride0Vuvazazedo::zuvozBatchExchangeApdu(const Value& entries) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_ExchangeApdu_0x76")) return;
  RovAdari0_CmdTempData& t = objCmdTempData();
  // The previous batch's values go first, before the new total and entries are stored; cleared
  // afterwards, they would be lost again.
  t.clearBatchDataTempValue();
  // A value that is no map is an empty batch (nothing sent or reported), never read as entries.
  t.totalNumberOfBatch = static_cast<int>(entries.isDict() ? entries.size() : 0);
  t.batchDataDict = entries.isDict() ? entries : Value(Value::Dict{});
  // Sends only the first entry. The rest wait in the working record, and each further call of
  // sendOneCommandFromBatch takes one more.
  sendOneCommandFromBatch("kCmdSet_ExchangeApdu_0x76");
}

void DuvOride0Vuvazazedo::sendOneCommandFromBatch(const std::string& name) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  if (t.batchDataDict.empty()) return;
  const auto first = t.batchDataDict.asDict().begin();
  // Key and entry are copied because the erase below removes the element the iterator points to.
  const std::string key = first->first;
  const Value entry = first->second;
  t.batchDataDict.erase(key);
  // Keeps the caller's key of the entry on its way, which is no longer in the dictionary once it
  // has been erased.
  t.currKeyOfSentBatch = key;
  // An entry that is no list of three texts (a caller's mistake) has its missing texts sent as
  // empty, never a read past the end of the list.
  auto part = [&entry](size_t i) { return entry.isArray() && i < entry.size() ? entry[i].asString() : std::string(); };
  std::string a = part(0);
  // A single hex digit is written as a full byte, so "5" becomes "05".
  if (a.size() == 1) a = "0" + a;
  const Bytes c = bytesOf(part(2));
  Bytes data{0x10, 0x21, 0xFF, 0x00, 0x00};
  // The length is the third text's byte count plus a constant 8, which is not measured from the
  // first two texts. A third text of 4 bytes gives 00 0C.
  appendBigEndian16(data, static_cast<int64_t>(c.size()) + 8);
  append(data, bytesOf(a));
  append(data, bytesOf(part(1)));
  append(data, c);
  t.currNumOfSentBatch += 1;
  prepareAndSend(name, std::move(data));
}

void DuvOride0Vuvazazedo::powerOnNfc(const std::string& hex) {
  sendWithLead("kCmdSet_PowerOnNfc_0x36", bytesOf(hex));
}

void DuvOride0Vuvazazedo::powerOffNfc() {
  sendWithLead("kCmdSet_PowerOffNfc_0x38");
}

void DuvOride0Vuvazazedo::nfcDataExchange(const std::string& hex, int dataLength) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_NfcDataExchange_Fast_0x3E")) return;
  Bytes data{0x10};
  // The length is the caller's figure, sent as given beside the data: "0102" with length 2 gives
  // 10 00 02 01 02.
  appendBigEndian16(data, dataLength);
  append(data, bytesOf(hex));
  prepareAndSend("kCmdSet_NfcDataExchange_Fast_0x3E", std::move(data));
}

void DuvOride0Vuvazazedo::readFelicaCardData(const std::string& hex) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_ReadFelicaCardData_0x3C")) return;
  // An odd text would gain a leading 0 on conversion, and each following half byte would move by
  // one place, so the reader would get other data than the caller meant.
  if (hex.size() % 2 != 0) {
    inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
               "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid byte length.");
    return;
  }
  Bytes data{0x10};
  append(data, bytesOf(hex));
  prepareAndSend("kCmdSet_ReadFelicaCardData_0x3C", std::move(data));
}

void DuvOride0Vuvazazedo::getCAPKList() {
  sendWithLead("kCmdSet_CAPK_getCAPKList_0x60");
}

// The caller's bytes follow the lead byte unchanged, so a location of 01 is sent as 10 01.
// findCAPKLocation and getEmvReport pass their argument on in the same way.
void DuvOride0Vuvazazedo::getCAPKDetail(const Bytes& location) {
  sendWithLead("kCmdSet_CAPK_getCAPKDetail_0x64", location);
}

void DuvOride0Vuvazazedo::findCAPKLocation(const Bytes& key) {
  sendWithLead("kCmdSet_CAPK_findCAPKLocation_0x66", key);
}

void DuvOride0Vuvazazedo::getEmvReportList() {
  sendWithLead("kCmdSet_CAPK_getEmvReportList_0x6A");
}

void DuvOride0Vuvazazedo::getEmvReport(const Bytes& report) {
  sendWithLead("kCmdSet_CAPK_getEmvReport_0x6C", report);
}

// ---------------------------------------------------------------------------------------------
// Amount

void DuvOride0Vuvazazedo::scheduleAmountError(int type, const std::string& message, bool idle) {
  RovAdari0_CmdTempData& t = objCmdTempData();
  // The state changes at once although the report comes later, so by the time the delegate hears
  // of the error the controller is already idle.
  if (idle) objDuvOride0VuvazazedoState_ = RovAdari0State_Idle;
  t.setAmountErrorType = type;
  t.setAmountErrorMessage = message;
  performSelector_onErrorForSetAmount();
}

void DuvOride0Vuvazazedo::performSelector_onErrorForSetAmount() {
  // Cancelling first makes the newest error restart the delay. The callback reads type and message
  // when it runs, so it finds the last pair stored.
  cancelScheduled(kKeyAmountError);
  schedule(kKeyAmountError, delayFor(1005), [this] { triggerCallback_onErrorForSetAmount(); });
}

void DuvOride0Vuvazazedo::triggerCallback_onErrorForSetAmount() {
  const RovAdari0_CmdTempData& r = objCmdTempData();
  reportError(r.setAmountErrorType, r.setAmountErrorMessage);
}

std::string DuvOride0Vuvazazedo::appendLeadingZeroForSetAmount(double amount, int currencyCode) {
  return LegacyAmountBlock::leadingZeroDigits(amount, currencyCode);
}

namespace {

// The amount block code takes its wording from the caller, and these are this controller's texts.
// They are built once, on first use.
const LegacyAmountTexts& rovAmountTexts() {
  static const LegacyAmountTexts texts{
      ": ", "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange",
      "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount + cashback."};
  return texts;
}

}  // namespace

// A failed check does more than return false: it schedules the error report. The controller's
// state is left alone, as the last argument is false.
bool DuvOride0Vuvazazedo::validateNumberForSetAmount(const std::string& text, int currencyCode) {
  const LegacyAmountBlock check = LegacyAmountBlock::checkNumber(text, currencyCode, rovAmountTexts());
  if (!check.ok()) scheduleAmountError(check.errorType, check.errorMessage, false);
  return check.ok();
}

std::optional<Bytes> DuvOride0Vuvazazedo::getAmountCommandData(const Value& amount) {
  // An absent amount or cashback counts as "0"; neither is an error by itself. A value given as a
  // number is turned into text with its decimals kept.
  const std::string amountText = amount.contains("amount") ? textSetting(amount, "amount") : "0";
  const std::string cashbackText = amount.contains("cashbackAmount") ? textSetting(amount, "cashbackAmount") : "0";
  // An absent currency code is no number: the refusal of a code holding letters, not of a short one.
  LegacyAmountBlock block = !amount.contains("currencyCode")
                                ? LegacyAmountBlock::currencyNotNumeric()
                                : LegacyAmountBlock::build(textSetting(amount, "currencyCode"), amountText, cashbackText,
                                                           amount.getInt("transactionType", -1), rovAmountTexts());
  // The error is scheduled here for every caller, so even the plain question isAmountValid leads
  // to a report to the delegate when the answer is no.
  if (!block.ok()) {
    scheduleAmountError(block.errorType, block.errorMessage, block.errorSetsIdle);
    return std::nullopt;
  }
  return std::move(block.block);
}

bool DuvOride0Vuvazazedo::setAmount(const Value& amount) {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_SetAmount_0x04") || !isAmountValid(amount)) return false;
  RovAdari0_CmdTempData& t = objCmdTempData();
  // The key's presence, whatever its value, means the reader is waiting for an amount. Then the
  // amount is sent now; otherwise it is only stored as the preset for a later EMV start.
  if (t.amountDataDict.contains(kKey_AmountDataDict_isRequestSetAmountByDevice)) {
    // Erased so that one request is answered once: the next setAmount without a new request stores
    // a preset and sends nothing.
    t.amountDataDict.erase(kKey_AmountDataDict_isRequestSetAmountByDevice);
    // The block is built a second time because isAmountValid keeps only the yes or no of the first
    // build.
    if (auto block = getAmountCommandData(amount)) prepareAndSend("kCmdSet_SetAmount_0x04", std::move(*block));
    return true;
  }
  // Replaces an earlier preset. startEmv_terminalTime and startEmvWithData put it into their
  // command, while startEmv does not use it.
  t.amountDataDict[kKey_AmountDataDict_PresetAmountDict] = amount;
  return true;
}

void DuvOride0Vuvazazedo::cancelSetAmount() {
  if (!isPassedCheckingBeforeSendCommand("kCmdSet_SetAmount_0x04")) return;
  // A single byte takes the place of the 15-byte amount block, so the length alone sets a cancel
  // apart from an amount.
  prepareAndSend("kCmdSet_SetAmount_0x04", {0xF4});
}

}  // namespace lumo::rivar
