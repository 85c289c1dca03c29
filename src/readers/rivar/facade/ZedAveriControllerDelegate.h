#pragma once
// What ZedAveriController (the audio-jack reader facade) reports. Every operation is optional
// (empty body) and arrives on the main loop, one turn after the controller raised the event.
// Enum arguments are the facade's values (below); a global value the facade has no value for
// arrives as kFacadeEnumUnmapped (-1), never as a real value.
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "readers/rivar/common/CAPK.h"
#include "readers/rivar/facade/EmvFacadeEnum.h"

namespace lumo::rivar {

// Check-card results.
enum ZedAveriCheckCardResult : int {
  ZedAveriCheckCardResult_NoCard = 0,
  ZedAveriCheckCardResult_InsertedCard = 1,
  ZedAveriCheckCardResult_NotIcc = 2,
  ZedAveriCheckCardResult_BadSwipe = 3,
  ZedAveriCheckCardResult_MagStripe = 4,
  ZedAveriCheckCardResult_MagStripeServiceCode = 7,
};

// Error types.
enum ZedAveriErrorType : int {
  ZedAveriErrorType_InvalidInput = 0,
  ZedAveriErrorType_InvalidInput_NotNumeric = 1,
  ZedAveriErrorType_InvalidInput_InputValueOutOfRange = 2,
  ZedAveriErrorType_InvalidInput_InvalidDataFormat = 3,
  ZedAveriErrorType_InvalidInput_NoAcceptAmountForThisTransactionType = 4,
  ZedAveriErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType = 5,
  ZedAveriErrorType_Reserved = 6,
  ZedAveriErrorType_CommError = 7,
  ZedAveriErrorType_Unknown = 8,
  ZedAveriErrorType_AudioFailToStart = 9,
  ZedAveriErrorType_CommLinkUninitialized = 10,  // also: audio not yet started
  ZedAveriErrorType_IllegalStateException = 11,  // also: not available in audio mode
  ZedAveriErrorType_CommandNotAvailable = 12,
  ZedAveriErrorType_AudioRecordingPermissionDenied = 13,
  ZedAveriErrorType_AudioBackgroundTimeout = 14,
  ZedAveriErrorType_AudioFailToStart_OtherAudioIsPlaying = 15,
  ZedAveriErrorType_DeviceBusy = 16,
};

// Card wait modes (of onWaitingForCard(int); 3 also when the event carries none).
enum ZedAveriCardWaitMode : int {
  ZedAveriCardWaitMode_First = 0,
  ZedAveriCardWaitMode_Second = 1,
  ZedAveriCardWaitMode_Third = 2,
  ZedAveriCardWaitMode_Default = 3,
};

// Display texts with a name (the others are reader messages the phone does not show).
enum ZedAveriDisplayText : int {
  DisplayText_CANCEL_OR_ENTER = 4,
  DisplayText_USE_CHIP_READER = 16,
  DisplayText_USE_MAG_STRIPE = 17,
  DisplayText_REFER_TO_YOUR_PAYMENT_DEVICE = 19,
  DisplayText_ONLINE_REQUIRED = 22,
  DisplayText_PRESENT_ONLY_ONE_CARD = 25,
};

class ZedAveriControllerDelegate {
 public:
  using Value = platform::Value;

  virtual ~ZedAveriControllerDelegate() = default;

