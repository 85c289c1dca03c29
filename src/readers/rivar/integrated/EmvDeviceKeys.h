/*
 * Supplies the string keys under which the integrated controller stores and finds values in its
 * loosely typed records. Writer and reader of a value are tied together only by these strings, so
 * a wrong key compiles and simply finds nothing. The controller parks a command by keeping its
 * name and input in the product record until Init has identified the reader, then removes both and
 * replays it. The product IDs at the end are values stored in that record, not keys.
 */
#pragma once
// Keys of the integrated reader controller's records: the generic callback record, the command
// record and the product record (the amount record's keys are those of the old-firmware audio
// controller).
#include "readers/rivar/legacy/RovAdari0_CmdTempData.h"

namespace lumo::rivar {

// Generic callback record.
inline constexpr const char* kKey_Wrapper_CallbackName = "kKey_Wrapper_CallbackName";
// Also used in the product record, where it holds the name of the operation parked until after
// Init. Its presence is what tells continuePreviousCommandAfterInit that something is waiting.
inline constexpr const char* kKey_Wrapper_FunctionName = "kKey_Wrapper_FunctionName";
inline constexpr const char* kKey_Wrapper_EnumValue1 = "kKey_Wrapper_EnumValue1";
inline constexpr const char* kKey_Wrapper_EnumValue2 = "kKey_Wrapper_EnumValue2";
inline constexpr const char* kKey_Wrapper_IntValue1 = "kKey_Wrapper_IntValue1";
inline constexpr const char* kKey_Wrapper_IntValue2 = "kKey_Wrapper_IntValue2";
inline constexpr const char* kKey_Wrapper_IntValue3 = "kKey_Wrapper_IntValue3";
inline constexpr const char* kKey_Wrapper_StringData1 = "kKey_Wrapper_StringData1";
inline constexpr const char* kKey_Wrapper_StringData2 = "kKey_Wrapper_StringData2";
inline constexpr const char* kKey_Wrapper_StringData3 = "kKey_Wrapper_StringData3";
inline constexpr const char* kKey_Wrapper_BoolStatus1 = "kKey_Wrapper_BoolStatus1";
inline constexpr const char* kKey_Wrapper_DictData = "kKey_Wrapper_DictData";
inline constexpr const char* kKey_Wrapper_ArrayData1 = "kKey_Wrapper_ArrayData1";
inline constexpr const char* kKey_Wrapper_ArrayData2 = "kKey_Wrapper_ArrayData2";
inline constexpr const char* kKey_Wrapper_NSObject = "kKey_Wrapper_NSObject";
inline constexpr const char* kKey_Wrapper_NSDataData = "kKey_Wrapper_NSDataData";
inline constexpr const char* kKey_Wrapper_EncryptionMethod = "kKey_Wrapper_EncryptionMethod";

// Command record.
inline constexpr const char* kKey_AllCommandData_vendorToken = "kKey_AllCommandData_vendorToken";
inline constexpr const char* kKey_AllCommandData_vendorID = "kKey_AllCommandData_vendorID";
inline constexpr const char* kKey_AllCommandData_PreviousChannelData = "kKey_AllCommandData_PreviousChannelData";
// The value "isDeviceHere" makes the step after Init answer with onReturnDeviceHere instead of
// replaying an operation.
inline constexpr const char* kKey_AllCommandData_getDeviceInfoType = "kKey_AllCommandData_getDeviceInfoType";
inline constexpr const char* kKey_AllCommandData_OTA_resendCount = "kKey_AllCommandData_OTA_resendCount";
inline constexpr const char* kKey_AllCommandData_OTA_resendTimeout = "kKey_AllCommandData_OTA_resendTimeout";
inline constexpr const char* kKey_AllCommandData_IsGetMagStripeCardNumber = "kKey_AllCommandData_IsGetMagStripeCardNumber";
inline constexpr const char* kKey_AllCommandData_IsGetEmvCardNumber = "kKey_AllCommandData_IsGetEmvCardNumber";
inline constexpr const char* kKey_AllCommandData_IsAfterSwipeStartPinEnty = "kKey_AllCommandData_IsAfterSwipeStartPinEnty";
// Counts only while Init is the current command. The first old-firmware frame that arrives then
// erases it and triggers the Bluetooth hand-off.
inline constexpr const char* kKey_AfterRec0x66AndSent0x50_Waiting0x51or0x5001 =
    "kKey_AfterRec0x66AndSent0x50_Waiting0x51or0x5001";

// Product record.
inline constexpr const char* kKey_deviceProductDict_deviceProductID = "kKey_deviceProductDict_deviceProductID";
inline constexpr const char* kKey_deviceProductDict_FirmwareMaxReceiveBlockSize =
    "kKey_deviceProductDict_FirmwareMaxReceiveBlockSize";
// Boolean, written by setLogChannelCommand.
inline constexpr const char* kKey_deviceProductDict_IsLogChannelCommand = "kKey_deviceProductDict_IsLogChannelCommand";
inline constexpr const char* kKey_deviceProductDict_CheckCardTimeout = "kKey_deviceProductDict_CheckCardTimeout";
inline constexpr const char* kKey_CmdNameAfterInitCmd = "kKey_CmdNameAfterInitCmd";
// Input of the parked operation, which may include a PIN or keys. It is erased together with the
// operation's name before the replay is queued, so it must be copied out first.
inline constexpr const char* kKey_CmdDataDictAfterInitCmd = "kKey_CmdDataDictAfterInitCmd";

// Product IDs of the old-firmware readers.
inline constexpr const char* kProductID_OldFW_ZedAveri = "ProductID_OldFW_ZedAveri";
// Stored for both Bluetooth variants, so this ID alone does not tell Bluetooth 2 from Bluetooth
// LE. Old firmware on the audio jack gets the other ID.
inline constexpr const char* kProductID_OldFW_DiviRod = "ProductID_OldFW_DiviRod";

}  // namespace lumo::rivar
