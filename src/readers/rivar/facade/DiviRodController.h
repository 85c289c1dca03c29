#pragma once
// The public face of the integrated reader controller for keypad (PIN-pad) EMV readers, in this
// system the Bluetooth LE readers. Beside what ZedAveriController offers it has amount entry and
// PIN entry on the reader, receipt printing, the phone number typed on the reader, session keys,
// the stripe card number and the Bluetooth scan and connection; it has no CAPK or EMV report
// operations. Events come back through DiviRodControllerDelegate in the facade's own numbering
// (EmvFacadeEnum.h); see EmvFacade.h for threads and delivery.
//
// The controller has one listener: whichever facade's setDelegate ran last hears the events, and
// clearing either facade's delegate resets the controller and clears its listener.
#include <string>
#include <vector>

#include "readers/rivar/facade/DiviRodControllerDelegate.h"
#include "readers/rivar/facade/EmvFacade.h"
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

class DiviRodController : public EmvFacade {
 public:
  using PeripheralRef = platform::ble::PeripheralRef;

  // The process-wide facade, on the process-wide controller.
  static DiviRodController& sharedController();
  // A facade of `controller` (tests).
  explicit DiviRodController(EmvDeviceController& controller) : EmvFacade(controller) {}

  static std::string getApiVersion() { return "2.7.0-Beta5"; }
  // "W127." followed by the controller's build text.
  std::string getApiBuildNumber() const;

  // A delegate makes this facade the controller's listener, taking generic records only; none
  // resets the controller and clears its listener.
  void setDelegate(DiviRodControllerDelegate* delegate);
  DiviRodControllerDelegate* delegate() const { return delegate_; }

  // ---- requests with a conversion or defaults ----
  // 0 link not set up, 1 idle (also while printing), 2 waiting for a response.
  int getDiviRodControllerState();
  int getDiviRodState() { return getDiviRodControllerState(); }
  // The amount with its transaction type (0 to 6; any other is sent as 0); the controller's answer.
  bool setAmount_cashbackAmount_currencyCode_transactionType(const std::string& amount,
                                                              const std::string& cashbackAmount,
                                                              const std::string& currencyCode, int transactionType);
  // The same with the currency characters the reader shows.
  bool setAmount_cashbackAmount_currencyCode_transactionType_currencyCharacters(
      const std::string& amount, const std::string& cashbackAmount, const std::string& currencyCode,
      int transactionType, const Value& currencyCharacters);
  // A chip or stripe card (mode 3), 120 s.
  void checkCard();
  // A swipe (mode 0), 120 s.
  void startSwipe();
  // The caller's settings; a "checkCardMode" outside 0 to 3 is sent as 3.
  void checkCard(const Value& settings);
  // Each step 30 s; option 1 or (any other value) 0.
  void startEmv(int option);
  void startEmvWithData(const Value& settings);
  void getEmvCardData();
  void getEmvCardNumber();
  // The caller's settings with an "amountInputType" 0 to 2 (0 for none or any other value).
  void enableInputAmount(const Value& settings);
  void sendApdu(const std::string& apduHex, int apduLength);
  void sendApduWithPkcs7Padding(const std::string& apduHex);
  void encryptData(const std::string& dataHex);
  void resetDiviRodController() { controller_.resetEmvDeviceController(false); }
  void releaseDiviRodController() { controller_.releaseEmvDeviceController(); }
  static bool validateDeviceController(const Value& info) { return EmvFacade::validateDeviceController(info); }
  // Kept for callers of the full interface; they do nothing (the readers have no referral step
  // and no near-field reader).
  void cancelReferProcess() {}
  void powerOnNfc(const std::string&) {}
  void powerOffNfc() {}
  void nfcDataExchange(const std::string&, int) {}
  void readFelicaCardData(const std::string&) {}

