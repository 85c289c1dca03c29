/*
 * Adapts the integrated reader controller to a delegate that uses this facade's own numbering.
 * Requests go down: a method builds or adjusts a settings record, fills in timeouts and defaults,
 * and hands it to controller_. Events come back up as generic records whose name is looked up in
 * one shared table, and the entries found there unpack the record and call the delegate. The
 * classic Bluetooth scan time-out arrives by a direct callback instead and is posted by hand.
 * setDelegate ties the two directions together, so it has to run with a delegate before events can
 * reach one.
 */
#include "readers/rivar/facade/DiviRodController.h"

#include <unordered_map>

namespace lumo::rivar {

namespace {

using Value = platform::Value;
using DD = DiviRodControllerDelegate;
// One queued delegate call: the delegate and the event's record.
using DiviRodCall = std::function<void(DD&, const Value&)>;

// Seconds, used by both checkCard and startSwipe, so a change here moves the card wait of the two
// together.
constexpr int kDiviRodCardTimeout = 120;
// Seconds for each step of a transaction begun by startEmv, not for the transaction as a whole.
constexpr int kDiviRodStepTimeout = 30;

}  // namespace

// The record readers and conversions the event table uses.
struct DiviRodEvents : EmvFacade {
  // The record's global enum under `keyName` in this facade's numbering.
  static int getEnumByPsDataDict(const Value& r, const std::string& keyName) {
    // Two steps: the global value is read from the record, then mapped to this facade's numbering.
    // The key should be present, since a record without it ends as an unknown value with a mapping
    // error; the PIN request entry below tests for the key first for that reason.
    return convertGlobalEnumToDiviRodEnum(EmvDeviceController::getDictData_GlobalEmvEnum(r, keyName));
  }
  // Events share this one enum slot, so the family of the value depends on the event: a battery
  // status for onBatteryLow, an error type for onError.
  static int facadeEnum(const Value& r) { return getEnumByPsDataDict(r, kKey_Wrapper_EnumValue1); }
  // What the first and second text hold also depends on the event: amount and currency code for
  // onReturnAmount, encrypted PIN block and KSN for onReturnPinEntryResult.
  static std::string s1(const Value& r) { return text(r, kKey_Wrapper_StringData1); }
  static std::string s2(const Value& r) { return text(r, kKey_Wrapper_StringData2); }
  // Rewrites the controller's vocabulary into this facade's, so that
  // "GlobalEmvEnum_ErrorType_CommError" reaches the delegate as "ErrorType_CommError". Text with
  // neither word passes through unchanged.
  static std::string errorMessage(const Value& r) {
    return replaceAll(replaceAll(s1(r), "GlobalEmvEnum_", ""), "EmvDevice", "DiviRod");
  }
  // The raw global card wait mode; one this facade does not know reads as the default.
  static int waitMode(const Value& r) {
    // The number is compared as it stands in the record, without the conversion facadeEnum makes,
    // so the cases below are global values. A missing or non-numeric entry becomes -1, which
    // matches no case and so gives the default, as 197 does.
    const Value* mode = r.find(kKey_Wrapper_EnumValue1);
    switch (mode && mode->isNumber() ? mode->asInt() : -1) {
      case 196:
        return DiviRodCardWaitMode_First;
      case 200:
        return DiviRodCardWaitMode_Second;
      case 202:
        return DiviRodCardWaitMode_Third;
      default:
        return DiviRodCardWaitMode_Default;
    }
  }
  // A connection record whose object is not a string gives an empty identifier, so the delegate is
  // still told of the connection.
  static std::string peripheralId(const Value& r) {
    const Value p = object(r);
    return p.isString() ? p.asString() : std::string();
  }

