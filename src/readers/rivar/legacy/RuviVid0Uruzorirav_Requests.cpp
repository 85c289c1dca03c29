/*
 * Turns reader operations into requests without sending them or keeping any state between calls. A
 * builder tests its input and returns a DiviRod0Request that holds either a command name with its
 * payload or an error, so the caller must check ok() before using the data. The clearsHistory and
 * errorSetsIdle flags are instructions for the caller and are not acted on here. Large data takes
 * two steps: checkPrinterData or checkEncryptData cuts it into pieces, then pieceCommandData
 * builds the payload for one piece at a time. The name and ID lookups read the command table of
 * DiviRod0_FormatProtocol.
 */
#include <cctype>

#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/DiviRod0_FormatProtocol.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav_Wire.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace G = GlobalEmvEnum;
using Bytes = RuviVid0Uruzorirav_Wire::Bytes;
using Request = DiviRod0Request;

namespace {

constexpr const char* kDiviRod0InvalidHex = "ErrorType_InvalidInput_InvalidDataFormat: Invalid hex format.";
constexpr const char* kDiviRod0TlvEmpty = "ErrorType_InvalidInput_InputValueOutOfRange: TLV is empty.";
// The number of pieces and the piece number each travel as one byte in pieceCommandData, so 255 is
// the highest count that can be sent; 256 would wrap to 00.
constexpr size_t kDiviRod0MaxPieces = 255;
// Counted in hex digits, two per byte: 240 digits are the 120 bytes named in the error message.
constexpr size_t kDiviRod0MaxTlvDigits = 240;

// Leaves errorType at 0, which is what makes ok() true for the result.
Request divi(const char* name, Bytes data, bool clearsHistory = false) {
  Request r;
  r.cmdName = name;
  r.data = std::move(data);
  r.clearsHistory = clearsHistory;
  return r;
}

// The type must not be 0, because ok() looks only at errorType and would take the refusal for a
// request to send.
Request refused(const char* name, int type, std::string message, bool setsIdle = false) {
  return Request::refusal(name, type, std::move(message), setsIdle);
}

// A refusal of a request that empties the command history: the history is emptied before the
// request is built, so before its input is tested.
Request refusedAfterClearing(const char* name, int type, std::string message) {
  Request r = refused(name, type, std::move(message));
  r.clearsHistory = true;
  return r;
}

// Puts the byte 10 before the converted text: "9F1A" gives 10 9F 1A. Callers refuse an odd number
// of digits first, so each byte has both its digits here.
Bytes leadAnd(const std::string& hex) {
  Bytes out{0x10};
  const Bytes b = GA_DataUtility::hexStringToBytes(hex);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The cast matters where char is signed: isxdigit is undefined for negative values other than EOF.
// Empty text passes, and the length is left to the caller to test.
bool isHexText(const std::string& text) {
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// 21 voltages; the percentage is 5 for every threshold passed after the first.
constexpr double kDiviRod0BatteryVolts[] = {3.402, 3.561, 3.609, 3.63,  3.653, 3.671, 3.689,
                                            3.7,   3.713, 3.726, 3.745, 3.762, 3.783, 3.807,
                                            3.833, 3.864, 3.893, 3.927, 3.963, 4.002, 4.044};

}  // namespace

// Linear search that needs an exact match; an unknown name gives nullopt, so the caller can tell
// it from a real ID.
std::optional<int> RuviVid0Uruzorirav_Wire::getCmdIdByCmdName(const std::string& name) {
  for (const auto& [n, id] : DiviRod0_FormatProtocol::entries())
    if (n == name) return id;
  return std::nullopt;
}

// If entries share an ID, the first in table order gives the name, so reordering the table can
// change the result. An unknown ID gives an empty string.
std::string RuviVid0Uruzorirav_Wire::getCmdNameByCmdID(int id) {
  for (const auto& [n, i] : DiviRod0_FormatProtocol::entries())
    if (i == id) return n;
  return {};
}

Value RuviVid0Uruzorirav_Wire::decodeTlv(const std::string& hex) {
  return GA_DataUtility::decodeTlv(hex);
}

Value RuviVid0Uruzorirav_Wire::convertTlvHexStringToDict(const std::string& hex) {
  return GA_DataUtility::convertTlvHexStringToDict(hex);
}

int RuviVid0Uruzorirav_Wire::countOccurencesOfString(const std::string& text, const std::string& search) {
  return DuvOride0Vuvazazedo::countOccurencesOfString(text, search);
}

Bytes RuviVid0Uruzorirav_Wire::longIntToNSData(int32_t value) {
  return DuvOride0Vuvazazedo::longIntToNSData(value);
}

void RuviVid0Uruzorirav_Wire::appendTagDataToCmdDataWithTagId(uint8_t tag1, uint8_t tag2, Bytes& cmdData,
                                                              const std::string& hex) {
  DuvOride0Vuvazazedo::appendTagDataToCmdDataWithTagId(tag1, tag2, cmdData, hex);
}

// The empty test comes before the parity test because a length of 0 is even and would otherwise
// pass as valid. Both refusals still carry clearsHistory, as the successful request does.
Request RuviVid0Uruzorirav_Wire::readTerminalSetting(const std::string& tagsHex) {
  const char* name = "kCmdSet_ReadTerminalSetting_0x48";
  if (tagsHex.empty())
    return refusedAfterClearing(name, G::ErrorType_InvalidInput_InputValueOutOfRange, kDiviRod0TlvEmpty);
  if (tagsHex.size() % 2)
    return refusedAfterClearing(name, G::ErrorType_InvalidInput_InvalidDataFormat, kDiviRod0InvalidHex);
  return divi(name, leadAnd(tagsHex), true);
}

Request RuviVid0Uruzorirav_Wire::updateTerminalSetting(const std::string& tlvHex) {
  const char* name = "kCmdSet_UpdateTerminalSetting_0x46";
  if (tlvHex.empty())
    return refusedAfterClearing(name, G::ErrorType_InvalidInput_InputValueOutOfRange, kDiviRod0TlvEmpty);
  // Tested before parity, so 241 digits are reported as too long and not as bad hex. Exactly 240
  // digits pass.
  if (tlvHex.size() > kDiviRod0MaxTlvDigits)
    return refusedAfterClearing(name, G::ErrorType_InvalidInput_InputValueOutOfRange,
                                "ErrorType_InvalidInput_InputValueOutOfRange: Max TLV length is 120 bytes.");
  if (tlvHex.size() % 2)
    return refusedAfterClearing(name, G::ErrorType_InvalidInput_InvalidDataFormat, kDiviRod0InvalidHex);
  return divi(name, leadAnd(tlvHex), true);
}

Request RuviVid0Uruzorirav_Wire::startGetPhoneNumber() { return divi("kCmdSet_GetPhoneNumber_0x72", {0x10}, true); }
Request RuviVid0Uruzorirav_Wire::cancelGetPhoneNumber() { return divi("kCmdSet_CancelGetPhoneNumber_0x74", {0x02}); }
Request RuviVid0Uruzorirav_Wire::getDeviceInfo() { return divi("kCmdSet_GetDeviceInfo_0x08", {0x10}, true); }

Request RuviVid0Uruzorirav_Wire::checkCard(const Value& settings, std::optional<bool>* waitingForSwipe) {
  Bytes data{0x10};
  // Has three states: true or false sets the caller's swipe-only flag, nullopt leaves it as it
  // was.
  std::optional<bool> swipeOnly;
  const Value* mode = settings.isDict() ? settings.find("checkCardMode") : nullptr;
  if (mode && mode->isNumber()) {
    switch (mode->asInt()) {
      case 0:
        data.push_back(0x02);
        swipeOnly = true;
        break;
      case 1:
        data.push_back(0x01);
        swipeOnly = false;
        break;
      // Mode 3 sends the same payload as an unknown or missing mode, 10 alone, but it still sets
      // the flag to false. Folding it into the default case would leave an earlier swipe-only flag
      // standing.
      case 3:
        swipeOnly = false;
        break;
      default:
        break;
    }
  }
  // Written even when it is nullopt, so a value left from an earlier call does not survive. A
  // caller that doesn't need the flag may pass null.
  if (waitingForSwipe) *waitingForSwipe = swipeOnly;
  return divi("kCmdSet_CheckCardStatus_0x7A", std::move(data), true);
}

Request RuviVid0Uruzorirav_Wire::startSwipe() { return divi("kCmdSet_StartSwipe_0xFA", {0x10}, true); }
Request RuviVid0Uruzorirav_Wire::cancelCheckCard() { return divi("kCmdSet_CancelCheckCard_0x7E", {0x10}); }

// Any option other than EmvOption_Second goes out as 00; no value is refused.
Request RuviVid0Uruzorirav_Wire::startEmv(int emvOption) {
  return divi("kCmdSet_StartEMV_0x86", {0x10, static_cast<uint8_t>(emvOption == G::EmvOption_Second ? 0x01 : 0x00)});
}

Request RuviVid0Uruzorirav_Wire::selectApplication(int index, int numOfApplicationList) {
  const char* name = "kCmdSet_SelectApplicationList_0x06";
  // A negative index would go out as 00, the reader's "cancel the selection", not a choice.
  if (index < 0 || index >= numOfApplicationList)
    return refused(name, G::ErrorType_InvalidInput_InputValueOutOfRange,
                   "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange 06", true);
  // The payload counts applications from 1: index 0 goes out as 01, and index 2 of a list of 3 as
  // 03. That keeps 00 free for cancelSelectApplication, which uses the same command.
  return divi(name, {static_cast<uint8_t>(index + 1)});
}

Request RuviVid0Uruzorirav_Wire::cancelSelectApplication() { return divi("kCmdSet_SelectApplicationList_0x06", {0x00}); }
// Bypass and cancel share one command and differ only in this byte, FF against FE.
Request RuviVid0Uruzorirav_Wire::bypassPinEntry() { return divi("kCmdSet_EnteringPin_0x0A", {0xFF}); }
Request RuviVid0Uruzorirav_Wire::cancelPinEntry() { return divi("kCmdSet_EnteringPin_0x0A", {0xFE}); }
Request RuviVid0Uruzorirav_Wire::startPinEntry() { return divi("kCmdSet_EnteringPinForSwipeCard_0x70", {0x10}); }
Request RuviVid0Uruzorirav_Wire::getEmvCardData() { return divi("kCmdSet_getEmvCardData_0x2C", {0x10}, true); }

// Yes is 00 and no is 01, the reverse of the usual bool conversion, so casting the bool directly
// would swap the answers. sendServerConnectivity and sendFinalConfirmResult use the same coding.
Request RuviVid0Uruzorirav_Wire::sendVerifyIDResult(bool verified) {
  return divi("kCmdSet_VerifyID_0x44", {static_cast<uint8_t>(verified ? 0x00 : 0x01)});
}

Request RuviVid0Uruzorirav_Wire::sendServerConnectivity(bool connected) {
  return divi("kCmdSet_RequestCheckOnlineConnectivity_0x0C", {static_cast<uint8_t>(connected ? 0x00 : 0x01)});
}

Request RuviVid0Uruzorirav_Wire::sendOnlineProcessResult(const std::string& tlvHex) {
  const char* name = "kCmdSet_GetDataFromServer_0x12";
  // Zero digits pass this test on purpose of the next line, which sends an empty payload for them;
  // the terminal setting requests refuse empty text instead.
  if (tlvHex.size() % 2) return refused(name, G::ErrorType_InvalidInput_InvalidDataFormat, kDiviRod0InvalidHex);
  return divi(name, tlvHex.empty() ? Bytes{} : GA_DataUtility::hexStringToBytes(tlvHex));
}

// Shares its command with cancelReferProcess, which sends 02; here only 00 and 01 can go out.
Request RuviVid0Uruzorirav_Wire::sendReferProcessResult(int referralResult) {
  return divi("kCmdSet_Referral_0x1C",
              {static_cast<uint8_t>(referralResult == G::ReferralResult_Second ? 0x01 : 0x00)});
}

Request RuviVid0Uruzorirav_Wire::cancelReferProcess() { return divi("kCmdSet_Referral_0x1C", {0x02}); }

Request RuviVid0Uruzorirav_Wire::sendFinalConfirmResult(bool confirmed) {
  return divi("kCmdSet_FinalConfirm_0x24", {static_cast<uint8_t>(confirmed ? 0x00 : 0x01)});
}

Request RuviVid0Uruzorirav_Wire::sendTerminalTime(const std::string& time) {
  const char* name = "kCmdSet_TerminalTime_0x80";
  // Exactly 12 digits are required before the conversion, so terminalTimeBytes never gets a short
  // or non-numeric text from here. The refusal also asks for the idle state.
  if (time.size() != 12 || !GA_DataUtility::isNumeric(time))
    return refused(name, G::ErrorType_InvalidInput_InvalidDataFormat,
                   "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat", true);
  return divi(name, DuvOride0Vuvazazedo::terminalTimeBytes(time));
}

Request RuviVid0Uruzorirav_Wire::cancelSetAmount() { return divi("kCmdSet_SetAmount_0x04", {0xF4}); }
Request RuviVid0Uruzorirav_Wire::BTv4PowerOff() { return divi("kCmdSet_PowerOff_0x34", {}); }

Request RuviVid0Uruzorirav_Wire::diviRod0Ota(const std::string& hex) {
  const char* name = "kCmdSet_OTA_0x90";
  if (hex.size() % 2) return refused(name, G::ErrorType_InvalidInput_InvalidDataFormat, kDiviRod0InvalidHex);
  // The lead byte 10 is added here, while keyInjection sends the caller's bytes with nothing
  // before them.
  return divi(name, leadAnd(hex));
}

Request RuviVid0Uruzorirav_Wire::keyInjection(const std::string& hex) {
  const char* name = "kCmdSet_KeyInjection_0x90";
  if (hex.size() % 2) return refused(name, G::ErrorType_InvalidInput_InvalidDataFormat, kDiviRod0InvalidHex);
  return divi(name, GA_DataUtility::hexStringToBytes(hex));
}

Request RuviVid0Uruzorirav_Wire::injectSessionKey(const Value& keyInfo) {
  const char* name = "kCmdSet_InjectSessionKey_0x90";
  const std::string key = keyInfo.getString("encSK");
  const std::string check = keyInfo.getString("kcv");
  const Value* index = keyInfo.isDict() ? keyInfo.find("index") : nullptr;
  // Checked although the block format asks for no check: an odd or non-hex key or check value, or an
  // index beyond one byte, shifts every byte after it and the reader would take a corrupted key.
  if (key.size() % 2 || check.size() % 2 || !isHexText(key) || !isHexText(check))
    return refused(name, G::ErrorType_InvalidInput_InvalidDataFormat, kDiviRod0InvalidHex);
  // No index is index 0.
  const int64_t slot = index ? (index->isNumber() ? index->asInt() : -1) : 0;
  // An index that is present but not a number has become -1 and is refused here too. The test runs
  // on the wide value, before the cast to one byte, where 256 would turn into slot 0.
  if (slot < 0 || slot > 255)
    return refused(name, G::ErrorType_InvalidInput_InvalidDataFormat,
                   "ErrorType_InvalidInput_InvalidDataFormat: Invalid key index.");
  // A8 00 01 01, length of what follows the index byte plus one, index, key, check value.
  const auto length = static_cast<uint8_t>(key.size() / 2 + check.size() / 2 + 1);
  // Example: a key of 32 digits, a check value of 6 and index 2 give a length of 16 + 3 + 1 = 20,
  // so the block starts 10 A8 00 01 01 14 02 and 19 bytes follow.
  Bytes data{0x10, 0xA8, 0x00, 0x01, 0x01, length, static_cast<uint8_t>(slot)};
  // The key must come before the check value: one length covers both, and nothing in the payload
  // marks where the second begins.
  for (const std::string* part : {&key, &check}) {
    const Bytes b = GA_DataUtility::hexStringToBytes(*part);
    data.insert(data.end(), b.begin(), b.end());
  }
  return divi(name, std::move(data));
}

// Each timeout takes two bytes, high byte first: 300 goes out as 01 2C. Two bytes hold 0 to 65535,
// and the mode has one byte.
Request RuviVid0Uruzorirav_Wire::startPrinting(int mode, int printNextDataTimeout, int noPaperTimeout) {
  return divi("kCmdSet_StartPrintingMode_0x52",
              {0x10, static_cast<uint8_t>(mode), static_cast<uint8_t>(printNextDataTimeout >> 8),
               static_cast<uint8_t>(printNextDataTimeout), static_cast<uint8_t>(noPaperTimeout >> 8),
               static_cast<uint8_t>(noPaperTimeout)},
              true);
}

Request RuviVid0Uruzorirav_Wire::disableInputAmount() {
  return divi("kCmdSet_DisableInputAmount_0x5C", {0x10, 0x01}, true);
}

// ---- pieces ----

std::optional<std::vector<std::string>> RuviVid0Uruzorirav_Wire::cutIntoDiviRod0Pieces(const std::string& hex) {
  std::vector<std::string> pieces = DuvOride0Vuvazazedo::cutIntoPieces(hex);
  // The limit applies to the number of pieces, so it can only be tested after cutting. With 240
  // bytes to a piece, 255 pieces hold 61200 bytes.
  if (pieces.size() > kDiviRod0MaxPieces) return std::nullopt;
  return pieces;
}

std::optional<Bytes> RuviVid0Uruzorirav_Wire::pieceCommandData(const std::vector<std::string>& pieces,
                                                          int pieceNumber) {
  // Piece number 0 (or below) would read before the first piece: a crash, not a piece to send.
  if (pieceNumber < 1 || static_cast<size_t>(pieceNumber) > pieces.size()) return std::nullopt;
  // Example: piece 2 of 3 starts 10 03 02, followed by the bytes of pieces[1], since numbers count
  // from 1 and the vector from 0. The count fits its byte when the pieces come from
  // cutIntoDiviRod0Pieces.
  Bytes data{0x10, static_cast<uint8_t>(pieces.size()), static_cast<uint8_t>(pieceNumber)};
  const Bytes b = GA_DataUtility::hexStringToBytes(pieces[static_cast<size_t>(pieceNumber) - 1]);
  data.insert(data.end(), b.begin(), b.end());
  return data;
}

Request RuviVid0Uruzorirav_Wire::checkPrinterData(const Value& receipt, std::vector<std::string>* pieces) {
  const char* name = "kCmdSet_PrintCommand_0x5E";
  const int type = G::ErrorType_InvalidInput_InvalidDataFormat;
  // The type is tested first because asBytes below relies on it.
  if (!receipt.isBytes())
    return refused(name, type, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Not array of NSData.", true);
  const Bytes bytes = receipt.asBytes();
  if (bytes.empty())
    return refused(name, type, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Receipt data length is zero.",
                   true);
  auto cut = cutIntoDiviRod0Pieces(GA_DataUtility::nsDataToHexString(bytes));
  if (!cut) return refused(name, type, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Data is too long.", true);
  // Reached only on success: after a refusal the caller's vector keeps its former content, so ok()
  // must be checked before the pieces are used.
  if (pieces) *pieces = std::move(*cut);
  // The payload stays empty because the receipt travels in the pieces, through pieceCommandData.
  return divi(name, {});
}

Request RuviVid0Uruzorirav_Wire::checkEncryptData(const std::string& hex, std::vector<std::string>* pieces) {
  const char* name = "kCmdSet_encryptData_0x42";
  // Too many pieces is the one reason for refusal here; unlike checkPrinterData, there is no
  // separate test for empty input.
  auto cut = cutIntoDiviRod0Pieces(hex);
  if (!cut)
    return refused(name, G::ErrorType_InvalidInput_InvalidDataFormat,
                   "ErrorType_InvalidInput_InvalidDataFormat: Data is too long.", true);
  if (pieces) *pieces = std::move(*cut);
  return divi(name, {});
}

std::string RuviVid0Uruzorirav_Wire::batteryVoltageToPercentage(const std::string& volts) {
  // Text that does not start with a number gives 0, which passes no threshold and ends as "0".
  const double v = std::strtod(volts.c_str(), nullptr);
  int passed = 0;
  for (const double threshold : kDiviRod0BatteryVolts) {
    // Stopping at the first threshold not passed needs the table in ascending order. A voltage
    // equal to a threshold does not pass it, and the negated form also stops on NaN.
    if (!(v > threshold)) break;
    ++passed;
  }
  // Example: "3.7" passes the seven thresholds up to 3.689 but not 3.7 itself, giving 5 * 6 = 30.
  // Above 4.044 all 21 are passed, giving 100. The separate case for none passed prevents -5.
  return std::to_string(passed == 0 ? 0 : 5 * (passed - 1));
}

}  // namespace lumo::rivar
