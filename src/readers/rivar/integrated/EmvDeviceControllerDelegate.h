#pragma once
// What the integrated reader controller reports to its listener. Every event comes first as one
// generic callback record (onEmvDeviceGenericCallback: the event's name under
// kKey_Wrapper_CallbackName and its values under the other kKey_Wrapper_ keys); a listener that
// asked for direct calls (callback type "EmvDevice") then also gets the typed operation below.
// Every operation is optional and arrives on the main loop, never inside the call that caused it.
// Enum arguments of direct calls are device values (the index within the enum family).
#include <optional>
#include <string>

#include "platform/ble/CentralManager.h"
#include "platform/core/Value.h"
#include "readers/rivar/common/CAPK.h"

namespace lumo::rivar {

class EmvDeviceControllerDelegate {
 public:
  using Value = platform::Value;

  virtual ~EmvDeviceControllerDelegate() = default;
  virtual void onEmvDeviceGenericCallback(const Value& /*record*/) {}

  virtual void onEmvDeviceBatteryLow(int /*status*/) {}
  virtual void onEmvDeviceWaitingForCard() {}
  virtual void onEmvDeviceWaitingForCard(int /*mode*/) {}
  virtual void onEmvDeviceReturnMagStripeCardNumber(int /*result*/, const std::string& /*cardNumber*/) {}
  virtual void onEmvDeviceReturnCheckCardResult(int /*result*/, const Value& /*cardDataDict*/) {}
  virtual void onEmvDeviceReturnCancelCheckCardResult(bool /*ok*/) {}
  virtual void onEmvDeviceReturnBatchData(const std::string& /*tlv*/) {}
  virtual void onEmvDeviceReturnTransactionResult(int /*result*/, const Value& /*data*/) {}
  virtual void onEmvDeviceReturnDeviceInfo(const Value& /*info*/) {}
  virtual void onEmvDeviceReturnReversalData(const std::string& /*tlv*/) {}
  virtual void onEmvDeviceReturnKsn(const Value& /*ksn*/) {}
  virtual void onEmvDeviceOnlineProcessDataDetected() {}
  virtual void onEmvDeviceBatchDataDetected() {}
  virtual void onEmvDeviceReversalDataDetected() {}
  virtual void onEmvDeviceRequestSelectApplication(const Value& /*names*/) {}
  virtual void onEmvDeviceRequestSetAmount() {}
  virtual void onEmvDeviceRequestCheckServerConnectivity() {}
  virtual void onEmvDeviceRequestOnlineProcess(const std::string& /*tlv*/) {}
  virtual void onEmvDeviceRequestTerminalTime() {}
  virtual void onEmvDeviceRequestFinalConfirm() {}
  virtual void onEmvDeviceRequestDisplayText(int /*message*/) {}
  virtual void onEmvDeviceRequestClearDisplay() {}
  virtual void onEmvDeviceRequestPinEntry(int /*source*/) {}
  virtual void onEmvDeviceError(int /*errorType*/, const std::string& /*message*/) {}
  virtual void onEmvDeviceAudioInterrupted() {}
  virtual void onEmvDeviceNoDeviceDetected() {}
  virtual void onEmvDeviceDevicePlugged() {}
  virtual void onEmvDeviceDeviceUnplugged() {}
  virtual void onEmvDeviceReturnPowerOnIccResult(const Value& /*result*/) {}
  virtual void onEmvDeviceReturnPowerOffIccResult(bool /*ok*/) {}
  virtual void onEmvDeviceReturnApduResult(const Value& /*result*/) {}
  virtual void onEmvDeviceReturnZuvozExchangeApduResult(const std::string& /*apdu*/) {}
  virtual void onEmvDeviceReturnZuvozBatchExchangeApduResult(const Value& /*results*/) {}
  virtual void onEmvDeviceReturnEncryptPinResult(const Value& /*result*/) {}
  virtual void onEmvDeviceReturnEncryptPinResult(const std::string& /*epb*/, const std::string& /*ksn*/) {}
  virtual void onEmvDeviceReturnEncryptDataResult(const Value& /*result*/) {}
  // Declared for listeners; no event of the controller calls these directly (their events
  // reach a listener as the generic record only).
  virtual void onEmvDeviceReturnPowerOnNfcResult(bool /*ok*/, const std::string& /*response*/, int /*responseLength*/) {}
  virtual void onEmvDeviceReturnPowerOffNfcResult(bool /*ok*/) {}
  virtual void onEmvDeviceReturnNfcDataResult(int /*result*/, const std::string& /*data*/, int /*dataLength*/) {}
  virtual void onEmvDeviceReturnFelicaCardDataResult(int /*result*/, const std::string& /*data*/) {}
  virtual void onEmvDeviceReturnEmvCardDataResult(const std::string& /*tlv*/) {}
  virtual void onEmvDeviceReturnEmvCardNumber(const std::string& /*cardNumber*/) {}
  virtual void onEmvDeviceReturnEmvCardBalance(const std::string& /*balance*/) {}
  virtual void onEmvDeviceReturnEmvTransactionLog(const Value& /*records*/) {}
  virtual void onEmvDeviceReturnEmvLoadLog(const Value& /*records*/) {}
  virtual void onEmvDeviceDeviceHere(bool /*present*/) {}
  virtual void onEmvDeviceReturnReadTerminalSettingResult(int /*result*/, const std::string& /*tagValue*/) {}
  virtual void onEmvDeviceReturnUpdateTerminalSettingResult(int /*result*/) {}
  virtual void onEmvDeviceRequestVerifyID(const std::string& /*id*/) {}
  // Declared for listeners; nothing calls these two (debug texts go to no listener, firmware-update
  // answers go to the update object).
  virtual void onEmvDeviceReturnDebugMessage(const std::string& /*text*/) {}
  virtual void onEmvDeviceReturnOtaResult(const Value& /*result*/) {}
  virtual void onEmvDeviceRequestPrinterData(int /*index*/, bool /*isReprint*/) {}
  virtual void onEmvDeviceReturnPrinterResult(int /*result*/) {}
  virtual void onEmvDevicePrinterOperationEnd() {}
  virtual void onEmvDeviceReturnPhoneNumber(int /*result*/, const std::string& /*phoneNumber*/) {}
  virtual void onEmvDeviceRequestConfirmAmount() {}
  virtual void onEmvDeviceReturnAmountConfirmResult(bool /*confirmed*/) {}
  virtual void onEmvDeviceReturnAmount(const std::string& /*amount*/, const std::string& /*currencyCode*/) {}
  virtual void onEmvDeviceReturnAmount(const Value& /*amount*/) {}
  virtual void onEmvDeviceReturnEnableInputAmountResult(bool /*ok*/) {}
  virtual void onEmvDeviceReturnDisableInputAmountResult(bool /*ok*/) {}
  virtual void onEmvDeviceReturnPinEntryResult(int /*result*/, const Value& /*data*/) {}
  virtual void onEmvDeviceReturnPinEntryResult(int /*result*/, const std::string& /*epb*/, const std::string& /*ksn*/) {
  }
  virtual void onEmvDeviceReturnInjectSessionKeyResult(bool /*ok*/) {}
  virtual void onEmvDeviceBTv2ScanTimeout() {}
  virtual void onEmvDeviceBTv2DeviceListRefresh(const Value& /*devices*/) {}
  virtual void onEmvDeviceBTv2Connected() {}
  // The connected accessory's name.
  virtual void onEmvDeviceBTv2Connected(const std::string& /*accessory*/) {}
  virtual void onEmvDeviceBTv2Disconnected() {}
  virtual void onEmvDeviceBTv4DeviceListRefresh(const Value& /*peripherals*/) {}
  virtual void onEmvDeviceBTv4Connected() {}
  virtual void onEmvDeviceBTv4Connected(const platform::ble::PeripheralRef& /*peripheral*/) {}
  virtual void onEmvDeviceBTv4Disconnected() {}
  virtual void onEmvDeviceBTv4ScanTimeout() {}
  virtual void onEmvDeviceBTv4ConnectTimeout() {}
  virtual void onEmvDeviceRequestEnableBluetoothInSettings() {}
  virtual void onEmvDeviceReturnStartPinEntryResult(bool /*ok*/) {}
  virtual void onEmvDeviceReturnCAPKList(const Value& /*list*/) {}
  // The key at the asked location; none when the reader holds no key there.
  virtual void onEmvDeviceReturnCAPKDetail(const std::optional<CAPK>& /*key*/) {}
  virtual void onEmvDeviceReturnCAPKLocation(const std::string& /*location*/) {}
  virtual void onEmvDeviceReturnUpdateCAPKResult(bool /*ok*/) {}
  virtual void onEmvDeviceReturnEmvReportList(const Value& /*list*/) {}
  virtual void onEmvDeviceReturnEmvReport(const std::string& /*tlv*/) {}
};

}  // namespace lumo::rivar
