#pragma once
// What DiviRodController (the keypad reader facade) reports. Every operation is optional (empty
// body) and arrives on the main loop, one turn after the controller raised the event. Enum
// arguments are the facade's values (below); a global value the facade has no value for arrives
// as kFacadeEnumUnmapped (-1), never as a real value.
#include <string>

#include "platform/core/Value.h"
#include "readers/rivar/facade/EmvFacadeEnum.h"

namespace lumo::rivar {

// Check-card results (also of the magnetic-stripe card number).
enum DiviRodCheckCardResult : int {
  DiviRodCheckCardResult_NoCard = 0,
  DiviRodCheckCardResult_InsertedCard = 1,
  DiviRodCheckCardResult_NotIcc = 2,
  DiviRodCheckCardResult_BadSwipe = 3,
  DiviRodCheckCardResult_MagStripe = 4,
  DiviRodCheckCardResult_MagStripeServiceCode = 7,
};

// Error types (there is no 17).
enum DiviRodErrorType : int {
  DiviRodErrorType_InvalidInput = 0,
  DiviRodErrorType_InvalidInput_NotNumeric = 1,
  DiviRodErrorType_InvalidInput_InputValueOutOfRange = 2,
  DiviRodErrorType_InvalidInput_InvalidDataFormat = 3,
  DiviRodErrorType_InvalidInput_NoAcceptAmountForThisTransactionType = 4,
  DiviRodErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType = 5,
  DiviRodErrorType_Reserved = 6,
  DiviRodErrorType_CommandNotAvailable = 7,
  DiviRodErrorType_CommError = 8,
  DiviRodErrorType_Unknown = 9,
  DiviRodErrorType_IllegalStateException = 10,
  DiviRodErrorType_BTv2FailToStart = 11,
  DiviRodErrorType_BTv4FailToStart = 12,
  DiviRodErrorType_InvalidFunctionInBTv2Mode = 13,
  DiviRodErrorType_InvalidFunctionInBTv4Mode = 14,
  DiviRodErrorType_CommLinkUninitialized = 15,
  DiviRodErrorType_BTv4Unsupported = 16,
  DiviRodErrorType_InvalidFunctionInAudioMode = 18,
  DiviRodErrorType_BTv4AlreadyConnected = 19,
  DiviRodErrorType_DeviceBusy = 20,
};

// Card wait modes of onDiviRodWaitingForCard (3 also for a mode it does not know).
enum DiviRodCardWaitMode : int {
  DiviRodCardWaitMode_First = 0,
  DiviRodCardWaitMode_Second = 1,
  DiviRodCardWaitMode_Third = 2,
  DiviRodCardWaitMode_Default = 3,
};

// Display texts with a name (the others are reader messages the phone does not show).
enum DiviRodDisplayText : int {
  DiviRodDisplayText_CANCEL_OR_ENTER = 3,
  DiviRodDisplayText_USE_CHIP_READER = 14,
  DiviRodDisplayText_USE_MAG_STRIPE = 15,
  DiviRodDisplayText_REFER_TO_YOUR_PAYMENT_DEVICE = 17,
  DiviRodDisplayText_ONLINE_REQUIRED = 20,
  DiviRodDisplayText_PRESENT_ONLY_ONE_CARD = 23,
};

class DiviRodControllerDelegate {
 public:
  using Value = platform::Value;

  virtual ~DiviRodControllerDelegate() = default;