  virtual void onBatteryLow(int /*batteryStatus*/) {}
  virtual void onWaitingForCard() {}
  virtual void onWaitingForCard(int /*cardWaitMode*/) {}
  virtual void onReturnCheckCardResult(int /*result*/, const Value& /*cardDataDict*/) {}
  virtual void onReturnCancelCheckCardResult(bool /*ok*/) {}
  virtual void onReturnBatchData(const std::string& /*tlv*/) {}
  virtual void onReturnTransactionResult(int /*result*/, const Value& /*data*/) {}
  virtual void onReturnDeviceInfo(const Value& /*info*/) {}
  virtual void onReturnReversalData(const std::string& /*tlv*/) {}
  virtual void onReturnKsn(const Value& /*ksn*/) {}
  virtual void onRequestSelectApplication(const Value& /*applications*/) {}
  virtual void onRequestSetAmount() {}
  virtual void onRequestCheckServerConnectivity() {}
  virtual void onRequestOnlineProcess(const std::string& /*tlv*/) {}
  virtual void onRequestTerminalTime() {}
  virtual void onRequestFinalConfirm() {}
  virtual void onRequestDisplayText(int /*displayText*/) {}
  virtual void onRequestClearDisplay() {}
  virtual void onRequestPinEntry() {}
  virtual void onError(int /*errorType*/, const std::string& /*errorMessage*/) {}
  virtual void onInterrupted() {}
  virtual void onNoDeviceDetected() {}
  virtual void onDevicePlugged() {}
  virtual void onDeviceUnplugged() {}
  virtual void onReturnPowerOnIccResult(bool /*ok*/, const std::string& /*ksn*/, const std::string& /*atr*/,
                                        int /*atrLength*/) {}
  virtual void onReturnPowerOffIccResult(bool /*ok*/) {}
  virtual void onReturnApduResult(bool /*ok*/, const std::string& /*apdu*/, int /*apduLength*/) {}
  virtual void onReturnApduResultWithPkcs7Padding(bool /*ok*/, const std::string& /*apdu*/) {}
  virtual void onReturnZuvozExchangeApduResult(const std::string& /*apdu*/) {}
  virtual void onReturnZuvozBatchExchangeApduResult(const Value& /*results*/) {}
  virtual void onReturnEncryptPinResult(const Value& /*result*/) {}
  virtual void onReturnEncryptPinResult_ksn(const std::string& /*epb*/, const std::string& /*ksn*/) {}
  virtual void onReturnEncryptDataResult_ksn(const std::string& /*data*/, const std::string& /*ksn*/) {}
  // Declared for completeness; no event raises the four near-field results.
  virtual void onReturnPowerOnNfcResult(bool /*ok*/, const std::string& /*response*/, int /*responseLength*/) {}
  virtual void onReturnPowerOffNfcResult(bool /*ok*/) {}
  virtual void onReturnNfcDataResult(int /*status*/, const std::string& /*data*/, int /*dataLength*/) {}
  virtual void onReturnFelicaCardDataResult(int /*status*/, const std::string& /*data*/) {}
  virtual void onReturnEmvCardDataResult(const std::string& /*tlv*/) {}
  virtual void onReturnEmvCardNumber(const std::string& /*cardNumber*/) {}
  virtual void onDeviceHere(bool /*here*/) {}
  virtual void onReturnReadTerminalSettingResult(int /*status*/, const std::string& /*tagValue*/) {}
  virtual void onReturnUpdateTerminalSettingResult(int /*status*/) {}
  virtual void onRequestVerifyID(const std::string& /*id*/) {}

  virtual void onReturnEmvCardBalance(const std::string& /*balance*/) {}
  virtual void onReturnEmvTransactionLog(const Value& /*records*/) {}
  virtual void onReturnEmvLoadLog(const Value& /*records*/) {}
  virtual void onReturnCAPKList(const Value& /*keys*/) {}
  virtual void onReturnCAPKDetail(const std::optional<CAPK>& /*key*/) {}
  virtual void onReturnCAPKLocation(const std::string& /*location*/) {}
  virtual void onReturnUpdateCAPKResult(bool /*ok*/) {}
  virtual void onReturnEmvReportList(const Value& /*reports*/) {}
  virtual void onReturnEmvReport(const std::string& /*report*/) {}
  virtual void onOnlineProcessDataDetected() {}
  virtual void onBatchDataDetected() {}
  virtual void onReversalDataDetected() {}
};

}  // namespace lumo::rivar
