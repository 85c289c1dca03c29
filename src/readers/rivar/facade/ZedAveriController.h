#pragma once
// The public face of the integrated reader controller for audio-jack EMV readers (the audio IC
// reader adapter uses it). Requests go to the controller, some with defaults filled in or a
// small conversion; events come back through ZedAveriControllerDelegate in the facade's own
// numbering (EmvFacadeEnum.h). See EmvFacade.h for threads and delivery.
//
// The controller has one listener: whichever facade's setDelegate ran last hears the events, and
// clearing either facade's delegate resets the controller and clears its listener.
#include <optional>
#include <string>

#include "readers/rivar/facade/EmvFacade.h"
#include "readers/rivar/facade/ZedAveriControllerDelegate.h"

namespace lumo::rivar {

class ZedAveriController : public EmvFacade {
 public:
  // The process-wide facade, on the process-wide controller.
  static ZedAveriController& sharedController();
  // A facade of `controller` (tests).
  explicit ZedAveriController(EmvDeviceController& controller) : EmvFacade(controller) {}

  static std::string getApiVersion() { return "2.8.2"; }
  // "W126." followed by the controller's build text.
  std::string getApiBuildNumber() const;

  // A delegate makes this facade the controller's listener (direct calls stay on: the facade
  // answers only the generic record); none resets the controller and clears its listener.
  void setDelegate(ZedAveriControllerDelegate* delegate);
  ZedAveriControllerDelegate* delegate() const { return delegate_; }

  // ---- requests with a conversion or defaults ----
  // 0 audio stopped, 1 idle, 2 waiting for a response (anything else reads as idle).
  int getZedAveriControllerState();
  int getZedAveriState() { return getZedAveriControllerState(); }
  // The amount with its transaction type (0 to 6; any other is sent as 0); the controller's answer.
  bool setAmount_cashbackAmount_currencyCode_transactionType(const std::string& amount,
                                                              const std::string& cashbackAmount,
                                                              const std::string& currencyCode, int transactionType);
  // Any card, 120 s.
  void checkCard();
  // The caller's settings; a "checkCardMode" outside 0 to 3 is sent as 3.
  void checkCard(const Value& settings);
  // Each step 120 s; option 1 or (any other value) 0.
  void startEmv(int option);
  void startEmv_terminalTime(int option, const std::string& terminalTime);
  void startEmvWithData(const Value& settings);
  void getEmvCardData();
  void getEmvCardNumber();
  void sendApdu(const std::string& apduHex, int apduLength);
  void sendApduWithPkcs7Padding(const std::string& apduHex);
  void getCAPKDetail(const std::string& location);
  void encryptData(const std::string& dataHex);
  void resetZedAveriController() { controller_.resetEmvDeviceController(false); }
  void releaseZedAveriController() { controller_.releaseEmvDeviceController(); }
  static bool validateDeviceController(const Value& info) { return EmvFacade::validateDeviceController(info); }

  // ---- requests passed on unchanged ----
  void setDetectDeviceChange(bool on) { controller_.setDetectDeviceChange(on); }
  bool isAllowMicrophoneUsage() { return controller_.link().isAllowMicrophoneUsage(); }
  void isDeviceHere() { controller_.isDeviceHere(); }
  bool isDevicePresent() { return controller_.isDevicePresent(); }
  bool startAudio() { return controller_.startAudio(); }
  void stopAudio() { controller_.stopAudio(); }
  void getDeviceInfo() { controller_.getDeviceInfo(); }
  void selectApplication(int index) { controller_.selectApplication(index); }
  void getKsn() { controller_.getKsn(); }
  void getEmvCardBalance(const Value& input) { controller_.getEmvCardBalance(input); }
  void getEmvTransactionLog(const Value& input) { controller_.getEmvTransactionLog(input); }
  void getEmvLoadLog(const Value& input) { controller_.getEmvLoadLog(input); }
  void sendTerminalTime(const std::string& time) { controller_.sendTerminalTime(time); }
  void sendFinalConfirmResult(bool confirmed) { controller_.sendFinalConfirmResult(confirmed); }
  void sendServerConnectivity(bool connected) { controller_.sendServerConnectivity(connected); }
  void sendOnlineProcessResult(const std::string& tlvHex) { controller_.sendOnlineProcessResult(tlvHex); }
  void cancelCheckCard() { controller_.cancelCheckCard(); }
  void cancelSetAmount() { controller_.cancelSetAmount(); }
  void cancelSelectApplication() { controller_.cancelSelectApplication(); }
  void powerOnIcc() { controller_.powerOnIcc(); }
  void powerOffIcc() { controller_.powerOffIcc(); }
  void encryptPin(const Value& input) { controller_.encryptPin(input); }
  void encryptPin_pan(const std::string& pin, const std::string& pan) { controller_.encryptPin_pan(pin, pan); }
  void powerOnNfc(const std::string& pollingHex) { controller_.powerOnNfc(pollingHex); }
  void powerOffNfc() { controller_.powerOffNfc(); }
  void nfcDataExchange(const std::string& hex, int length) { controller_.nfcDataExchange(hex, length); }
  void readFelicaCardData(const std::string& hex) { controller_.readFelicaCardData(hex); }
  void readTerminalSetting(const std::string& tagsHex) { controller_.readTerminalSetting(tagsHex); }
  void updateTerminalSetting(const std::string& tlvHex) { controller_.updateTerminalSetting(tlvHex); }
  void sendVerifyIDResult(bool verified) { controller_.sendVerifyIDResult(verified); }
  void getCAPKList() { controller_.getCAPKList(); }
  void findCAPKLocation(const Value& input) { controller_.findCAPKLocation(input); }
  void updateCAPK(const CAPK& key) { controller_.updateCAPK(key); }
  void getEmvReportList() { controller_.getEmvReportList(); }
  void getEmvReport(const Value& applicationIndex) { controller_.getEmvReport(applicationIndex); }
  static Value decodeTlv(const std::string& tlvHex) { return EmvDeviceController::decodeTlv(tlvHex); }
  static std::string zuvozGetIccData(const std::string& tlvHex) { return EmvDeviceController::zuvozGetIccData(tlvHex); }
  void zuvozExchangeApdu(const std::string& apduHex) { controller_.zuvozExchangeApdu(apduHex); }
  void zuvozBatchExchangeApdu(const Value& batch) { controller_.zuvozBatchExchangeApdu(batch); }
  void sendPinEntryResult(const std::string& pin) { controller_.sendPinEntryResult(pin); }
  void cancelPinEntry() { controller_.cancelPinEntry(); }
  void bypassPinEntry() { controller_.bypassPinEntry(); }
  int getCurrentCommMode() const { return controller_.getCurrentCommMode(); }

  // ---- events ----
  void onEmvDeviceGenericCallback(const Value& record) override;

 private:
  ZedAveriControllerDelegate* delegate_ = nullptr;
};

}  // namespace lumo::rivar
