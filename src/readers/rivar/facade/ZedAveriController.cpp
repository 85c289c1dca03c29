/*
 * Turns the integrated controller's generic callback records into typed calls on a
 * ZedAveriControllerDelegate, and builds the requests that have a fixed form in this facade. A
 * record enters at onEmvDeviceGenericCallback, its event name selects an entry of one static
 * table, and the entry's call is queued on the main loop. The card-wait event takes its own path,
 * since its mode is converted on arrival. Queued calls share the delegate_ field and read it only
 * when they run, so changing the delegate also affects events already waiting.
 */
#include "readers/rivar/facade/ZedAveriController.h"

#include <unordered_map>
#include <vector>

#include "readers/rivar/common/GlobalEmvEnum.h"

namespace lumo::rivar {

namespace {

using Value = platform::Value;
using ZD = ZedAveriControllerDelegate;
// One queued delegate call: the delegate and the event's record.
using ZedAveriCall = std::function<void(ZD&, const Value&)>;

// Seconds, used for the card check and for all five step time-outs of the start record.
constexpr int kZedAveriStepTimeout = 120;

}  // namespace

// The record readers and conversions the event table uses.
struct ZedAveriEvents : EmvFacade {
  // The record's global enum under `keyName` in this facade's numbering.
  static int getEnumByPsDataDict(const Value& r, const std::string& keyName) {
    // Two steps: the record gives a global value, then the facade's runs renumber it. Global 37
    // lies in the run 35 to 45 that starts at 0, so it becomes 2; a value in no run, such as 78,
    // is logged and becomes -1.
    return convertGlobalEnumToZedAveriEnum(EmvDeviceController::getDictData_GlobalEmvEnum(r, keyName));
  }
  static int facadeEnum(const Value& r) { return getEnumByPsDataDict(r, kKey_Wrapper_EnumValue1); }
  static std::string s1(const Value& r) { return text(r, kKey_Wrapper_StringData1); }
  static std::string s2(const Value& r) { return text(r, kKey_Wrapper_StringData2); }
  // The order matters, because the last replacement looks for text that the second one produces.
  // "GlobalEmvEnum_EmvDeviceErrorType_CommError" becomes "EmvDeviceErrorType_CommError", then
  // "ZedAveriErrorType_CommError", then "ErrorType_CommError".
  static std::string errorMessage(const Value& r) {
    std::string message = replaceAll(s1(r), "GlobalEmvEnum_", "");
    message = replaceAll(message, "EmvDevice", "ZedAveri");
    return replaceAll(message, "ZedAveriErrorType", "ErrorType");
  }
  // Only a record without the enum key gets the default mode. A key that is present but holds a
  // value outside the facade's runs gives -1 instead, so a listener must expect both.
  static int waitMode(const Value& r) {
    return r.contains(kKey_Wrapper_EnumValue1) ? facadeEnum(r)
                                               : static_cast<int>(ZedAveriCardWaitMode_Default);
  }

