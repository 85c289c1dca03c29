#pragma once
// What the two public faces of the integrated reader controller (ZedAveriController for the
// audio-jack readers, DiviRodController for the keypad readers) share: the controller they speak
// for, the delivery of delegate calls on the main loop, and the small conversions of requests.
//
// A facade keeps no reader state. Requests go to the controller at once, on the caller's thread
// (the main loop). Events come from the controller as generic callback records; the facade names
// the event, and queues each delegate call on the main loop, reading the delegate when the call
// runs, so a delegate hears an event one turn after the controller raised it, in arrival order.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "readers/rivar/facade/IntegratedAPI_Configuration.h"
#include "readers/rivar/integrated/EmvDeviceController.h"

namespace lumo::rivar {

class EmvFacade : public EmvDeviceControllerDelegate {
 public:
  using Value = platform::Value;

  explicit EmvFacade(EmvDeviceController& controller);
  ~EmvFacade() override;
  EmvFacade(const EmvFacade&) = delete;
  EmvFacade& operator=(const EmvFacade&) = delete;

  EmvDeviceController& controller() { return controller_; }

  // ---- requests both facades make the same way ----
  // The amount with its transaction type (0 to 6; any other is sent as 0); the controller's answer.
  bool setAmount_cashbackAmount_currencyCode_transactionType(const std::string& amount,
                                                              const std::string& cashbackAmount,
                                                              const std::string& currencyCode, int transactionType);
  // The caller's settings; a "checkCardMode" outside 0 to 3 is sent as 3.
  void checkCard(const Value& settings);
  void startEmvWithData(const Value& settings);
  void getEmvCardData();
  void getEmvCardNumber();
  void sendApdu(const std::string& apduHex, int apduLength);
  void sendApduWithPkcs7Padding(const std::string& apduHex);
  void encryptData(const std::string& dataHex);

  // ---- requests passed on unchanged ----
  void setDetectDeviceChange(bool on) { controller_.setDetectDeviceChange(on); }
  bool isAllowMicrophoneUsage() { return controller_.isAllowMicrophoneUsage(); }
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
  void encryptPin_pan(const std::string& pin, const std::string& pan) { controller_.encryptPin_pan(pin, pan); }
  void readTerminalSetting(const std::string& tagsHex) { controller_.readTerminalSetting(tagsHex); }
  void updateTerminalSetting(const std::string& tlvHex) { controller_.updateTerminalSetting(tlvHex); }
  void sendVerifyIDResult(bool verified) { controller_.sendVerifyIDResult(verified); }
  static Value decodeTlv(const std::string& tlvHex) { return EmvDeviceController::decodeTlv(tlvHex); }
  static std::string zuvozGetIccData(const std::string& tlvHex) { return EmvDeviceController::zuvozGetIccData(tlvHex); }
  void zuvozExchangeApdu(const std::string& apduHex) { controller_.zuvozExchangeApdu(apduHex); }
  void zuvozBatchExchangeApdu(const Value& batch) { controller_.zuvozBatchExchangeApdu(batch); }
  void sendPinEntryResult(const std::string& pin) { controller_.sendPinEntryResult(pin); }
  void cancelPinEntry() { controller_.cancelPinEntry(); }
  void bypassPinEntry() { controller_.bypassPinEntry(); }
  int getCurrentCommMode() const { return controller_.getCurrentCommMode(); }
  static Value getIntegratedApiVersion() { return IntegratedAPI_Configuration::getIntegratedApiVersion(); }
  static Value getIntegratedApiBuildNumber() {
    return IntegratedAPI_Configuration::getIntegratedApiBuildNumber();
  }
  std::shared_ptr<EmvDeviceOTAController> getOTAController() const { return controller_.getOTAController(); }
  void setOTAController(std::shared_ptr<EmvDeviceOTAController> ota) {
    controller_.setOTAController(std::move(ota));
  }
  void sendOTACommand(const Value& input) { controller_.sendOTACommand(input); }
  static bool validateDeviceController(const Value& info);

  // The event of a record: its callback name without "PS_", up to the first ":"
  // ("PS_onReturnKsn:" -> "onReturnKsn"); empty when the record has no name.
  static std::string eventName(const Value& record);
  // A copy of a request whose "checkCardMode", when present, is a number 0 to 3 (any other value,
  // negative ones and non-numbers included, becomes 3). The caller's dictionary is not changed.
  static Value convertWrapperEnumToEmvDeviceEnum(const Value& input);
  // The set-amount record: the three texts as given, a transaction type outside 0 to 6 as 0.
  static Value amountRecord(const std::string& amount, const std::string& cashbackAmount,
                            const std::string& currencyCode, int transactionType);
  // The start record: the five step time-outs of `timeout` seconds, "emvOption" 1 for option 1
  // and 0 for any other.
  static Value startEmvRecord(int option, int timeout);
  // The by-name APDU request: plain with its length, or padded (PKCS#7) without one.
  static Value apduRecord(const std::string& apduHex, std::optional<int> apduLength);
  // A by-name state answer: 0 to 2 as they are; no answer, a non-number or any other number 1.
  static int reduceState(const Value& answer);
  // Every occurrence of `from` replaced by `to`, left to right.
  static std::string replaceAll(std::string text, const std::string& from, const std::string& to);

 protected:
  // Readers of an event's record, with the defaults of the controller's readers (empty text,
  // dictionary or array, NO, 0).
  static std::string text(const Value& record, const char* key) {
    return EmvDeviceController::getDictData_StringData(record, key);
  }
  static Value dictData(const Value& record) { return EmvDeviceController::getDictData_DictData(record); }
  static Value arrayData(const Value& record) { return EmvDeviceController::getDictData_ArrayData(record); }
  // The record's object (null when it has none).
  static Value object(const Value& record) { return EmvDeviceController::getDictData_NSObject(record); }
  static bool flag(const Value& record) { return EmvDeviceController::getDictData_BoolValue(record); }
  static int intValue(const Value& record) {
    return EmvDeviceController::getDictData_IntValue(record, kKey_Wrapper_IntValue1);
  }
  // The global value of the record's enum (0 for an empty record, 4 when it has none).
  static int globalEnum(const Value& record) {
    return EmvDeviceController::getDictData_GlobalEmvEnum(record, kKey_Wrapper_EnumValue1);
  }
  // Runs `call` on the main loop, later, unless this facade is gone by then: a queued call cannot
  // keep a facade alive here (only test instances are ever destroyed), and its delegate field went with it.
  void post(std::function<void()> call);
  // Queues the calls `table` holds for the record's event, each reading `*delegate` when it runs.
  template <class Delegate, class Table>
  void deliver(const Table& table, Delegate* const* delegate, const Value& record) {
    auto it = table.find(eventName(record));
    if (it == table.end()) return;
    for (const auto& call : it->second)
      post([delegate, call, record] {
        if (*delegate) call(**delegate, record);
      });
  }
  // Makes this facade the controller's listener, or (null) resets the controller and lets it go.
  void attach(bool listen);

  EmvDeviceController& controller_;

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumo::rivar