  // Event name -> the delegate calls it queues, in order. Events not named here (the KSN, device
  // presence, terminal time and encrypted-PIN events among them) reach no operation.
  static const std::unordered_map<std::string, std::vector<DiviRodCall>>& table() {
    // Built once, on the first call, and then shared by all facades. The lambdas capture nothing
    // and get the delegate and record as arguments, which is what lets one table serve several
    // instances. An event with two lambdas makes two separate calls, in the order listed.
    static const std::unordered_map<std::string, std::vector<DiviRodCall>> events{
        {"onBatteryLow", {[](DD& d, const Value& r) { d.onDiviRodBatteryLow(facadeEnum(r)); }}},
        {"onWaitingForCard", {[](DD& d, const Value& r) { d.onDiviRodWaitingForCard(waitMode(r)); }}},
        {"onError", {[](DD& d, const Value& r) { d.onDiviRodError(facadeEnum(r), errorMessage(r)); }}},
        {"onReturnDeviceInfo", {[](DD& d, const Value& r) { d.onDiviRodReturnDeviceInfo(dictData(r)); }}},
        {"onReturnCheckCardResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnCheckCardResult(facadeEnum(r), dictData(r)); }}},
        {"onReturnCancelCheckCardResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnCancelCheckCardResult(flag(r)); }}},
        {"onRequestDisplayText",
         {[](DD& d, const Value& r) { d.onDiviRodRequestDisplayText(facadeEnum(r)); }}},
        {"onRequestClearDisplay", {[](DD& d, const Value&) { d.onDiviRodRequestClearDisplay(); }}},
        {"onRequestSetAmount", {[](DD& d, const Value&) { d.onDiviRodRequestSetAmount(); }}},
        {"onReturnAmount",
         {[](DD& d, const Value& r) { d.onDiviRodReturnAmount_currencyCode(s1(r), s2(r)); },
          [](DD& d, const Value& r) {
            // The fuller form of the same event: the call before it carries only amount and
            // currency code, while the cashback, held in the third text, is found only in this
            // dictionary.
            d.onDiviRodReturnAmount(Value::dict({{"amount", s1(r)},
                                                 {"cashback", text(r, kKey_Wrapper_StringData3)},
                                                 {"currencyCode", s2(r)}}));
          }}},
        {"onReturnAmountConfirmResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnAmountConfirmResult(flag(r)); }}},
        {"onRequestSelectApplication",
         {[](DD& d, const Value& r) { d.onDiviRodRequestSelectApplication(arrayData(r)); }}},
        {"onRequestPinEntry", {[](DD& d, const Value& r) {
           // Both forms of the request are made from one table entry, the plain one first. A
           // delegate that implements both hears each PIN request twice and should act on one of
           // them.
           d.onDiviRodRequestPinEntry();
           // Fault mended: an old-firmware request names no source and would arrive as an unknown
           // value with a mapping error; like a direct listener, it hears a new-firmware request
           // without DF8205 (global 207).
           const bool named = r.contains(kKey_Wrapper_EnumValue1);
           d.onDiviRodRequestPinEntry(named ? facadeEnum(r) : convertGlobalEnumToDiviRodEnum(207));
         }}},
        {"onRequestFinalConfirm", {[](DD& d, const Value&) { d.onDiviRodRequestFinalConfirm(); }}},
        {"onRequestCheckServerConnectivity",
         {[](DD& d, const Value&) { d.onDiviRodRequestCheckServerConnectivity(); }}},
        {"onRequestOnlineProcess", {[](DD& d, const Value& r) { d.onDiviRodRequestOnlineProcess(s1(r)); }}},
        {"onReturnBatchData", {[](DD& d, const Value& r) { d.onDiviRodReturnBatchData(s1(r)); }}},
        {"onReturnReversalData", {[](DD& d, const Value& r) { d.onDiviRodReturnReversalData(s1(r)); }}},
        {"onRequestVerifyID", {[](DD& d, const Value& r) { d.onDiviRodRequestVerifyID(s1(r)); }}},
        {"onReturnTransactionResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnTransactionResult(facadeEnum(r), dictData(r)); }}},
        {"onReturnEmvCardDataResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnEmvCardDataResult(s1(r)); }}},
        {"onReturnEmvCardNumber", {[](DD& d, const Value& r) { d.onDiviRodReturnEmvCardNumber(s1(r)); }}},
        {"onReturnEmvCardBalance", {[](DD& d, const Value& r) { d.onDiviRodReturnEmvCardBalance(s1(r)); }}},
        {"onReturnEmvTransactionLog",
         {[](DD& d, const Value& r) { d.onDiviRodReturnEmvTransactionLog(arrayData(r)); }}},
        {"onReturnEmvLoadLog", {[](DD& d, const Value& r) { d.onDiviRodReturnEmvLoadLog(arrayData(r)); }}},
        {"onReturnMagStripeCardNumber",
         {[](DD& d, const Value& r) { d.onDiviRodReturnMagStripeCardNumber(facadeEnum(r), s1(r)); }}},
        {"onReturnEncryptDataResult", {[](DD& d, const Value& r) {
           // One result in two shapes, first as two texts and then as the whole dictionary; it is
           // not two results.
           d.onDiviRodReturnEncryptDataResult_ksn(s1(r), s2(r));
           d.onDiviRodReturnEncryptDataResult(dictData(r));
         }}},
        {"onReturnInjectSessionKeyResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnInjectSessionKeyResult(flag(r)); }}},
        {"onReturnReadTerminalSettingResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnReadTerminalSettingResult(facadeEnum(r), s1(r)); }}},
        {"onReturnUpdateTerminalSettingResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnUpdateTerminalSettingResult(facadeEnum(r)); }}},
        {"onReturnZuvozExchangeApduResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnZuvozExchangeApduResult(s1(r)); }}},
        {"onReturnZuvozBatchExchangeApduResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnZuvozBatchExchangeApduResult(dictData(r)); }}},
        {"onAudioPlugged", {[](DD& d, const Value&) { d.onDiviRodDevicePlugged(); }}},
        {"onAudioUnplugged", {[](DD& d, const Value&) { d.onDiviRodDeviceUnplugged(); }}},
        {"onAudioNoDeviceDetected", {[](DD& d, const Value&) { d.onDiviRodNoAudioDeviceDetected(); }}},
        {"onAudioInterrupted", {[](DD& d, const Value&) { d.onDiviRodAudioInterrupted(); }}},
        {"onBTv2ScanTimeout", {[](DD& d, const Value&) { d.onDiviRodBTv2ScanTimeout(); }}},
        {"onBTv2DeviceListRefresh",
         {[](DD& d, const Value& r) { d.onDiviRodBTv2DeviceListRefresh(arrayData(r)); }}},
        {"onBTv2Connected",
         {[](DD& d, const Value&) { d.onDiviRodBTv2Connected(); },
          [](DD& d, const Value& r) { d.onDiviRodBTv2Connected(object(r)); }}},
        {"onBTv2Disconnected", {[](DD& d, const Value&) { d.onDiviRodBTv2Disconnected(); }}},
        {"onBTv4DeviceListRefresh",
         {[](DD& d, const Value& r) { d.onDiviRodBTv4DeviceListRefresh(arrayData(r)); }}},
        {"onBTv4Connected",
         {[](DD& d, const Value&) { d.onDiviRodBTv4Connected(); },
          [](DD& d, const Value& r) { d.onDiviRodBTv4Connected(peripheralId(r)); }}},
        {"onBTv4Disconnected", {[](DD& d, const Value&) { d.onDiviRodBTv4Disconnected(); }}},
        {"onBTv4ScanTimeout", {[](DD& d, const Value&) { d.onDiviRodBTv4ScanTimeout(); }}},
        {"onBTv4ConnectTimeout", {[](DD& d, const Value&) { d.onDiviRodBTv4ConnectTimeout(); }}},
        {"onRequestEnableBluetoothInSettings",
         {[](DD& d, const Value&) { d.onDiviRodRequestEnableBluetoothInSettings(); }}},
        {"onReturnPinEntryResult", {[](DD& d, const Value& r) {
           // The same PIN result is told twice, with the dictionary first and the two texts
           // second; the result code is converted alike for both.
           d.onDiviRodReturnPinEntryResult_data(facadeEnum(r), dictData(r));
           d.onDiviRodReturnPinEntryResult_epb_ksn(facadeEnum(r), s1(r), s2(r));
         }}},
        {"onReturnEnableInputAmountResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnEnableInputAmountResult(flag(r)); }}},
        {"onReturnDisableInputAmountResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnDisableInputAmountResult(flag(r)); }}},
        {"onReturnPhoneNumber",
         {[](DD& d, const Value& r) { d.onDiviRodReturnPhoneNumber(facadeEnum(r), s1(r)); }}},
        {"onRequestPrinterData",
         {[](DD& d, const Value& r) { d.onDiviRodRequestPrinterData(intValue(r), flag(r)); }}},
        {"onReturnPrinterResult",
         {[](DD& d, const Value& r) { d.onDiviRodReturnPrinterResult(facadeEnum(r)); }}},
        {"onPrinterOperationEnd", {[](DD& d, const Value&) { d.onDiviRodPrinterOperationEnd(); }}},
    };
    return events;
  }
};

DiviRodController& DiviRodController::sharedController() {
  // Created on first use and never deleted, so the reference stays valid until the process ends
  // and no destructor runs against the shared controller during exit.
  static auto* shared = new DiviRodController(EmvDeviceController::sharedController());
  return *shared;
}

std::string DiviRodController::getApiBuildNumber() const {
  return "W127." + controller_.getApiBuildNumber();
}

void DiviRodController::onEmvDeviceBTv2ScanTimeout() {
  // delegate_ is read when the posted task runs, not when it is posted, so a delegate cleared in
  // between is not called. The task holds a bare this pointer, so the facade must outlive it.
  post([this] {
    if (delegate_) delegate_->onDiviRodBTv2ScanTimeout();
  });
}

void DiviRodController::setDelegate(DiviRodControllerDelegate* delegate) {
  // Stored before the controller is touched: events raised during registration already find the
  // new delegate, and with null the reset below can no longer reach the old one through this
  // member.
  delegate_ = delegate;
  if (delegate) {
    controller_.setDelegate(this);
    controller_.setCallbackType("Generic");
    return;
  }
  // Runs on every call with null, even if no delegate was set, and acts on the controller shared
  // with the other facades. The flag is true here, whereas resetDiviRodController passes false.
  controller_.resetEmvDeviceController(true);
  controller_.setDelegate(nullptr);
}

int DiviRodController::getDiviRodControllerState() {
  // The query goes through the controller's call-by-name entry, so the text must match the name it
  // knows. reduceState then narrows the answer to the 0, 1 or 2 this facade reports.
  return reduceState(controller_.genericEmvDeviceFunction(
      Value::dict({{kKey_Wrapper_FunctionName, "getDiviRodControllerState"}})));
}

bool DiviRodController::setAmount_cashbackAmount_currencyCode_transactionType_currencyCharacters(
    const std::string& amount, const std::string& cashbackAmount, const std::string& currencyCode,
    int transactionType, const Value& currencyCharacters) {
  Value record = amountRecord(amount, cashbackAmount, currencyCode, transactionType);
  // Added to the common amount record just as the caller gave it, with no conversion of the
  // characters here.
  record["currencyCharacters"] = currencyCharacters;
  return controller_.setAmount(record);
}

void DiviRodController::checkCard() {
  controller_.checkCard(Value::dict({{"checkCardMode", 3}, {"checkCardTimeout", kDiviRodCardTimeout}}));
}

void DiviRodController::startSwipe() {
  controller_.checkCard(Value::dict({{"checkCardMode", 0}, {"checkCardTimeout", kDiviRodCardTimeout}}));
}

void DiviRodController::startEmv(int option) {
  controller_.startEmvWithData(startEmvRecord(option, kDiviRodStepTimeout));
}

void DiviRodController::enableInputAmount(const Value& settings) {
  // Value carries no static type: a caller's non-dictionary becomes settings holding the input type alone.
  Value input = settings.isDict() ? settings : Value(Value::Dict{});
  // This pointer refers into input, so the number is copied to t before the assignment below,
  // which may insert the key and change the dictionary. Since input is a local copy, the caller's
  // settings stay as they were.
  const Value* type = input.find("amountInputType");
  const int64_t t = type && type->isNumber() ? type->asInt() : 0;
  // The range is checked on the 64-bit value before it is narrowed: 2 stays 2, 3 and -1 become 0,
  // and 4294967297 becomes 0 instead of wrapping to 1.
  input["amountInputType"] = t >= 0 && t <= 2 ? static_cast<int>(t) : 0;
  controller_.enableInputAmount(input);
}

void DiviRodController::onEmvDeviceGenericCallback(const Value& record) {
  // Passes the address of delegate_, not its present value, so that a later change by setDelegate
  // is visible through it. To support another event, add an entry to the table; nothing changes
  // here.
  deliver(DiviRodEvents::table(), &delegate_, record);
}

}  // namespace lumo::rivar