  virtual void onDiviRodBatteryLow(int /*batteryStatus*/) {}
  virtual void onDiviRodWaitingForCard(int /*cardWaitMode*/) {}
  virtual void onDiviRodReturnDeviceInfo(const Value& /*info*/) {}
  virtual void onDiviRodReturnCheckCardResult(int /*result*/, const Value& /*cardDataDict*/) {}
  virtual void onDiviRodReturnCancelCheckCardResult(bool /*ok*/) {}
  virtual void onDiviRodReturnBatchData(const std::string& /*tlv*/) {}
  virtual void onDiviRodReturnTransactionResult(int /*result*/, const Value& /*data*/) {}
  virtual void onDiviRodReturnReversalData(const std::string& /*tlv*/) {}
  virtual void onDiviRodReturnPinEntryResult_data(int /*result*/, const Value& /*data*/) {}
  virtual void onDiviRodReturnPinEntryResult_epb_ksn(int /*result*/, const std::string& /*epb*/,
                                                     const std::string& /*ksn*/) {}
  virtual void onDiviRodRequestSelectApplication(const Value& /*applications*/) {}
  virtual void onDiviRodRequestPinEntry() {}
  virtual void onDiviRodRequestPinEntry(int /*source*/) {}
  virtual void onDiviRodRequestCheckServerConnectivity() {}
  virtual void onDiviRodRequestOnlineProcess(const std::string& /*tlv*/) {}
  virtual void onDiviRodRequestFinalConfirm() {}
  virtual void onDiviRodRequestDisplayText(int /*displayText*/) {}
  virtual void onDiviRodRequestClearDisplay() {}
  virtual void onDiviRodError(int /*errorType*/, const std::string& /*errorMessage*/) {}
  virtual void onDiviRodRequestSetAmount() {}
  virtual void onDiviRodReturnAmountConfirmResult(bool /*confirmed*/) {}
  virtual void onDiviRodReturnAmount_currencyCode(const std::string& /*amount*/, const std::string& /*currencyCode*/) {}
  // {"amount", "cashback", "currencyCode"}.
  virtual void onDiviRodReturnAmount(const Value& /*amount*/) {}
  virtual void onDiviRodReturnEnableInputAmountResult(bool /*ok*/) {}
  virtual void onDiviRodReturnDisableInputAmountResult(bool /*ok*/) {}
  virtual void onDiviRodRequestPrinterData(int /*index*/, bool /*isReprint*/) {}
  virtual void onDiviRodReturnPrinterResult(int /*result*/) {}
  virtual void onDiviRodPrinterOperationEnd() {}
  virtual void onDiviRodReturnPhoneNumber(int /*result*/, const std::string& /*phoneNumber*/) {}
  virtual void onDiviRodReturnEncryptDataResult(const Value& /*result*/) {}
  virtual void onDiviRodReturnEncryptDataResult_ksn(const std::string& /*data*/, const std::string& /*ksn*/) {}
  virtual void onDiviRodRequestVerifyID(const std::string& /*id*/) {}
  virtual void onDiviRodReturnReadTerminalSettingResult(int /*status*/, const std::string& /*tagValue*/) {}
  virtual void onDiviRodReturnUpdateTerminalSettingResult(int /*status*/) {}
  virtual void onDiviRodReturnZuvozExchangeApduResult(const std::string& /*apdu*/) {}
  virtual void onDiviRodReturnZuvozBatchExchangeApduResult(const Value& /*results*/) {}
  virtual void onDiviRodReturnInjectSessionKeyResult(bool /*ok*/) {}
  virtual void onDiviRodReturnEmvCardDataResult(const std::string& /*tlv*/) {}
  virtual void onDiviRodReturnEmvCardNumber(const std::string& /*cardNumber*/) {}
  virtual void onDiviRodReturnEmvCardBalance(const std::string& /*balance*/) {}
  virtual void onDiviRodReturnEmvTransactionLog(const Value& /*records*/) {}
  virtual void onDiviRodReturnEmvLoadLog(const Value& /*records*/) {}
  virtual void onDiviRodReturnMagStripeCardNumber(int /*result*/, const std::string& /*cardNumber*/) {}
  virtual void onDiviRodDevicePlugged() {}
  virtual void onDiviRodDeviceUnplugged() {}
  virtual void onDiviRodAudioInterrupted() {}
  virtual void onDiviRodNoAudioDeviceDetected() {}
  // Found readers by identifier (connect one through DiviRodController::foundPeripherals()).
  virtual void onDiviRodBTv4DeviceListRefresh(const Value& /*identifiers*/) {}
  virtual void onDiviRodBTv4Connected() {}
  // The connected reader's identifier (empty when the link reports none), not the peripheral: the
  // event's record is a value, which holds no peripheral object.
  virtual void onDiviRodBTv4Connected(const std::string& /*identifier*/) {}
  virtual void onDiviRodBTv4Disconnected() {}
  virtual void onDiviRodBTv4ScanTimeout() {}
  virtual void onDiviRodBTv4ConnectTimeout() {}
  virtual void onDiviRodRequestEnableBluetoothInSettings() {}
  virtual void onDiviRodBTv2ScanTimeout() {}
  virtual void onDiviRodBTv2DeviceListRefresh(const Value& /*devices*/) {}
  virtual void onDiviRodBTv2Connected() {}
  virtual void onDiviRodBTv2Connected(const Value& /*accessory*/) {}
  virtual void onDiviRodBTv2Disconnected() {}
};

}  // namespace lumo::rivar
