/*
 * Keeps a fixed table of command names with their one-byte identifiers and turns it into a
 * dictionary value for lookup by name. The list behind entries() is the single source:
 * GetCmdSetDict() walks it and builds its result afresh, so a command added to the list appears in
 * both. The shared instance holds no data of its own, and no call has to come before another.
 */
#include "readers/rivar/legacy/DiviRod0_FormatProtocol.h"

namespace lumo::rivar {

DiviRod0_FormatProtocol& DiviRod0_FormatProtocol::sharedInstance() {
  // Built on the first call; C++ makes that initialization happen once even when several threads
  // arrive together. The reference stays valid until static objects are destroyed at program exit.
  static DiviRod0_FormatProtocol instance;
  return instance;
}

const std::vector<std::pair<std::string, uint8_t>>& DiviRod0_FormatProtocol::entries() {
  // Each name is an exact lookup key, and its hex ending is only text: the byte beside it is what
  // counts. Don't derive one from the other, since kCmdSet_ClearDisplayMessage_23 has no 0x yet
  // carries 0x23. Names must stay unique, while bytes may repeat, so a search from byte to name is
  // ambiguous: 0x90 matches three entries.
  static const std::vector<std::pair<std::string, uint8_t>> kDiviRod0Entries = {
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
      {"kCmdSet_OutputTransactionResult_0x11", 0x11},
      {"kCmdSet_PowerDown_0x4E", 0x4E},
      {"kCmdSet_TerminalTime_0x81", 0x81},
      {"kCmdSet_TerminalTime_0x80", 0x80},
      {"kCmdSet_DisplayMessage_0x21", 0x21},
      {"kCmdSet_ClearDisplayMessage_23", 0x23},
      {"kCmdSet_GetDeviceInfo_0x08", 0x08},
      {"kCmdSet_GetDeviceInfo_0x09", 0x09},
      {"kCmdSet_FinalConfirm_0x24", 0x24},
      {"kCmdSet_FinalConfirm_0x25", 0x25},
      {"kCmdSet_AmountConfirm_0x30", 0x30},
      {"kCmdSet_RequestSwipeOrInsertCard_0x32", 0x32},
      {"kCmdSet_EnteringPinForSwipeCard_0x70", 0x70},
      {"kCmdSet_EnteringPinForSwipeCard_0x71", 0x71},
      {"kCmdSet_PinEntryResult_0x33", 0x33},
      {"kCmdSet_PowerOff_0x34", 0x34},
      {"kCmdSet_RequestInsertCard_0x35", 0x35},
      {"kCmdSet_CancelCheckCard_0x7E", 0x7E},
      {"kCmdSet_ActiveSetAmount_0x7C", 0x7C},
      {"kCmdSet_StartUp_0x55", 0x55},
      {"kCmdSet_StartUp_0x66", 0x66},
      {"kCmdSet_KeyInjection_0x90", 0x90},
      {"kCmdSet_KeyInjection_0x91", 0x91},
      {"kCmdSet_OTA_0x90", 0x90},
      {"kCmdSet_OTA_0x91", 0x91},
      {"kCmdSet_InjectSessionKey_0x90", 0x90},
      {"kCmdSet_InjectSessionKey_0x91", 0x91},
      {"kCmdSet_UpdateTerminalSetting_0x46", 0x46},
      {"kCmdSet_UpdateTerminalSetting_0x47", 0x47},
      {"kCmdSet_ReadTerminalSetting_0x48", 0x48},
      {"kCmdSet_ReadTerminalSetting_0x49", 0x49},
      {"kCmdSet_GetPhoneNumber_0x72", 0x72},
      {"kCmdSet_GetPhoneNumber_0x73", 0x73},
      {"kCmdSet_CancelGetPhoneNumber_0x74", 0x74},
      {"kCmdSet_getEmvCardData_0x2C", 0x2C},
      {"kCmdSet_getEmvCardData_0x2D", 0x2D},
      {"kCmdSet_encryptData_0x42", 0x42},
      {"kCmdSet_encryptData_0x43", 0x43},
      {"kCmdSet_StartSwipe_0xFA", 0xFA},
      {"kCmdSet_CheckFirmwareVersion_0x50", 0x50},
      {"kCmdSet_CheckFirmwareVersion_0x51", 0x51},
      {"kCmdSet_StartPrintingMode_0x52", 0x52},
      {"kCmdSet_DeviceReturnAmount_0x57", 0x57},
      {"kCmdSet_PrintCommand_0x5E", 0x5E},
      {"kCmdSet_PrintCommand_0x5F", 0x5F},
      {"kCmdSet_EndPrinterOperation_0x5B", 0x5B},
      {"kCmdSet_RequestReceipt_0x59", 0x59},
      {"kCmdSet_EnableInputAmount_0x5C", 0x5C},
      {"kCmdSet_DisableInputAmount_0x5C", 0x5C},
      {"kCmdSet_VerifyID_0x44", 0x44},
      {"kCmdSet_VerifyID_0x45", 0x45},
      {"kCmdSet_onReturnFailureMessage_0x4D", 0x4D},
      {"kCmdSet_onRequestAuthorisation_0x95", 0x95},
      {"kCmdSet_onRequestFinancialTransaction_0x97", 0x97},
      {"kCmdSet_onReturnFinancialConfirmationMessage_0x93", 0x93},
  };
  return kDiviRod0Entries;
}

// The return type is written platform::Value because the class's own alias Value is not in scope
// until after the qualified method name; the body can use the short form.
platform::Value DiviRod0_FormatProtocol::GetCmdSetDict() const {
  Value::Dict table;
  // The byte is widened to int so that it is stored as a number and not as a character type; being
  // unsigned, it stays positive, so 0xF1 becomes 241.
  for (const auto& [name, id] : entries()) table.emplace(name, Value(static_cast<int>(id)));
  // The local table is not needed after this, so its contents can be handed over.
  return Value(std::move(table));
}

}  // namespace lumo::rivar
