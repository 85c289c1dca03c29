/*
 * Holds the command vocabulary as one ordered list of name and identifier pairs and turns it into
 * a dictionary on request. The list is the single source: GetCmdSetDict copies it afresh for each
 * caller, so changing a returned dictionary affects neither the list nor later calls. Names are
 * the keys, so two names may carry the same identifier without one replacing the other.
 */
#include "readers/rivar/legacy/RovAdari0_FormatProtocol.h"

namespace lumo::rivar {

RovAdari0_FormatProtocol& RovAdari0_FormatProtocol::sharedInstance() {
  // Initialised on the first call, and once even with several threads, as the language guarantees
  // for local statics. The object has no state of its own; the vocabulary is in entries.
  static RovAdari0_FormatProtocol instance;
  return instance;
}

// The list is built once and returned by reference, so callers can walk it without a copy. It is
// not sorted by identifier (0x0D comes before 0x0C), so a search by number has to go through it in
// order. For 0x87 such a search meets kCmdSet_StartEMVResult_0x87 first, and code that means
// kCmdSet_StartEmvWithOtherData_0x87 has to go by name.
const std::vector<std::pair<std::string, uint8_t>>& RovAdari0_FormatProtocol::entries() {
  // 82 names, every name of the vocabulary once: a count of 85 would need names it does not have.
  static const std::vector<std::pair<std::string, uint8_t>> kEntries = {
      {"kCmdSet_Ack_0xF1", 0xF1},
      {"kCmdSet_CheckCardStatus_0x7A", 0x7A},
      {"kCmdSet_CheckCardStatus_0x7B", 0x7B},
      {"kCmdSet_StartEMV_0x86", 0x86},
      {"kCmdSet_StartEMVResult_0x87", 0x87},
      {"kCmdSet_SetAmount_0x04", 0x04},
      {"kCmdSet_SetAmount_0x05", 0x05},
      {"kCmdSet_SelectApplicationList_0x06", 0x06},
      {"kCmdSet_SelectApplicationList_0x07", 0x07},
      {"kCmdSet_EnteringPin_0x0A", 0x0A},
      {"kCmdSet_EnteringPin_0x0B", 0x0B},
      {"kCmdSet_RequestCheckOnlineConnectivity_0x0D", 0x0D},
      {"kCmdSet_RequestCheckOnlineConnectivity_0x0C", 0x0C},
      {"kCmdSet_onRequestOnlineProcess_0x0F", 0x0F},
      {"kCmdSet_GetDataFromServer_0x12", 0x12},
      {"kCmdSet_BatchDataCapture_0x15", 0x15},
      {"kCmdSet_TransactionLog_0x17", 0x17},
      {"kCmdSet_ReversalData_0x19", 0x19},
      {"kCmdSet_RequestAdvice_0x1B", 0x1B},
      {"kCmdSet_Referral_0x1D", 0x1D},
      {"kCmdSet_Referral_0x1C", 0x1C},
      {"kCmdSet_OutputGlobalEmvEnum_TransactionResult_0x11", 0x11},
      {"kCmdSet_PowerDown_0x4E", 0x4E},
      {"kCmdSet_TerminalTime_0x81", 0x81},
      {"kCmdSet_TerminalTime_0x80", 0x80},
      {"kCmdSet_DisplayMessage_0x21", 0x21},
      {"kCmdSet_ClearDisplayMessage_23", 0x23},
      {"kCmdSet_GetDeviceInfo_0x08", 0x08},
      {"kCmdSet_GetDeviceInfo_0x09", 0x09},
      {"kCmdSet_FinalConfirm_0x24", 0x24},
      {"kCmdSet_FinalConfirm_0x25", 0x25},
      {"kCmdSet_PowerOnIcc_0x26", 0x26},
      {"kCmdSet_PowerOnIcc_0x27", 0x27},
      {"kCmdSet_PowerOffIcc_0x28", 0x28},
      {"kCmdSet_PowerOffIcc_0x29", 0x29},
      {"kCmdSet_APDU_Send_0x78", 0x78},
      {"kCmdSet_APDU_Receive_0x79", 0x79},
      {"kCmdSet_getKsn_0x2A", 0x2A},
      {"kCmdSet_getKsn_0x2B", 0x2B},
      {"kCmdSet_PowerOnNfc_0x36", 0x36},
      {"kCmdSet_PowerOnNfc_0x37", 0x37},
      {"kCmdSet_PowerOffNfc_0x38", 0x38},
      {"kCmdSet_PowerOffNfc_0x39", 0x39},
      {"kCmdSet_NfcDataExchange_0x3A", 0x3A},
      {"kCmdSet_NfcDataExchange_Fast_0x3E", 0x3E},
      {"kCmdSet_NfcDataExchange_0x3B", 0x3B},
      {"kCmdSet_getEmvCardData_0x2C", 0x2C},
      {"kCmdSet_getEmvCardData_0x2D", 0x2D},
      {"kCmdSet_encryptPin_0x40", 0x40},
      {"kCmdSet_encryptPin_0x41", 0x41},
      {"kCmdSet_encryptData_0x42", 0x42},
      {"kCmdSet_encryptData_0x43", 0x43},
      {"kCmdSet_CancelCheckCard_0x7E", 0x7E},
      {"kCmdSet_ReadFelicaCardData_0x3C", 0x3C},
      {"kCmdSet_ReadFelicaCardData_0x3D", 0x3D},
      {"kCmdSet_UpdateTerminalSetting_0x46", 0x46},
      {"kCmdSet_UpdateTerminalSetting_0x47", 0x47},
      {"kCmdSet_ReadTerminalSetting_0x48", 0x48},
      {"kCmdSet_ReadTerminalSetting_0x49", 0x49},
      {"kCmdSet_ExchangeApdu_0x76", 0x76},
      {"kCmdSet_ExchangeApdu_0x77", 0x77},
      {"kCmdSet_StartEmvWithOtherData_0x87", 0x87},
      {"kCmdSet_CheckFirmwareVersion_0x50", 0x50},
      {"kCmdSet_CheckFirmwareVersion_0x51", 0x51},
      {"kCmdSet_CAPK_getCAPKList_0x60", 0x60},
      {"kCmdSet_CAPK_getCAPKList_0x61", 0x61},
      {"kCmdSet_CAPK_getCAPKDetail_0x64", 0x64},
      {"kCmdSet_CAPK_getCAPKDetail_0x65", 0x65},
      {"kCmdSet_CAPK_findCAPKLocation_0x66", 0x66},
      {"kCmdSet_CAPK_findCAPKLocation_0x67", 0x67},
      {"kCmdSet_CAPK_updateCAPK_0x68", 0x68},
      {"kCmdSet_CAPK_updateCAPK_0x69", 0x69},
      {"kCmdSet_CAPK_getEmvReportList_0x6A", 0x6A},
      {"kCmdSet_CAPK_getEmvReportList_0x6B", 0x6B},
      {"kCmdSet_CAPK_getEmvReport_0x6C", 0x6C},
      {"kCmdSet_CAPK_getEmvReport_0x6D", 0x6D},
      {"kCmdSet_VerifyID_0x44", 0x44},
      {"kCmdSet_VerifyID_0x45", 0x45},
      {"kCmdSet_onReturnFailureMessage_0x4D", 0x4D},
      {"kCmdSet_onRequestAuthorisation_0x95", 0x95},
      {"kCmdSet_onRequestFinancialTransaction_0x97", 0x97},
      {"kCmdSet_onReturnFinancialConfirmationMessage_0x93", 0x93},
  };
  return kEntries;
}

platform::Value RovAdari0_FormatProtocol::GetCmdSetDict() const {
  Value::Dict table;
  // emplace keeps the first entry when a name occurs twice, so a duplicate name added to the list
  // would be dropped without notice. The identifier is widened to int, making 0xF1 the number 241.
  for (const auto& [name, id] : entries()) table.emplace(name, Value(static_cast<int>(id)));
  return Value(std::move(table));
}

}  // namespace lumo::rivar
