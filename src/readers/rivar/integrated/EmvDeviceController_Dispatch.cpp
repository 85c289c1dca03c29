// The events: each is named "PS_<event>:", posted to the listener as a generic callback record,
// followed by its controller-side actions, and, for listeners that take direct calls, by the
// typed operation of EmvDeviceControllerDelegate.
#include <functional>
#include <initializer_list>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

namespace {

using Value = platform::Value;
using C = EmvDeviceController;
using D = EmvDeviceControllerDelegate;
// A direct call: the listener, the record as it is when the call runs, the controller.
using DirectCall = std::function<void(D&, const Value&, C&)>;
// The operations an event posts, one after the other on the main queue; each reads the listener
// when it runs.
struct DirectCalls {
  // The constraint admits only callables that take a listener, a record and a controller. The
  // implicit conversion lets a table row give one bare lambda, which becomes a list of one
  // operation.
  template <class F>
  requires std::is_invocable_v<F, D&, const Value&, C&> DirectCalls(F call)
      : ops{DirectCall(std::move(call))} {}
  // Serves the rows that put several lambdas in braces. The order in the braces is the order in
  // which dispatch posts them, so it is part of what a listener sees.
  DirectCalls(std::initializer_list<DirectCall> calls) : ops(calls) {}
  std::vector<DirectCall> ops;
};

std::string sd(const Value& r, const char* key) {
  return C::getDictData_StringData(r, key);
}
// Records carry the global numbering and direct listeners expect the device numbering, so the
// value is translated here, at the last moment. Rows whose record may lack the value test for it
// first, because a missing one cannot be translated.
int deviceEnum(const Value& r) {
  return C::convertGlobalEmvEnumToEmvDeviceEnum(r, kKey_Wrapper_EnumValue1);
}
bool boolStatus(const Value& r) {
  return C::getDictData_BoolValue(r);
}

// The record's DictData as it is: null when the record has none.
Value dictDataItself(const Value& r) {
  // An absent entry is turned into a default Value instead of being dereferenced, so an event sent
  // without a dictionary still reaches its direct call.
  const Value* v = r.find(kKey_Wrapper_DictData);
  return v ? *v : Value();
}

// Keyed by the name as dispatch leaves it, after any renaming. An event without a row, such as
// onReturnPowerOnNfcResult, reaches listeners through the generic callback alone. When adding an
// event, a row is needed only if a typed operation exists for it.
const std::unordered_map<std::string, DirectCalls>& directCalls() {
  // Built once, on first use, and shared by all controllers. That works because the lambdas
  // capture nothing: listener, record and controller come in as arguments on each call.
  static const std::unordered_map<std::string, DirectCalls> calls{
      {"onBatteryLow", [](D& d, const Value& r, C&) { d.onEmvDeviceBatteryLow(deviceEnum(r)); }},
      {"onError",
       [](D& d, const Value& r, C&) {
         // Works on a copy, so only the typed call gets the shortened text; the generic callback
         // was handed the message with its prefixes.
         std::string message = sd(r, kKey_Wrapper_StringData1);
         const std::string prefix = "GlobalEmvEnum_";
         // Removes every occurrence, not just a leading one: "GlobalEmvEnum_ErrorType_CommError"
         // becomes "ErrorType_CommError". Each erase shortens the text, so the loop ends, and
         // searching again from the start also finds a prefix formed by the joined ends.
         for (size_t at = message.find(prefix); at != std::string::npos; at = message.find(prefix))
           message.erase(at, prefix.size());
         d.onEmvDeviceError(deviceEnum(r), message);
       }},
      {"onWaitingForCard",
       {[](D& d, const Value&, C&) { d.onEmvDeviceWaitingForCard(); },
        [](D& d, const Value& r, C&) {
          // Tests that the key is present, not its value, so a stored 0 is still translated. The
          // fallback 3 goes to the listener as it stands and must not pass through deviceEnum.
          d.onEmvDeviceWaitingForCard(r.contains(kKey_Wrapper_EnumValue1) ? deviceEnum(r) : 3);
        }}},
      {"onReturnDeviceHere", [](D& d, const Value& r, C&) { d.onEmvDeviceDeviceHere(boolStatus(r)); }},
      {"onReturnDeviceInfo",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnDeviceInfo(C::getDictData_DictData(r)); }},
      {"onReturnKsn", [](D& d, const Value& r, C&) { d.onEmvDeviceReturnKsn(C::getDictData_DictData(r)); }},
      {"onReturnCheckCardResult",
       [](D& d, const Value& r, C&) {
         // A card check that times out also arrives here: handleTimeout sends NoCard with an empty
         // dictionary, so a listener must look at the result before it reads card data.
         d.onEmvDeviceReturnCheckCardResult(deviceEnum(r), dictDataItself(r));
       }},
      {"onReturnMagStripeCardNumber",
       [](D& d, const Value& r, C&) {
         // StringData1 was filled in by dispatch from the card dictionary before the record was
         // copied into this call.
         d.onEmvDeviceReturnMagStripeCardNumber(deviceEnum(r), sd(r, kKey_Wrapper_StringData1));
       }},
      {"onReturnCancelCheckCardResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnCancelCheckCardResult(boolStatus(r)); }},
      {"onRequestDisplayText",
       [](D& d, const Value& r, C&) { d.onEmvDeviceRequestDisplayText(deviceEnum(r)); }},
      {"onRequestClearDisplayText", [](D& d, const Value&, C&) { d.onEmvDeviceRequestClearDisplay(); }},
      {"onRequestTerminalTime", [](D& d, const Value&, C&) { d.onEmvDeviceRequestTerminalTime(); }},
      {"onRequestSetAmount", [](D& d, const Value&, C&) { d.onEmvDeviceRequestSetAmount(); }},
      {"onRequestConfirmAmount", [](D& d, const Value&, C&) { d.onEmvDeviceRequestConfirmAmount(); }},
      {"onReturnAmountConfirmResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnAmountConfirmResult(boolStatus(r)); }},
      {"onReturnAmount",
       {[](D& d, const Value& r, C&) {
          // This form has no place for the cashback amount; the dictionary form posted after it
          // carries the same two strings plus cashback.
          d.onEmvDeviceReturnAmount(sd(r, kKey_Wrapper_StringData1), sd(r, kKey_Wrapper_StringData2));
        },
        [](D& d, const Value& r, C&) {
          d.onEmvDeviceReturnAmount(Value::dict({{"amount", sd(r, kKey_Wrapper_StringData1)},
                                                 {"currencyCode", sd(r, kKey_Wrapper_StringData2)},
                                                 {"cashback", sd(r, kKey_Wrapper_StringData3)}}));
        }}},
      {"onReturnEnableInputAmountResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnEnableInputAmountResult(boolStatus(r)); }},
      {"onReturnDisableInputAmountResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnDisableInputAmountResult(boolStatus(r)); }},
      {"onRequestSelectApplication",
       [](D& d, const Value& r, C&) { d.onEmvDeviceRequestSelectApplication(C::getDictData_ArrayData(r)); }},
      // Fault mended: an old-firmware request names no source and would reach a direct listener as 0
      // with a mapping error for an ordinary PIN request; it goes as a new one without DF8205 (207, 1).
      {"onRequestPinEntry",
       [](D& d, const Value& r, C&) {
         // The fallback 1 is handed over untranslated, so it has to be a value in the listener's
         // own numbering.
         d.onEmvDeviceRequestPinEntry(r.contains(kKey_Wrapper_EnumValue1) ? deviceEnum(r) : 1);
       }},
      {"onReturnStartPinEntryResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnStartPinEntryResult(boolStatus(r)); }},
      {"onReturnPinEntryResult",
       [](D& d, const Value& r, C&) {
         // Both overloads run inside one posted operation, so no other main-loop work comes
         // between them. Rows with two lambdas, such as onReturnAmount, are posted separately and
         // do not have that guarantee.
         d.onEmvDeviceReturnPinEntryResult(deviceEnum(r), C::getDictData_DictData(r));
         d.onEmvDeviceReturnPinEntryResult(deviceEnum(r), sd(r, kKey_Wrapper_StringData1), sd(r, kKey_Wrapper_StringData2));
       }},
      {"onRequestFinalConfirm", [](D& d, const Value&, C&) { d.onEmvDeviceRequestFinalConfirm(); }},
      {"onRequestVerifyID",
       [](D& d, const Value& r, C&) { d.onEmvDeviceRequestVerifyID(sd(r, kKey_Wrapper_StringData1)); }},
      {"onRequestCheckServerConnectivity",
       [](D& d, const Value&, C&) { d.onEmvDeviceRequestCheckServerConnectivity(); }},
      {"onRequestOnlineProcess",
       [](D& d, const Value& r, C&) { d.onEmvDeviceRequestOnlineProcess(sd(r, kKey_Wrapper_StringData1)); }},
      {"onReturnReversalData",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnReversalData(sd(r, kKey_Wrapper_StringData1)); }},
      {"onReturnBatchData",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnBatchData(sd(r, kKey_Wrapper_StringData1)); }},
      {"onOnlineProcessDataDetected",
       [](D& d, const Value&, C&) { d.onEmvDeviceOnlineProcessDataDetected(); }},
      {"onBatchDataDetected", [](D& d, const Value&, C&) { d.onEmvDeviceBatchDataDetected(); }},
      {"onReversalDataDetected", [](D& d, const Value&, C&) { d.onEmvDeviceReversalDataDetected(); }},
      {"onReturnTransactionResult",
       [](D& d, const Value& r, C&) {
         // The dictionary passed here is empty whatever the record holds; any details of the
         // transaction travel in the generic callback only.
         d.onEmvDeviceReturnTransactionResult(deviceEnum(r), Value(Value::Dict{}));
       }},
      {"onAudioInterrupted", [](D& d, const Value&, C&) { d.onEmvDeviceAudioInterrupted(); }},
      {"onAudioNoDeviceDetected", [](D& d, const Value&, C&) { d.onEmvDeviceNoDeviceDetected(); }},
      {"onAudioPlugged", [](D& d, const Value&, C&) { d.onEmvDeviceDevicePlugged(); }},
      {"onAudioUnplugged", [](D& d, const Value&, C&) { d.onEmvDeviceDeviceUnplugged(); }},
      {"onBTv2DeviceListRefresh",
       [](D& d, const Value& r, C&) { d.onEmvDeviceBTv2DeviceListRefresh(C::getDictData_ArrayData(r)); }},
      {"onBTv2Connected",
       {[](D& d, const Value&, C&) { d.onEmvDeviceBTv2Connected(); },
        [](D& d, const Value&, C& c) { d.onEmvDeviceBTv2Connected(c.link().getConnectedEAAccessory()); }}},
      {"onBTv2Disconnected", [](D& d, const Value&, C&) { d.onEmvDeviceBTv2Disconnected(); }},
      {"onBTv4DeviceListRefresh",
       [](D& d, const Value& r, C&) { d.onEmvDeviceBTv4DeviceListRefresh(C::getDictData_ArrayData(r)); }},
      // The record can hold only the peripheral's identifier text, not the peripheral itself: the
      // second call takes the link's connected peripheral as it runs.
      {"onBTv4Connected",
       {[](D& d, const Value&, C&) { d.onEmvDeviceBTv4Connected(); },
        [](D& d, const Value&, C& c) { d.onEmvDeviceBTv4Connected(c.link().getConnectedPeripheral()); }}},
      {"onBTv4Disconnected", [](D& d, const Value&, C&) { d.onEmvDeviceBTv4Disconnected(); }},
      {"onBTv4ScanTimeout", [](D& d, const Value&, C&) { d.onEmvDeviceBTv4ScanTimeout(); }},
      {"onBTv4ConnectTimeout", [](D& d, const Value&, C&) { d.onEmvDeviceBTv4ConnectTimeout(); }},
      {"onRequestEnableBluetoothInSettings",
       [](D& d, const Value&, C&) { d.onEmvDeviceRequestEnableBluetoothInSettings(); }},
      // Both sources put the KSN in StringData1 and the ATR in StringData2.
      {"onReturnPowerOnIccResult",
       [](D& d, const Value& r, C&) {
         // Success and failure give the same four keys, so a listener has to check isSuccess
         // before it uses the others.
         d.onEmvDeviceReturnPowerOnIccResult(
             Value::dict({{"isSuccess", boolStatus(r)},
                          {"ksn", sd(r, kKey_Wrapper_StringData1)},
                          {"atr", sd(r, kKey_Wrapper_StringData2)},
                          {"atrLength", C::getDictData_IntValue(r, kKey_Wrapper_IntValue1)}}));
       }},
      {"onReturnPowerOffIccResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnPowerOffIccResult(boolStatus(r)); }},
      {"onReturnApduResult",
       [](D& d, const Value& r, C&) {
         Value result = Value::dict({{"isSuccess", boolStatus(r)}, {"apdu", sd(r, kKey_Wrapper_StringData1)}});
         // Compared in the global numbering, without deviceEnum, because the constant is a global
         // one. For Pkcs7 data the apduLength key is left out altogether, so a listener must not
         // count on it.
         if (r.getInt(kKey_Wrapper_EnumValue1) != GlobalEmvEnum::DataFormat_Pkcs7)
           result["apduLength"] = C::getDictData_IntValue(r, kKey_Wrapper_IntValue1);
         d.onEmvDeviceReturnApduResult(result);
       }},
      {"onReturnZuvozExchangeApduResult",
       [](D& d, const Value& r, C&) {
         d.onEmvDeviceReturnZuvozExchangeApduResult(sd(r, kKey_Wrapper_StringData1));
       }},
      {"onReturnZuvozBatchExchangeApduResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnZuvozBatchExchangeApduResult(dictDataItself(r)); }},
      {"onReturnEncryptPinResult",
       [](D& d, const Value& r, C&) {
         d.onEmvDeviceReturnEncryptPinResult(C::getDictData_DictData(r));
         d.onEmvDeviceReturnEncryptPinResult(sd(r, kKey_Wrapper_StringData1), sd(r, kKey_Wrapper_StringData2));
       }},
      {"onReturnEncryptDataResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnEncryptDataResult(C::getDictData_DictData(r)); }},
      {"onReturnEmvCardDataResult",
       [](D& d, const Value& r, C&) {
         d.onEmvDeviceReturnEmvCardDataResult(sd(r, kKey_Wrapper_StringData1));
       }},
      {"onReturnEmvCardNumber",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnEmvCardNumber(sd(r, kKey_Wrapper_StringData1)); }},
      {"onReturnEmvCardBalance",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnEmvCardBalance(sd(r, kKey_Wrapper_StringData1)); }},
      {"onReturnEmvTransactionLog",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnEmvTransactionLog(C::getDictData_ArrayData(r)); }},
      {"onReturnEmvLoadLog",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnEmvLoadLog(C::getDictData_ArrayData(r)); }},
      {"onRequestPrinterData",
       [](D& d, const Value& r, C&) {
         d.onEmvDeviceRequestPrinterData(C::getDictData_IntValue(r, kKey_Wrapper_IntValue1), boolStatus(r));
       }},
      {"onReturnPrinterResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnPrinterResult(deviceEnum(r)); }},
      {"onPrinterOperationEnd", [](D& d, const Value&, C&) { d.onEmvDevicePrinterOperationEnd(); }},
      {"onReturnPhoneNumber",
       [](D& d, const Value& r, C&) {
         d.onEmvDeviceReturnPhoneNumber(deviceEnum(r), sd(r, kKey_Wrapper_StringData1));
       }},
      {"onReturnInjectSessionKeyResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnInjectSessionKeyResult(boolStatus(r)); }},
      {"onReturnCAPKList",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnCAPKList(C::getDictData_ArrayData(r)); }},
      {"onReturnCAPKDetail",
       [](D& d, const Value& r, C&) {
         // The record can carry only generic values, so the typed key object is rebuilt from its
         // stored form when the call runs.
         d.onEmvDeviceReturnCAPKDetail(CAPK_fromValue(C::getDictData_NSObject(r)));
       }},
      {"onReturnCAPKLocation",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnCAPKLocation(sd(r, kKey_Wrapper_StringData1)); }},
      {"onReturnUpdateCAPKResult",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnUpdateCAPKResult(boolStatus(r)); }},
      {"onReturnEmvReportList",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnEmvReportList(C::getDictData_DictData(r)); }},
      {"onReturnEmvReport",
       [](D& d, const Value& r, C&) { d.onEmvDeviceReturnEmvReport(sd(r, kKey_Wrapper_StringData1)); }},
  };
  return calls;
}

