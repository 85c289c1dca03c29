#pragma once
// Keys of the old-firmware keypad reader controller's delayed work on the main loop (shared by
// its source files).
namespace lumo::rivar::DiviRod0Keys {

inline constexpr const char* kDiviFirstSend = "GenerateCommandUsingTempDataWithDelay";
inline constexpr const char* kDiviResend = "GenerateCommandUsingTempDataWithDelay_isResend";
inline constexpr const char* kDiviTimerCheck = "Timer_CheckAndNotifyTimeout";
inline constexpr const char* kDiviWaitingForCard = "performSelector_onWaitingForCard";
inline constexpr const char* kDiviAmountError = "triggerCallback_onErrorForSetAmount";
inline constexpr const char* kDiviConfirmAmount = "triggerCallback_onDiviRod0RequestConfirmAmount";
inline constexpr const char* kDiviDeviceInfo = "performSelector_onReturnDeviceInfo";
inline constexpr const char* kDiviTransactionResult = "performSelector_onReturnTransactionResult";
inline constexpr const char* kDiviEncryptResult = "performSelector_onReturnEncryptDataResult";
inline constexpr const char* kDiviVerifyID = "performSelector_onRequestVerifyID";

}  // namespace lumo::rivar::DiviRod0Keys
