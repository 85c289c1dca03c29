#pragma once
// The swipe reader's vocabulary: its command table (command names to one-byte IDs, tone
// frequencies, the reader's error codes and the track-data format IDs) and the field list of every
// track-data format.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

// Command names used at the call sites.
namespace RUzovedCmd {
inline constexpr const char* GetFirmwareVersion = "kCmdSet_RUzoved_GetFirmwareVersion_0x00";
inline constexpr const char* GetKsn = "kCmdSet_RUzoved_GetKsn_0x02";
inline constexpr const char* GetKsn2k = "kCmdSet_RUzoved_GetKsn_2k";
inline constexpr const char* SwipeModeFreq = "kCmdSet_RUzoved_SwipeMode_Freq";
inline constexpr const char* SwipeWithWorkingKey = "kCmdSet_RUzoved_SwipeMode_Cmd_WithWorkingKey_0x07";
inline constexpr const char* GetBatteryVoltage = "kCmdSet_RUzoved_GetBatteryVoltage_0x09";
inline constexpr const char* PinEntryMode = "kCmdSet_CPin_PinEntryMode_0x10";
inline constexpr const char* EncryptExternalDataMKSK = "kCmdSet_RUzoved_EncryptExternalData_MKSK_0x1A";
inline constexpr const char* EncryptDataWithWK = "kCmdSet_RUzoved_EncryptDataWithWK_0x1A";
inline constexpr const char* ExchangeAPDU = "kCmdSet_RUzoved_ExchangeAPDU_0x1B";
inline constexpr const char* SwipeWithRandomNumber = "kCmdSet_RUzoved_SwipeMode_Cmd_WithRandomNumber_0x1C";
inline constexpr const char* CPinSwipeWithWorkingKey = "kCmdSet_CPin_SwipeMode_Cmd_WithWorkingKey_0x1D";
inline constexpr const char* CPinSwipeWithAmount =
    "kCmdSet_CPin_SwipeMode_Cmd_WithWorkingKey_0x1E_WithAmount";
inline constexpr const char* SetMasterKey1F = "kCmdSet_RUzoved_SetMasterKey_0x1F";
inline constexpr const char* SendPINKeyLocation = "kCmdSet_CPin_SendPINKeyLocation_0x20";
inline constexpr const char* BatchExchangeAPDU = "kCmdSet_RUzoved_BatchExchangeAPDU_0x21";
inline constexpr const char* Generic22 = "kCmdSet_Generic_0x22";
inline constexpr const char* EncryptData22 = "kCmdSet_EncryptData_0x22";
inline constexpr const char* SetMasterKey22 = "kCmdSet_SetMasterKey_0x22";
inline constexpr const char* SetKey = "kCmdSet_RUzoved_SetKey_0x23";
inline constexpr const char* Acknowledgement = "kCmdSet_RUzoved_Acknowledgement_0xF1";
inline constexpr const char* PinKeyResponse = "kCmdSet_CPin_PinKeyResponse_0x98";
inline constexpr const char* EpbResult = "kCmdSet_CPin_EpbResult_0x99";
inline constexpr const char* CPinSwipeModeFreq = "kCmdSet_CPin_SwipeMode_Freq";
inline constexpr const char* CPinPinEntryModeFreq = "kCmdSet_CPin_PinEntryMode_Freq";
inline constexpr const char* TimeoutError = "kSwipeError_TimeoutError";
inline constexpr const char* CommError = "kSwipeError_CommError";
inline constexpr const char* CrcError = "kSwipeError_CrcError";
inline constexpr const char* SwipeFailError = "kSwipeError_SwipeFailError";
}  // namespace RUzovedCmd

// Field descriptors of the track-data formats.
namespace RUzovedField {
inline constexpr const char* FormatID = "kFormatPartDesc_FormatID";
inline constexpr const char* LengthOfPan = "kFormatPartDesc_LengthOfPan";
inline constexpr const char* First6DigitOfPan = "kFormatPartDesc_First6DigitOfPan";
inline constexpr const char* First4DigitOfPan = "kFormatPartDesc_First4DigitOfPan";
inline constexpr const char* Last4DigitOfPan = "kFormatPartDesc_Last4DigitOfPan";
inline constexpr const char* PAN = "kFormatPartDesc_PAN";
inline constexpr const char* ExpiryDate = "kFormatPartDesc_ExpiryDate_YYMM";
inline constexpr const char* Name26 = "kFormatPartDesc_26BytesAfterFirstCaretSymbol";
inline constexpr const char* CardHolderName = "kFormatPartDesc_CardHolderName";
inline constexpr const char* KSN = "kFormatPartDesc_KSN";
inline constexpr const char* Track1Length = "kFormatPartDesc_Track1Length";
inline constexpr const char* Track2Length = "kFormatPartDesc_Track2Length";
inline constexpr const char* Track3Length = "kFormatPartDesc_Track3Length";
inline constexpr const char* TrackLength = "kFormatPartDesc_TrackLength";
inline constexpr const char* EncTrack = "kFormatPartDesc_EncTrack";
inline constexpr const char* EncTrack1 = "kFormatPartDesc_EncTrack1";
inline constexpr const char* EncTrack2 = "kFormatPartDesc_EncTrack2";
inline constexpr const char* EncTrack3 = "kFormatPartDesc_EncTrack3";
inline constexpr const char* TrackData = "kFormatPartDesc_TrackData";
inline constexpr const char* RandomNumber = "kFormatPartDesc_RandomNumber";
inline constexpr const char* MAC = "kFormatPartDesc_MAC";
inline constexpr const char* PSAM = "kFormatPartDesc_PSAM";
inline constexpr const char* TerminalNo = "kFormatPartDesc_TerminalNo";
inline constexpr const char* IccNo = "kFormatPartDesc_IccNo";
inline constexpr const char* ServiceCode = "kFormatPartDesc_ServiceCode";
inline constexpr const char* EncryptedWorkingKey = "kFormatPartDesc_EncryptedWorkingKey";
inline constexpr const char* PartialTrack = "kFormatPartDesc_PartialTrack";
inline constexpr const char* PinEntryFlag = "kFormatPartDesc_PinEntryFlag";
inline constexpr const char* RFU = "kFormatPartDesc_RFU";
inline constexpr const char* Checksum = "kFormatPartDesc_Checksum";
}  // namespace RUzovedField

class RUzoved_FormatProtocol {
 public:
  using Value = platform::Value;

  // Name to number: one-byte IDs, and tone frequencies in Hz (2000, 5000, 7000).
  static Value GetCmdSetDict();
  // The table without its tone entries: what replies are looked up in (a tone's low byte must
  // never be taken for a reply's command ID; 7000 would shadow the track format 0x58).
  static Value GetReplyCmdSetDict();
  // Descriptor, length, descriptor, length … for the format ID; empty for unknown IDs.
  static Value GetArrFormatIdComponentDescAndLength(const Value& formatId);
  // The same as pairs.
  static std::vector<std::pair<std::string, int>> fieldList(uint8_t formatId);
  static int GetKsnExactLengthWithFormatID(const Value& formatId, int fieldLength);
  // True for the numbers that are tone frequencies rather than command IDs.
  static bool isToneEntry(int64_t number) { return number > 0xFF; }
};

}  // namespace lumo::rivar
