#pragma once
// What the old-firmware keypad reader's controller reports. Every operation is optional (empty
// body) and arrives on the main loop, never inside the call that caused it. Integer results,
// statuses and error types are values of the global reader enum
// (readers/rivar/common/GlobalEmvEnum.h).
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/core/Value.h"

namespace lumo::rivar {

class RuviVid0UruzoriravDelegate {
 public:
  using Value = platform::Value;
  using Bytes = std::vector<uint8_t>;

  virtual ~RuviVid0UruzoriravDelegate() = default;
  virtual void onDiviRod0BatteryLow(int /*status*/) {}
  virtual void onDiviRod0ReturnDeviceInfo(const Value& /*info*/) {}
  // Card data only for a swiped card (39, 42); null otherwise.
  virtual void onDiviRod0ReturnCheckCardResult(int /*result*/, const Value* /*cardData*/) {}
  virtual void onDiviRod0ReturnCancelCheckCardResult(bool /*ok*/) {}
  virtual void onDiviRod0ReturnBatchData(const std::string& /*tlv*/) {}
  virtual void onDiviRod0ReturnTransactionResult(int /*result*/, const Value& /*data*/) {}
  virtual void onDiviRod0ReturnPinEntryResult(int /*result*/, const std::string& /*epb*/, const std::string& /*ksn*/) {}
  virtual void onDiviRod0ReturnEmvCardDataResult(const std::string& /*tlv*/) {}
  virtual void onDiviRod0RequestSelectApplication(const std::vector<std::string>& /*names*/) {}
  virtual void onDiviRod0RequestPinEntry() {}
  virtual void onDiviRod0RequestCheckServerConnectivity() {}
  virtual void onDiviRod0RequestOnlineProcess(const std::string& /*tlv*/) {}
  virtual void onDiviRod0RequestFinalConfirm() {}
  virtual void onDiviRod0RequestDisplayText(int /*message*/) {}
  virtual void onDiviRod0RequestClearDisplay() {}
  virtual void onDiviRod0WaitingForCard(int /*mode*/) {}
  virtual void onDiviRod0RequestConfirmAmount() {}
  virtual void onDiviRod0Error(int /*errorType*/, const std::string& /*message*/) {}
  virtual void onDiviRod0Interrupted() {}
  virtual void onDiviRod0ReturnReversalData(const std::string& /*tlv*/) {}
  virtual void onDiviRod0DevicePlugged() {}
  virtual void onDiviRod0DeviceUnplugged() {}
  virtual void onDiviRod0NoDeviceDetected() {}
  virtual void onDiviRod0BTv2Connected() {}
  virtual void onDiviRod0BTv4DeviceListRefresh(const std::vector<platform::ble::PeripheralRef>& /*found*/) {}
  virtual void onDiviRod0BTv4Connected() {}
  virtual void onDiviRod0BTv4Connected(const platform::ble::PeripheralRef& /*peripheral*/) {}
  virtual void onDiviRod0BTv4Disconnected() {}
  virtual void onDiviRod0BTv4ScanTimeout() {}
  virtual void onDiviRod0BTv4ConnectTimeout() {}
  virtual void onDiviRod0RequestEnableBluetoothInSettings() {}
  virtual void onDiviRod0ReturnDebugMessage(const std::string& /*text*/) {}
  virtual void onDiviRod0RequestSetAmount() {}
  virtual void onDiviRod0ReturnAmountConfirmResult(bool /*confirmed*/) {}
  virtual void onDiviRod0ReturnAmount_currencyCode(const std::string& /*amount*/,
                                                   const std::string& /*currencyCode*/) {}
  virtual void onDiviRod0ReturnAmount(const Value& /*amount*/) {}
  virtual void onDiviRod0ReturnEnableInputAmountResult(bool /*ok*/) {}
  virtual void onDiviRod0ReturnDisableInputAmountResult(bool /*ok*/) {}
  virtual void onDiviRod0RequestPrinterData(int /*receipt*/, bool /*isReprint*/) {}
  virtual void onDiviRod0ReturnPrinterResult(int /*result*/) {}
  virtual void onDiviRod0PrinterOperationEnd() {}
  virtual void onDiviRod0ReturnPhoneNumber(int /*result*/, const std::string& /*number*/) {}
  virtual void onDiviRod0ReturnEncryptDataResult(const std::string& /*result*/, const std::string& /*ksn*/) {}
  virtual void onDiviRod0ReturnReadTerminalSettingResult(int /*result*/, const std::string& /*value*/) {}
  virtual void onDiviRod0ReturnUpdateTerminalSettingResult(int /*result*/) {}
  virtual void onDiviRod0RequestVerifyID(const std::string& /*data*/) {}
  virtual void onDiviRod0ReturnInjectSessionKeyResult(bool /*ok*/) {}
  virtual void onDiviRod0ReturnOtaResult(const Bytes& /*answer*/) {}
};

}  // namespace lumo::rivar
