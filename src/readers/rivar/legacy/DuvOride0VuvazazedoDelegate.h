#pragma once
// What the old-firmware audio-jack EMV reader's controller reports. Every operation is optional
// (empty body) and arrives on the main loop, never inside the call that caused it. Integer
// results, statuses and error types are values of the global reader enum
// (readers/rivar/common/GlobalEmvEnum.h).
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/common/CAPK.h"

namespace lumo::rivar {

class DuvOride0VuvazazedoDelegate {
 public:
  using Value = platform::Value;

  virtual ~DuvOride0VuvazazedoDelegate() = default;
  virtual void onRovAdari0BatteryLow(int /*status*/) {}
  virtual void onRovAdari0PowerDown() {}
  virtual void onRovAdari0WaitingForCard() {}
  virtual void onRovAdari0ReturnCheckCardResult(int /*result*/, const Value& /*cardData*/) {}
  virtual void onRovAdari0ReturnCancelCheckCardResult(bool /*ok*/) {}
  virtual void onRovAdari0ReturnBatchData(const std::string& /*tlv*/) {}
  virtual void onRovAdari0ReturnTransactionLog(const std::string& /*tlv*/) {}
  virtual void onRovAdari0ReturnTransactionResult(int /*result*/, const Value& /*data*/) {}
  virtual void onRovAdari0ReturnDeviceInfo(const Value& /*info*/) {}
  virtual void onRovAdari0ReturnEmvCardNumber(const std::string& /*number*/) {}
  virtual void onRovAdari0ReturnReversalData(const std::string& /*tlv*/) {}
  virtual void onRovAdari0ReturnKsn(const Value& /*ksns*/) {}
  virtual void onRovAdari0RequestSelectApplication(const std::vector<std::string>& /*names*/) {}
  virtual void onRovAdari0RequestSetAmount() {}
  virtual void onRovAdari0RequestPinEntry() {}
  virtual void onRovAdari0RequestCheckServerConnectivity() {}
  virtual void onRovAdari0RequestOnlineProcess(const std::string& /*tlv*/) {}
  virtual void onRovAdari0RequestAdviceProcess(const std::string& /*tlv*/) {}
  virtual void onRovAdari0RequestReferProcess(const std::string& /*text*/) {}
  virtual void onRovAdari0RequestTerminalTime() {}
  virtual void onRovAdari0RequestFinalConfirm() {}
  virtual void onRovAdari0RequestDisplayText(int /*message*/) {}
  virtual void onRovAdari0RequestClearDisplay() {}
  virtual void onRovAdari0Error(int /*errorType*/, const std::string& /*message*/) {}
  virtual void onRovAdari0Interrupted() {}
  virtual void onRovAdari0NoDeviceDetected() {}
  virtual void onRovAdari0DevicePlugged() {}
  virtual void onRovAdari0DeviceUnplugged() {}
  virtual void onRovAdari0ReturnPowerOnIccResult(bool /*ok*/, const std::string& /*ksn*/,
                                                                   const std::string& /*atr*/, int /*atrLength*/) {}
  virtual void onRovAdari0ReturnPowerOffIccResult(bool /*ok*/) {}
  virtual void onRovAdari0ReturnApduResult(bool /*ok*/, const std::string& /*apdu*/,
                                                           int /*apduLength*/) {}
  virtual void onRovAdari0ReturnApduResultWithPkcs7Padding(bool /*ok*/, const std::string& /*apdu*/) {}
  virtual void onRovAdari0ReturnPowerOnNfcResult(bool /*ok*/, const std::string& /*response*/,
                                                                         int /*responseLength*/) {}
  virtual void onRovAdari0ReturnPowerOffNfcResult(bool /*ok*/) {}
  virtual void onRovAdari0ReturnNfcDataResult(int /*result*/, const std::string& /*data*/,
                                                              int /*dataLength*/) {}
  virtual void onRovAdari0ReturnFelicaCardDataResult(int /*result*/, const std::string& /*data*/) {}
  virtual void onRovAdari0ReturnEmvCardDataResult(const std::string& /*tlv*/) {}
  virtual void onRovAdari0DeviceHere(bool /*here*/) {}
  virtual void onRovAdari0ReturnEncryptPinResult(const std::string& /*pinBlock*/, const std::string& /*ksn*/) {}
  virtual void onRovAdari0ReturnEncryptDataResult(const std::string& /*result*/, const std::string& /*ksn*/) {}
  virtual void onRovAdari0ReturnDebugMessage(const std::string& /*text*/) {}
  virtual void onRovAdari0ReturnReadTerminalSettingResult(int /*result*/, const std::string& /*value*/) {}
  virtual void onRovAdari0ReturnUpdateTerminalSettingResult(int /*result*/) {}
  virtual void onRovAdari0RequestVerifyID(const std::string& /*data*/) {}
  virtual void onRovAdari0ReturnZuvozExchangeApduResult(const std::string& /*answer*/) {}
  virtual void onRovAdari0ReturnZuvozBatchExchangeApduResult(const Value& /*answers*/) {}
  virtual void onRovAdari0ReturnCAPKList(const std::vector<CAPK>& /*keys*/) {}
  virtual void onRovAdari0ReturnCAPKDetail(const std::optional<CAPK>& /*key*/) {}
  virtual void onRovAdari0ReturnCAPKLocation(const std::string& /*location*/) {}
  virtual void onRovAdari0ReturnUpdateCAPKResult(bool /*ok*/) {}
  virtual void onRovAdari0ReturnEmvReportList(const Value& /*reports*/) {}
  virtual void onRovAdari0ReturnEmvReport(const std::string& /*report*/) {}
};

}  // namespace lumo::rivar
