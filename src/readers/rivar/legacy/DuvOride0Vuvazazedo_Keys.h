/*
 * Defines the texts by which pieces of delayed work are named, so that code in different source
 * files refers to the same piece through one constant instead of a repeated literal. It holds
 * constants only, with no state and no scheduling. Being inline, each constant is one object
 * across the sources that include the header. The texts all differ and must stay so, since two
 * pieces of work under one text could not be told apart.
 */
#pragma once
// Keys of the old-firmware EMV reader controller's delayed work on the main loop (shared by its
// source files).
namespace lumo::rivar::RovAdari0Keys {

inline constexpr const char* kKeyFirstSend = "firstSend";
inline constexpr const char* kKeyResend = "resend";
inline constexpr const char* kKeyTimerCheck = "timerCheck";
inline constexpr const char* kKeyOnlineAgain = "sendOnlineProcessResultAgain";
inline constexpr const char* kKeyBackgroundStop = "stopAudioAfterPressedHome";
// Begins with the whole text of kKeyBackgroundStop, so keys have to be compared in full; a prefix
// match would take this one for the other.
inline constexpr const char* kKeyQuietStop = "stopAudioAfterPressedHome_WithoutBackgroundError";
inline constexpr const char* kKeyCompleteAck = "completeGeneratingAck";
inline constexpr const char* kKeyWaitingForCard = "performSelector_onWaitingForCard";
inline constexpr const char* kKeyAmountError = "triggerCallback_onErrorForSetAmount";

// Delayed reports of the reply decoding.
inline constexpr const char* kReportDeviceHere = "performSelector_onDeviceHere";
inline constexpr const char* kReportKsn = "performSelector_onReturnKsn";
inline constexpr const char* kReportDeviceInfo = "performSelector_onReturnDeviceInfo";
inline constexpr const char* kReportSetAmount = "performSelector_onRequestSetAmount";
inline constexpr const char* kReportTerminalTime = "performSelector_onRequestTerminalTime";
inline constexpr const char* kReportSelectApplication = "performSelector_onRequestSelectApplication";
inline constexpr const char* kReportPinEntry = "performSelector_onRequestPinEntry";
inline constexpr const char* kReportConnectivity = "performSelector_onRequestCheckServerConnectivity";
inline constexpr const char* kReportOnlineProcess = "performSelector_onRequestOnlineProcess";
inline constexpr const char* kReportFinalConfirm = "performSelector_onRequestFinalConfirm";
inline constexpr const char* kReportVerifyID = "performSelector_onRequestVerifyID";
inline constexpr const char* kReportCheckCard = "performSelector_onReturnCheckCardResult";
inline constexpr const char* kReportTransactionResult = "performSelector_onReturnTransactionResult";
inline constexpr const char* kReportEncryptData = "performSelector_onReturnEncryptDataResult";

}  // namespace lumo::rivar::RovAdari0Keys
