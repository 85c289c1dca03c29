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

  // ---- requests with a conversion or defaults (and those of EmvFacade) ----
  using EmvFacade::checkCard;
  // 0 link not set up, 1 idle (also while printing), 2 waiting for a response.
  int getDiviRodControllerState();
  int getDiviRodState() { return getDiviRodControllerState(); }
  // The amount request of EmvFacade with the currency characters the reader shows.
  bool setAmount_cashbackAmount_currencyCode_transactionType_currencyCharacters(
      const std::string& amount, const std::string& cashbackAmount, const std::string& currencyCode,
      int transactionType, const Value& currencyCharacters);
  // A chip or stripe card (mode 3), 120 s.
  void checkCard();
  // A swipe (mode 0), 120 s.
  void startSwipe();
  // Each step 30 s; option 1 or (any other value) 0.
  void startEmv(int option);
  // The caller's settings with an "amountInputType" 0 to 2 (0 for none or any other value).
  void enableInputAmount(const Value& settings);
  void resetDiviRodController() { controller_.resetEmvDeviceController(false); }
  void releaseDiviRodController() { controller_.releaseEmvDeviceController(); }
  // Kept for callers of the full interface; they do nothing (the readers have no referral step
  // and no near-field reader).
  void cancelReferProcess() {}
  void powerOnNfc(const std::string&) {}
  void powerOffNfc() {}
  void nfcDataExchange(const std::string&, int) {}
  void readFelicaCardData(const std::string&) {}

  // ---- requests passed on unchanged (and those of EmvFacade) ----
  void getMagStripeCardNumber() { controller_.getMagStripeCardNumber(); }
  void startPinEntry() { controller_.startPinEntry(); }
  void startPinEntry(const Value& settings) { controller_.startPinEntry(settings); }
  // The currency code as a text, not a dictionary: the controller's operation of this name takes the text.
  void enableInputAmount_currencyCharacters(const std::string& currencyCode, const Value& characters) {
    controller_.enableInputAmount_currencyCharacters(currencyCode, characters);
  }
  void disableInputAmount() { controller_.disableInputAmount(); }
  void startPrinting(int receipts, int printNextDataTimeout, int noPaperTimeout) {
    controller_.startPrinting(receipts, printNextDataTimeout, noPaperTimeout);
  }
  void sendPrinterData(const EmvDeviceController::Bytes& data) { controller_.sendPrinterData(data); }
  void startGetPhoneNumber() { controller_.startGetPhoneNumber(); }
  void cancelGetPhoneNumber() { controller_.cancelGetPhoneNumber(); }
  void encryptDataWithSettings(const Value& settings) { controller_.encryptDataWithSettings(settings); }
  void injectSessionKey(const Value& keyInfo) { controller_.injectSessionKey(keyInfo); }
  void scanBTv4(const std::vector<std::string>& names) { controller_.scanBTv4(names); }
  void scanBTv4_scanTimeout(const std::vector<std::string>& names, int seconds) {
    controller_.scanBTv4(names, seconds);
  }
  void stopScanBTv4() { controller_.stopScanBTv4(); }
  void connectBTv4(const PeripheralRef& peripheral) { controller_.connectBTv4(peripheral); }
  void connectBTv4_connectTimeout(const PeripheralRef& peripheral, int seconds) {
    controller_.connectBTv4(peripheral, seconds);
  }
  void disconnectBTv4() { controller_.disconnectBTv4(); }
  void connectBTv4withUUID(const std::string& uuid, int seconds) {
    controller_.connectBTv4withUUID(Value(uuid), seconds);
  }
  // The classic radio: accessories by name (the scan runs 120 s).
  void scanBTv2_protocolStringArray(const std::vector<std::string>& names,
                                    const std::vector<std::string>& protocols) {
    controller_.scanBTv2(names, protocols, 0);
  }
  void stopScanBTv2() { controller_.stopScanBTv2(); }
  void connectBTv2(const std::string& accessory) { controller_.connectBTv2(accessory); }
  void disconnectBTv2() { controller_.disconnectBTv2(); }
  // The readers of the last scan (the list event names them by identifier).
  std::vector<PeripheralRef> foundPeripherals() const { return controller_.foundPeripherals(); }
  static std::string getPeripheralUUID(const PeripheralRef& peripheral) {
    return EmvDeviceController::getPeripheralUUID(peripheral);
  }

  // ---- events ----
  void onEmvDeviceGenericCallback(const Value& record) override;
  // The classic scan's time-out is not a generic record: the controller calls it directly, and a
  // facade hearing generic records only would never tell its delegate that the scan ended.
  void onEmvDeviceBTv2ScanTimeout() override;

 private:
  DiviRodControllerDelegate* delegate_ = nullptr;
};

}  // namespace lumo::rivar
