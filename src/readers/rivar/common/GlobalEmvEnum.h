#pragma once
// The global reader enum: one integer space of results, statuses, options and error types shared
// by the integrated reader controller, its facades and the old-firmware controllers. The
// old-firmware controllers report and accept these values unchanged; the integrated controller
// turns them into the index within their family (the device value) for direct listeners.
#include <string>

namespace lumo::rivar {

namespace GlobalEmvEnum {

// Data format of an APDU or NFC exchange.
inline constexpr int DataFormat_Plain = 5;
inline constexpr int DataFormat_Pkcs7 = 6;

// Amount input type.
inline constexpr int AmountInputType_First = 9;

// Battery.
inline constexpr int BatteryStatus_Low = 31;
inline constexpr int BatteryStatus_CriticallyLow = 32;

// EMV start option: the second is sent to the reader as 01, anything else as 00.
inline constexpr int EmvOption_First = 33;
inline constexpr int EmvOption_Second = 34;

// Referral result: the second is sent as 01, anything else as 00.
inline constexpr int ReferralResult_First = 96;
inline constexpr int ReferralResult_Second = 97;

// Check-card result (35 also while no result has come).
inline constexpr int CheckCardResult_NoCard = 35;
inline constexpr int CheckCardResult_InsertedCard = 36;
inline constexpr int CheckCardResult_NotIcc = 37;
inline constexpr int CheckCardResult_BadSwipe = 38;
inline constexpr int CheckCardResult_MagStripe = 39;
inline constexpr int CheckCardResult_MagStripeServiceCode = 42;
inline constexpr int CheckCardResult_Last = 45;

// Error types.
inline constexpr int ErrorType_InvalidInput = 46;
inline constexpr int ErrorType_InvalidInput_NotNumeric = 47;
inline constexpr int ErrorType_InvalidInput_InputValueOutOfRange = 48;
inline constexpr int ErrorType_InvalidInput_InvalidDataFormat = 49;
inline constexpr int ErrorType_InvalidInput_NoAcceptAmountForThisTransactionType = 50;
inline constexpr int ErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType = 51;
inline constexpr int ErrorType_UnknownCommandStatus = 52;
inline constexpr int ErrorType_IllegalStateException = 53;
inline constexpr int ErrorType_CommLinkUninitialized = 54;
inline constexpr int ErrorType_CommError = 55;
inline constexpr int ErrorType_CommandNotAvailable = 56;
inline constexpr int ErrorType_Unknown = 57;
inline constexpr int ErrorType_DeviceBusy = 59;
inline constexpr int ErrorType_AudioFailToStart = 60;
inline constexpr int ErrorType_BTv2FailToStart = 61;
inline constexpr int ErrorType_BTv4FailToStart = 62;
inline constexpr int ErrorType_InvalidFunctionInAudioMode = 63;
inline constexpr int ErrorType_InvalidFunctionInBTv2Mode = 64;
inline constexpr int ErrorType_InvalidFunctionInBTv4Mode = 65;
inline constexpr int ErrorType_BTv4Unsupported = 66;
inline constexpr int ErrorType_BTv4AlreadyConnected = 67;
inline constexpr int ErrorType_AudioBackgroundTimeout = 68;
inline constexpr int ErrorType_AudioNotYetStarted = 69;
inline constexpr int ErrorType_AudioRecordingPermissionDenied = 70;
inline constexpr int ErrorType_AudioFailToStart_OtherAudioIsPlaying = 71;

// Transaction result: 72-88 by the reader's result byte.
inline constexpr int TransactionResult_First = 72;
inline constexpr int TransactionResult_Last = 88;

// Transaction type (sent as 04, 08, 02, 06, 10, 12, 14).
inline constexpr int TransactionType_First = 89;
inline constexpr int TransactionType_Last = 95;

// Display message (98-133), currency character (134-172), PIN entry result (173-180), printer
// result (181-185), terminal-setting status (186-190), phone-number result (191-195), card wait
// mode (196-202), NFC and Felica data status (203-205), PIN entry source (206, 207).
inline constexpr int DisplayText_First = 98;
inline constexpr int CurrencyCharacter_First = 134;
inline constexpr int CurrencyCharacter_Last = 172;
inline constexpr int TerminalSettingStatus_Success = 186;
inline constexpr int NfcDataStatus_Data = 203;

}  // namespace GlobalEmvEnum

// The device value of a global value (its index within its family). Values of no family (4 to
// 30, 52, 198, 199, 201, below 0 or above 207) log a mapping error and give 0.
int convertGlobalEmvEnumToEmvDeviceEnum(int global);
// Device currency characters 0 to 38 become 134 to 172; any other value logs and gives 0.
int convertEmvDeviceEnumToGlobalEnum_CurrencyCharacter(int device);
// Inputs handed to the old-firmware controllers: device values to global values.
int convertEmvDeviceEnumToGlobalEnum_TransactionType(int device);  // 0-6 -> 89-95, else 89
int convertEmvDeviceEnumToGlobalEnum_EmvOption(int device);        // 1 -> 34, else 33
int convertEmvDeviceEnumToGlobalEnum_AmountInputType(int device);  // 0-2 -> 9-11, else 9

// The member name of an error type ("ErrorType_CommError"), empty for other values.
std::string errorTypeName(int global);

}  // namespace lumo::rivar