  // ---- requests passed on unchanged ----
  void setDetectDeviceChange(bool on) { controller_.setDetectDeviceChange(on); }
  bool isAllowMicrophoneUsage() { return controller_.link().isAllowMicrophoneUsage(); }
  void isDeviceHere() { controller_.isDeviceHere(); }
  bool isDevicePresent() { return controller_.isDevicePresent(); }
  bool startAudio() { return controller_.startAudio(); }
  void stopAudio() { controller_.stopAudio(); }
  void getDeviceInfo() { controller_.getDeviceInfo(); }
  void getMagStripeCardNumber() { controller_.getMagStripeCardNumber(); }
  void selectApplication(int index) { controller_.selectApplication(index); }
  void getKsn() { controller_.getKsn(); }
  void startPinEntry() { controller_.startPinEntry(); }
  void startPinEntry(const Value& settings) { controller_.startPinEntry(settings); }
  void getEmvCardBalance(const Value& input) { controller_.getEmvCardBalance(input); }
  void getEmvTransactionLog(const Value& input) { controller_.getEmvTransactionLog(input); }
  void getEmvLoadLog(const Value& input) { controller_.getEmvLoadLog(input); }
  void sendTerminalTime(const std::string& time) { controller_.sendTerminalTime(time); }
  void sendFinalConfirmResult(bool confirmed) { controller_.sendFinalConfirmResult(confirmed); }
  void sendServerConnectivity(bool connected) { controller_.sendServerConnectivity(connected); }
  void sendOnlineProcessResult(const std::string& tlvHex) { controller_.sendOnlineProcessResult(tlvHex); }
  void enableInputAmount_currencyCharacters(const std::string& currencyCode, const Value& characters) {
    controller_.enableInputAmount_currencyCharacters(currencyCode, characters);
  }
  void disableInputAmount() { controller_.disableInputAmount(); }
  void cancelCheckCard() { controller_.cancelCheckCard(); }
  void cancelSetAmount() { controller_.cancelSetAmount(); }
  void cancelSelectApplication() { controller_.cancelSelectApplication(); }
  void powerOnIcc() { controller_.powerOnIcc(); }
  void powerOffIcc() { controller_.powerOffIcc(); }
  void startPrinting(int receipts, int printNextDataTimeout, int noPaperTimeout) {
    controller_.startPrinting(receipts, printNextDataTimeout, noPaperTimeout);
  }
  void sendPrinterData(const EmvDeviceController::Bytes& data) { controller_.sendPrinterData(data); }
  void startGetPhoneNumber() { controller_.startGetPhoneNumber(); }
  void cancelGetPhoneNumber() { controller_.cancelGetPhoneNumber(); }
  void encryptPin_pan(const std::string& pin, const std::string& pan) { controller_.encryptPin_pan(pin, pan); }
  void encryptDataWithSettings(const Value& settings) { controller_.encryptDataWithSettings(settings); }
  void readTerminalSetting(const std::string& tagsHex) { controller_.readTerminalSetting(tagsHex); }
  void updateTerminalSetting(const std::string& tlvHex) { controller_.updateTerminalSetting(tlvHex); }
  static std::string zuvozGetIccData(const std::string& tlvHex) { return EmvDeviceController::zuvozGetIccData(tlvHex); }
  void zuvozExchangeApdu(const std::string& apduHex) { controller_.zuvozExchangeApdu(apduHex); }
  void zuvozBatchExchangeApdu(const Value& batch) { controller_.zuvozBatchExchangeApdu(batch); }
  void sendVerifyIDResult(bool verified) { controller_.sendVerifyIDResult(verified); }
  static Value decodeTlv(const std::string& tlvHex) { return EmvDeviceController::decodeTlv(tlvHex); }
  void sendPinEntryResult(const std::string& pin) { controller_.sendPinEntryResult(pin); }
  void cancelPinEntry() { controller_.cancelPinEntry(); }
  void bypassPinEntry() { controller_.bypassPinEntry(); }
  void injectSessionKey(const Value& keyInfo) { controller_.injectSessionKey(keyInfo); }
  int getCurrentCommMode() const { return controller_.getCurrentCommMode(); }
  void scanBTv4(const std::vector<std::string>& names) { controller_.scanBTv4(names); }
  void scanBTv4_scanTimeout(const std::vector<std::string>& names, int seconds) { controller_.scanBTv4(names, seconds); }
  void stopScanBTv4() { controller_.stopScanBTv4(); }
  void connectBTv4(const PeripheralRef& peripheral) { controller_.connectBTv4(peripheral); }
  void connectBTv4_connectTimeout(const PeripheralRef& peripheral, int seconds) {
    controller_.connectBTv4(peripheral, seconds);
  }
  void disconnectBTv4() { controller_.disconnectBTv4(); }
  // The readers of the last scan (the list event names them by identifier).
  std::vector<PeripheralRef> foundPeripherals() const { return controller_.foundPeripherals(); }
  static std::string getPeripheralUUID(const PeripheralRef& peripheral) {
    return GA_GenericAudioController::convertPeripheralUUIDToNSString(peripheral);
  }

  // ---- events ----
  void onEmvDeviceGenericCallback(const Value& record) override;

 private:
  DiviRodControllerDelegate* delegate_ = nullptr;
};

}  // namespace lumo::rivar