  // Event name -> the delegate calls it queues, in order.
  static const std::unordered_map<std::string, std::vector<ZedAveriCall>>& table() {
    // Built once, at the first lookup, and shared from then on. Keys must be written as eventName
    // returns them, without "PS_" and without a colon, or the event is never found. The lambdas
    // run in the queued call, so their enum conversions, and the log line for an unmapped value,
    // happen then and only when a delegate is set.
    static const std::unordered_map<std::string, std::vector<ZedAveriCall>> events{
        {"onBatteryLow", {[](ZD& d, const Value& r) { d.onBatteryLow(facadeEnum(r)); }}},
        // onWaitingForCard: onEmvDeviceGenericCallback.
        {"onError", {[](ZD& d, const Value& r) { d.onError(facadeEnum(r), errorMessage(r)); }}},
        {"onReturnDeviceHere", {[](ZD& d, const Value& r) { d.onDeviceHere(flag(r)); }}},
        {"onReturnDeviceInfo", {[](ZD& d, const Value& r) { d.onReturnDeviceInfo(dictData(r)); }}},
        {"onReturnKsn", {[](ZD& d, const Value& r) { d.onReturnKsn(dictData(r)); }}},
        {"onReturnCheckCardResult",
         {[](ZD& d, const Value& r) { d.onReturnCheckCardResult(facadeEnum(r), dictData(r)); }}},
        {"onReturnCancelCheckCardResult",
         {[](ZD& d, const Value& r) { d.onReturnCancelCheckCardResult(flag(r)); }}},
        {"onRequestDisplayText", {[](ZD& d, const Value& r) { d.onRequestDisplayText(facadeEnum(r)); }}},
        {"onRequestClearDisplay", {[](ZD& d, const Value&) { d.onRequestClearDisplay(); }}},
        {"onRequestTerminalTime", {[](ZD& d, const Value&) { d.onRequestTerminalTime(); }}},
        {"onRequestSetAmount", {[](ZD& d, const Value&) { d.onRequestSetAmount(); }}},
        {"onRequestSelectApplication",
         {[](ZD& d, const Value& r) { d.onRequestSelectApplication(arrayData(r)); }}},
        {"onRequestPinEntry", {[](ZD& d, const Value&) { d.onRequestPinEntry(); }}},
        {"onRequestFinalConfirm", {[](ZD& d, const Value&) { d.onRequestFinalConfirm(); }}},
        {"onRequestCheckServerConnectivity",
         {[](ZD& d, const Value&) { d.onRequestCheckServerConnectivity(); }}},
        {"onRequestOnlineProcess", {[](ZD& d, const Value& r) { d.onRequestOnlineProcess(s1(r)); }}},
        {"onReturnBatchData", {[](ZD& d, const Value& r) { d.onReturnBatchData(s1(r)); }}},
        {"onReturnReversalData", {[](ZD& d, const Value& r) { d.onReturnReversalData(s1(r)); }}},
        {"onRequestVerifyID", {[](ZD& d, const Value& r) { d.onRequestVerifyID(s1(r)); }}},
        {"onReturnTransactionResult",
         {[](ZD& d, const Value& r) { d.onReturnTransactionResult(facadeEnum(r), dictData(r)); }}},
        {"onReturnEmvCardDataResult", {[](ZD& d, const Value& r) { d.onReturnEmvCardDataResult(s1(r)); }}},
        {"onReturnEmvCardNumber", {[](ZD& d, const Value& r) { d.onReturnEmvCardNumber(s1(r)); }}},
        {"onReturnEmvCardBalance", {[](ZD& d, const Value& r) { d.onReturnEmvCardBalance(s1(r)); }}},
        {"onReturnEmvTransactionLog",
         {[](ZD& d, const Value& r) { d.onReturnEmvTransactionLog(arrayData(r)); }}},
        {"onReturnEmvLoadLog", {[](ZD& d, const Value& r) { d.onReturnEmvLoadLog(arrayData(r)); }}},
        {"onReturnPowerOnIccResult",
         {[](ZD& d, const Value& r) { d.onReturnPowerOnIccResult(flag(r), s1(r), s2(r), intValue(r)); }}},
        {"onReturnPowerOffIccResult", {[](ZD& d, const Value& r) { d.onReturnPowerOffIccResult(flag(r)); }}},
        {"onReturnApduResult", {[](ZD& d, const Value& r) {
           // The raw data format decides: padded answers have no length.
           const Value* format = r.find(kKey_Wrapper_EnumValue1);
           // The type is tested before the number is read, so a record with a missing or
           // non-numeric format is reported as a plain answer with its length.
           if (format && format->isNumber() && format->asInt() == GlobalEmvEnum::DataFormat_Pkcs7)
             d.onReturnApduResultWithPkcs7Padding(flag(r), s1(r));
           else
             d.onReturnApduResult(flag(r), s1(r), intValue(r));
         }}},
        {"onReturnZuvozExchangeApduResult",
         {[](ZD& d, const Value& r) { d.onReturnZuvozExchangeApduResult(s1(r)); }}},
        {"onReturnZuvozBatchExchangeApduResult",
         {[](ZD& d, const Value& r) { d.onReturnZuvozBatchExchangeApduResult(dictData(r)); }}},
        {"onReturnEncryptPinResult", {[](ZD& d, const Value& r) {
           // Both forms are called in the same turn, the dictionary first. The second still goes
           // to the delegate the turn began with, even when the first call changes delegate_.
           d.onReturnEncryptPinResult(dictData(r));
           d.onReturnEncryptPinResult_ksn(s1(r), s2(r));
         }}},
        {"onReturnEncryptDataResult",
         {[](ZD& d, const Value& r) { d.onReturnEncryptDataResult_ksn(s1(r), s2(r)); }}},
        {"onReturnReadTerminalSettingResult",
         {[](ZD& d, const Value& r) { d.onReturnReadTerminalSettingResult(facadeEnum(r), s1(r)); }}},
        {"onReturnUpdateTerminalSettingResult",
         {[](ZD& d, const Value& r) { d.onReturnUpdateTerminalSettingResult(facadeEnum(r)); }}},
        {"onReturnCAPKList", {[](ZD& d, const Value& r) { d.onReturnCAPKList(arrayData(r)); }}},
        {"onReturnCAPKDetail",
         {[](ZD& d, const Value& r) { d.onReturnCAPKDetail(CAPK_fromValue(object(r))); }}},
        {"onReturnCAPKLocation", {[](ZD& d, const Value& r) { d.onReturnCAPKLocation(s1(r)); }}},
        {"onReturnUpdateCAPKResult", {[](ZD& d, const Value& r) { d.onReturnUpdateCAPKResult(flag(r)); }}},
        {"onReturnEmvReportList", {[](ZD& d, const Value& r) { d.onReturnEmvReportList(dictData(r)); }}},
        {"onReturnEmvReport", {[](ZD& d, const Value& r) { d.onReturnEmvReport(s1(r)); }}},
        {"onOnlineProcessDataDetected", {[](ZD& d, const Value&) { d.onOnlineProcessDataDetected(); }}},
        {"onBatchDataDetected", {[](ZD& d, const Value&) { d.onBatchDataDetected(); }}},
        {"onReversalDataDetected", {[](ZD& d, const Value&) { d.onReversalDataDetected(); }}},
        {"onAudioPlugged", {[](ZD& d, const Value&) { d.onDevicePlugged(); }}},
        {"onAudioUnplugged", {[](ZD& d, const Value&) { d.onDeviceUnplugged(); }}},
        {"onAudioNoDeviceDetected", {[](ZD& d, const Value&) { d.onNoDeviceDetected(); }}},
        {"onAudioInterrupted", {[](ZD& d, const Value&) { d.onInterrupted(); }}},
    };
    return events;
  }
};

// The first call builds the facade around the shared EmvDeviceController, and the base constructor
// installs the version registry on the way. The language initialises the static once, even when
// several threads call together.
ZedAveriController& ZedAveriController::sharedController() {
  // C++ has no allocation, copy or release to override: the one instance is never deleted instead.
  static auto* shared = new ZedAveriController(EmvDeviceController::sharedController());
  return *shared;
}

std::string ZedAveriController::getApiBuildNumber() const {
  return "W126." + controller_.getApiBuildNumber();
}

// The field is set before the controller is touched. With null, calls already queued therefore
// find no delegate, and attach then resets the controller and stops listening. The pointer is not
// owned, so a delegate must be cleared here before it is destroyed.
void ZedAveriController::setDelegate(ZedAveriControllerDelegate* delegate) {
  delegate_ = delegate;
  attach(delegate != nullptr);
}

// The request goes by name and its answer is used at once. States 0 to 2 are returned as they are;
// no answer, or a number such as 5, gives 1.
int ZedAveriController::getZedAveriControllerState() {
  return reduceState(controller_.genericEmvDeviceFunction(
      Value::dict({{kKey_Wrapper_FunctionName, "getZedAveriControllerState"}})));
}

void ZedAveriController::checkCard() {
  controller_.checkCard(Value::dict({{"checkCardMode", 0}, {"checkCardTimeout", kZedAveriStepTimeout}}));
}

// Option 1 is sent as 1 and any other, such as 2, as 0.
void ZedAveriController::startEmv(int option) {
  controller_.startEmvWithData(startEmvRecord(option, kZedAveriStepTimeout));
}

void ZedAveriController::startEmv_terminalTime(int option, const std::string& terminalTime) {
  Value settings = startEmvRecord(option, kZedAveriStepTimeout);
  settings["terminalTime"] = terminalTime;
  controller_.startEmvWithData(settings);
}

void ZedAveriController::getCAPKDetail(const std::string& location) {
  controller_.getCAPKDetail(Value::dict({{"location", location}}));
}

void ZedAveriController::onEmvDeviceGenericCallback(const Value& record) {
  if (eventName(record) == "onWaitingForCard") {
    // Two calls, the plain one first; the card wait mode is worked out as the event arrives (an
    // unknown mode is logged then, whether a delegate hears it or not).
    const int mode = ZedAveriEvents::waitMode(record);
    // The address of the field is captured, not the delegate itself, so each call sees the value
    // current when it runs: if the first call clears the delegate, the second does nothing. The
    // address stays usable because post skips the call once the facade is gone.
    ZedAveriControllerDelegate* const* delegate = &delegate_;
    post([delegate] {
      if (*delegate) (*delegate)->onWaitingForCard();
    });
    post([delegate, mode] {
      if (*delegate) (*delegate)->onWaitingForCard(mode);
    });
    return;
  }
  // An event with no table entry is dropped without a log line. Each queued call holds its own
  // copy of the record, so it does not depend on the argument outliving this callback.
  deliver(ZedAveriEvents::table(), &delegate_, record);
}

}  // namespace lumo::rivar
