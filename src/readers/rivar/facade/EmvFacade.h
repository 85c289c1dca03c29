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
#include "readers/rivar/integrated/EmvDeviceController.h"

namespace lumo::rivar {

class EmvFacade : public EmvDeviceControllerDelegate {
 public:
  using Value = platform::Value;

  explicit EmvFacade(EmvDeviceController& controller) : controller_(controller) {}
  ~EmvFacade() override;
  EmvFacade(const EmvFacade&) = delete;
  EmvFacade& operator=(const EmvFacade&) = delete;

  EmvDeviceController& controller() { return controller_; }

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
  // The firmware-update controller name these facades accept.
  static bool validateDeviceController(const Value& info);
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
  static bool flag(const Value& record) { return EmvDeviceController::getDictData_BoolValue(record); }
  static int intValue(const Value& record) {
    return EmvDeviceController::getDictData_IntValue(record, kKey_Wrapper_IntValue1);
  }
  // The global value of the record's enum (0 for an empty record, 4 when it has none).
  static int globalEnum(const Value& record) {
    return EmvDeviceController::getDictData_GlobalEmvEnum(record, kKey_Wrapper_EnumValue1);
  }
  // Runs `call` on the main loop, later, unless this facade is gone by then.
  void post(std::function<void()> call);
  // Makes this facade the controller's listener, or (null) resets the controller and lets it go.
  void attach(bool listen);

  EmvDeviceController& controller_;

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumo::rivar