// Events after which dispatch calls the automatic background audio stop. The test uses the final
// name, so a card check result renamed to onReturnMagStripeCardNumber needs its own entry beside
// onReturnCheckCardResult.
const std::set<std::string>& backgroundStopEvents() {
  static const std::set<std::string> names{
      "onReturnDeviceHere", "onReturnDeviceInfo", "onReturnKsn", "onReturnCheckCardResult",
      "onReturnMagStripeCardNumber", "onReturnCancelCheckCardResult", "onReturnTransactionResult",
      "onReturnPowerOnIccResult", "onReturnPowerOffIccResult", "onReturnApduResult", "onReturnZuvozExchangeApduResult",
      "onReturnZuvozBatchExchangeApduResult", "onReturnEncryptPinResult", "onReturnEncryptDataResult",
      "onReturnPowerOnNfcResult", "onReturnPowerOffNfcResult", "onReturnNfcDataResult", "onReturnNfcFelicaDataResult",
      "onReturnEmvCardDataResult", "onReturnEmvCardNumber", "onReturnEmvCardBalance", "onReturnEmvTransactionLog",
      "onReturnEmvLoadLog", "onReturnReadTerminalSettingResult", "onReturnUpdateTerminalSettingResult",
      "onPrinterOperationEnd", "onReturnPhoneNumber", "onReturnInjectSessionKeyResult", "onReturnCAPKList",
      "onReturnCAPKDetail", "onReturnCAPKLocation", "onReturnUpdateCAPKResult", "onReturnEmvReportList",
      "onReturnEmvReport"};
  return names;
}

// Events that end a card operation and empty the command history. Each of them is also in
// backgroundStopEvents, where the stop runs first, while the history is still filled; keep that in
// mind when adding a name to just one of the sets.
const std::set<std::string>& clearHistoryEvents() {
  static const std::set<std::string> names{
      "onReturnCheckCardResult", "onReturnMagStripeCardNumber", "onReturnTransactionResult", "onReturnPowerOnNfcResult",
      "onReturnPowerOffNfcResult", "onReturnNfcDataResult", "onReturnNfcFelicaDataResult", "onReturnEmvCardDataResult",
      "onReturnEmvCardNumber", "onReturnEmvCardBalance", "onReturnEmvTransactionLog", "onReturnEmvLoadLog"};
  return names;
}

}  // namespace

// Takes the error in the global numbering. It stays so in the generic callback and is translated
// only in the onError row.
void EmvDeviceController::PS_onError(int errorType, const std::string& message) {
  dispatch("onError", Value::dict({{kKey_Wrapper_EnumValue1, errorType}, {kKey_Wrapper_StringData1, message}}));
}

// Runs in a fixed order: actions that may rename the event, change the record or drop it, then the
// generic callback, then the cleanup, and last the posting of direct calls. Direct calls run later
// on the main loop, so they find the controller in its state after the cleanup.
void EmvDeviceController::dispatch(const std::string& event, Value record) {
  std::string name = event;
  // Later steps write into the record by key, at least the callback name, so anything other than a
  // dictionary is replaced by an empty one.
  if (!record.isDict()) record = Value(Value::Dict{});
  // Before.
  if (name == "onBatteryLow" && isUnknownProduct()) return;
  // The request for a card number alone shares the card check of the reader, so its answer arrives
  // as an ordinary check result and is renamed here.
  if (name == "onReturnCheckCardResult" && temp_.allCommandDataDict.getBool(kKey_AllCommandData_IsGetMagStripeCardNumber)) {
    // The mark is good for one answer; left set, it would rename the result of the next ordinary
    // card check as well.
    temp_.allCommandDataDict[kKey_AllCommandData_IsGetMagStripeCardNumber] = false;
    name = "onReturnMagStripeCardNumber";
  }
  // A separate test, not an else, so that it serves both an event just renamed above and one
  // dispatched under this name.
  if (name == "onReturnMagStripeCardNumber") {
    const Value card = getDictData_DictData(record);
    std::string number = card.getString("maskedPAN");
    // The masked number is preferred and the plain one is used only when the masked one is empty.
    // With both empty the event still goes out, with an empty number.
    if (number.empty()) number = card.getString("PAN");
    record[kKey_Wrapper_StringData1] = number;
  }
  if (name == "onAudioPlugged" || name == "onAudioUnplugged") {
    // The reset happens on every plug change, even when the listener has turned detection off; the
    // setting silences only the notice.
    resetAfterAudioPluggedAndUnplugged();
    if (name == "onAudioUnplugged") forceStopOtaController();
    // Returns ahead of the generic callback, so with detection off neither kind of listener hears
    // of the change.
    if (!detectDeviceChange_) return;
  }
  if (name == "onBTv4Connected") {
    // Cancels the pending time-out check and also a send that is posted but has not run yet.
    stopTimerInAllThread();
    // Must come before the callback: a listener may send a command in answer, and the send gate
    // refuses ordinary commands while the state is still CommLinkUninitialized.
    updateControllerState(EmvDeviceState_Idle);
    temp_.isConnectingBTv4Device = false;
    // handleTimeout takes a connecting mark or a retry count above 0, together with a missing
    // link, as a start-up that lost its link. Marks left from this connect could make it misjudge
    // a later time-out.
    temp_.isRetryingConnectionBTv4 = false;
    temp_.connectRetryCountBTv4 = 0;
    temp_.tempConnectingPeripheral = Value(Value::Dict{});
    connectingPeripheral_.reset();
    if (auto p = link_.getConnectedPeripheral())
      record[kKey_Wrapper_NSObject] = GA_GenericAudioController::convertPeripheralUUIDToNSString(p);
    link_.clearFoundPeripherals();
  }
  if (name == "onBTv2Connected") {
    stopTimerInAllThread();
    updateControllerState(EmvDeviceState_Idle);
    // Replaces the whole record, so entries given by the caller do not survive; the other connect
    // event only adds its entry.
    record = Value::dict({{kKey_Wrapper_NSObject, link_.getConnectedEAAccessory()}});
  }
  if (name == "onBTv2Disconnected") {
    ResetTimerAndResetTempData();
    stopScanBTv2();
    // With mode 0 the send gate reports an invalid mode and refuses every command until a link
    // sets the mode again.
    setCommMode(0);
    updateControllerState(EmvDeviceState_CommLinkUninitialized);
  }
  if (name == "onBTv4Disconnected") {
    temp_.isConnectingBTv4Device = false;
    temp_.isRetryingConnectionBTv4 = false;
    ResetTimerAndResetTempData();
    temp_.isMonitoringBTv4 = false;
    link_.clearFoundPeripherals();
    setCommMode(0);
    updateControllerState(EmvDeviceState_CommLinkUninitialized);
    switchToEmvDevice();
    // The dictionary holds what belongs to the reader that has gone, such as its block size and a
    // command parked behind the identification. Kept, it would be applied to the next reader.
    temp_.clearDeviceProductDict();
  }
  // Name and generic callback.
  record[kKey_Wrapper_CallbackName] =
      name == "onRequestClearDisplayText" ? std::string("PS_onRequestClearDisplay:") : "PS_" + name + ":";
  // Called before the format test below, so it goes out for listeners of either format.
  TriggerCallback_onEmvDeviceGenericCallback(record);
  // After.
  if (backgroundStopEvents().count(name)) stopAudioAutomaticallyInBackground();
  if (clearHistoryEvents().count(name)) temp_.clearCommandHistory();
  // Depends on the name alone, so the preset amounts are dropped even when the record says the
  // cancel did not succeed.
  if (name == "onReturnCancelCheckCardResult") temp_.clearPresetAmountData();
  // Direct call.
  if (getApiCallbackFormat() != 1) return;
  if (name == "onAudioInterrupted") ResetTimerAndResetTempData();
  // Decided as the event is dispatched: a battery notice during a firmware update is not passed on.
  if (name == "onBatteryLow" &&
      temp_.allCommandDataDict.getString("apiCommandName") == "HostCmd_OTA_GenericCmd_0x8300")
    return;
  // Looked up under the final name, so a renamed card check result runs the card number operation
  // and not the check result one.
  auto it = directCalls().find(name);
  if (it == directCalls().end()) return;
  // The posted calls hold a bare pointer to the controller, which may be destroyed before they
  // run. This weak reference lets them notice that without keeping the controller alive.
  std::weak_ptr<int> alive = alive_;
  for (const DirectCall& call : it->second.ops)
    platform::RunLoop::main().post([this, alive, call, record] {
      // The order of the test matters: delegate_ is a member and may be read only once the
      // controller is known to exist. Reading it now also means that a listener removed or
      // replaced since the posting is respected, separately for each operation of the event.
      if (alive.lock() && delegate_) call(*delegate_, record, *this);
    });
}

}  // namespace lumo::rivar
