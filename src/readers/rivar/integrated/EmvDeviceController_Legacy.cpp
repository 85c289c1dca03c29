// The old-firmware controllers' callbacks, re-raised as this controller's events. After a hand-off
// (switchToRovAdari0, switchToDiviRod0_BTv2/BTv4) this controller is their delegate; each callback
// fills a new record with its arguments (enums are global values already and stay as they are)
// and goes through the event's dispatcher, so a listener cannot tell which firmware answered.
#include "platform/core/Log.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace {

using Value = platform::Value;

// The card wait mode an old-firmware audio reader is in when it says it waits for a card.
constexpr int kLegacyZedAveriCardWaitMode = 197;

// Wraps each string in a Value, because the array of a record holds Values. Order and duplicates
// are kept, so a position in the result is the same position in texts, and an empty vector gives
// an empty array rather than no array.
Value textArray(const std::vector<std::string>& texts) {
  Value::Array out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.emplace_back(t);
  return Value(std::move(out));
}

// Tag C4 (the masked card number) of a card-data answer, without the padding "F" of an odd number
// of digits; empty when the answer has none.
std::string maskedCardNumber(const std::string& tlv) {
  std::string number = GA_DataUtility::convertTlvHexStringToDict(tlv).getString("C4");
  // Hex text comes in pairs of digits, so an odd count is filled up with one F: "12345F" becomes
  // "12345". One character at most is removed, and only a capital F. The size test comes first
  // because back() must not be called on an empty string; it also leaves a lone "F" as it is.
  if (number.size() >= 2 && number.back() == 'F') number.pop_back();
  return number;
}

}  // namespace

// ---- the old-firmware audio reader ----

void EmvDeviceController::onRovAdari0BatteryLow(int status) {
  // The status goes under the same event and key that validateChannelData uses for a new-firmware
  // reply. Here it is only reported: unlike that check, a critically low status does not stop
  // anything in this method.
  dispatch("onBatteryLow", Value::dict({{kKey_Wrapper_EnumValue1, status}}));
}

void EmvDeviceController::onRovAdari0Error(int errorType, const std::string& message) {
  // The code goes under EnumValue1 and the text under StringData1. Nothing is reset or retried
  // here, and the keypad reader's errors take this path too.
  dispatch("onError",
           Value::dict({{kKey_Wrapper_EnumValue1, errorType}, {kKey_Wrapper_StringData1, message}}));
}

void EmvDeviceController::onRovAdari0ReturnDeviceInfo(const Value& info) {
  // The dictionary is nested whole under DictData instead of being merged into the record, so its
  // own keys cannot clash with the wrapper keys.
  dispatch("onReturnDeviceInfo", Value::dict({{kKey_Wrapper_DictData, info}}));
}

void EmvDeviceController::onRovAdari0DeviceHere(bool here) {
  // The event is raised for false as well as true. A listener has to read BoolStatus1 and must not
  // take the event itself as proof that a device is there.
  dispatch("onReturnDeviceHere", Value::dict({{kKey_Wrapper_BoolStatus1, here}}));
}

void EmvDeviceController::onRovAdari0ReturnKsn(const Value& ksns) {
  dispatch("onReturnKsn", Value::dict({{kKey_Wrapper_DictData, ksns}}));
}

void EmvDeviceController::onRovAdari0WaitingForCard() {
  // This callback brings no mode, yet listeners of onWaitingForCard read one from EnumValue1, so
  // the fixed constant fills it. The keypad reader reports its own mode and therefore does not
  // forward here.
  dispatch("onWaitingForCard", Value::dict({{kKey_Wrapper_EnumValue1, kLegacyZedAveriCardWaitMode}}));
}

void EmvDeviceController::onRovAdari0ReturnCheckCardResult(int result, const Value& cardData) {
  // The card data arrives by reference, so DictData is in the record whatever the result is. The
  // keypad version takes a pointer that may be null and builds its own record for that reason.
  dispatch("onReturnCheckCardResult",
           Value::dict({{kKey_Wrapper_EnumValue1, result}, {kKey_Wrapper_DictData, cardData}}));
}

void EmvDeviceController::onRovAdari0ReturnCancelCheckCardResult(bool ok) {
  dispatch("onReturnCancelCheckCardResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok}}));
}

void EmvDeviceController::onRovAdari0RequestDisplayText(int message) {
  // The message is a code, not a text: it goes under EnumValue1 and no wording is looked up here.
  dispatch("onRequestDisplayText", Value::dict({{kKey_Wrapper_EnumValue1, message}}));
}

void EmvDeviceController::onRovAdari0RequestClearDisplay() {
  // Dispatch takes the event name as text, so the compiler cannot catch a misspelling. This one
  // ends in "Text", which the callback's own name does not.
  dispatch("onRequestClearDisplayText", Value::dict());
}

void EmvDeviceController::onRovAdari0RequestTerminalTime() {
  // A request without arguments still passes a record, an empty one, so the dispatcher gets the
  // same kind of argument for this event as for the others.
  dispatch("onRequestTerminalTime", Value::dict());
}

void EmvDeviceController::onRovAdari0RequestSetAmount() {
  dispatch("onRequestSetAmount", Value::dict());
}

void EmvDeviceController::onRovAdari0RequestSelectApplication(const std::vector<std::string>& names) {
  // The names keep the order the reader gave them, so a position in ArrayData1 can be matched to a
  // position in the reader's list.
  dispatch("onRequestSelectApplication", Value::dict({{kKey_Wrapper_ArrayData1, textArray(names)}}));
}

void EmvDeviceController::onRovAdari0RequestPinEntry() {
  dispatch("onRequestPinEntry", Value::dict());
}

void EmvDeviceController::onRovAdari0RequestFinalConfirm() {
  dispatch("onRequestFinalConfirm", Value::dict());
}

void EmvDeviceController::onRovAdari0RequestCheckServerConnectivity() {
  dispatch("onRequestCheckServerConnectivity", Value::dict());
}

void EmvDeviceController::onRovAdari0RequestOnlineProcess(const std::string& tlv) {
  // The TLV text is handed on unparsed and is not logged. It may hold tags that the debug log
  // masks, so a log line added here would need maskedTlvDebugText, which takes bytes and not this
  // hex text.
  dispatch("onRequestOnlineProcess", Value::dict({{kKey_Wrapper_StringData1, tlv}}));
}

void EmvDeviceController::onRovAdari0ReturnReversalData(const std::string& tlv) {
  dispatch("onReturnReversalData", Value::dict({{kKey_Wrapper_StringData1, tlv}}));
}

void EmvDeviceController::onRovAdari0ReturnBatchData(const std::string& tlv) {
  dispatch("onReturnBatchData", Value::dict({{kKey_Wrapper_StringData1, tlv}}));
}

void EmvDeviceController::onRovAdari0RequestVerifyID(const std::string& data) {
  dispatch("onRequestVerifyID", Value::dict({{kKey_Wrapper_StringData1, data}}));
}

void EmvDeviceController::onRovAdari0ReturnTransactionResult(int result, const Value& data) {
  // Both keys are set for every result, so DictData may be present but empty. A listener should
  // decide by EnumValue1 and not by whether DictData exists.
  dispatch("onReturnTransactionResult",
           Value::dict({{kKey_Wrapper_EnumValue1, result}, {kKey_Wrapper_DictData, data}}));
}

void EmvDeviceController::onRovAdari0Interrupted() {
  // The event name has an "Audio" prefix that the callback lacks; the same holds for the next
  // three methods. The keypad reader's four matching callbacks forward to them, so these audio
  // events can come from either kind of reader.
  dispatch("onAudioInterrupted", Value::dict());
}

void EmvDeviceController::onRovAdari0NoDeviceDetected() {
  dispatch("onAudioNoDeviceDetected", Value::dict());
}

void EmvDeviceController::onRovAdari0DevicePlugged() {
  dispatch("onAudioPlugged", Value::dict());
}

void EmvDeviceController::onRovAdari0DeviceUnplugged() {
  dispatch("onAudioUnplugged", Value::dict());
}

// All four keys are set even when ok is false. atrLength is passed on as the reader gave it and is
// not worked out from the length of the atr text.
void EmvDeviceController::onRovAdari0ReturnPowerOnIccResult(bool ok, const std::string& ksn,
                                                            const std::string& atr, int atrLength) {
  // KSN in StringData1, ATR in StringData2: the same layout as a new-firmware reader's answer.
  dispatch("onReturnPowerOnIccResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok},
                                                    {kKey_Wrapper_StringData1, ksn},
                                                    {kKey_Wrapper_StringData2, atr},
                                                    {kKey_Wrapper_IntValue1, atrLength}}));
}

void EmvDeviceController::onRovAdari0ReturnPowerOffIccResult(bool ok) {
  dispatch("onReturnPowerOffIccResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok}}));
}

void EmvDeviceController::onRovAdari0ReturnApduResult(bool ok, const std::string& apdu, int apduLength) {
  // One event serves plain and padded answers, and EnumValue1 tells them apart. The plain form
  // also carries a length in IntValue1.
  dispatch("onReturnApduResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok},
                                              {kKey_Wrapper_StringData1, apdu},
                                              {kKey_Wrapper_IntValue1, apduLength},
                                              {kKey_Wrapper_EnumValue1, GlobalEmvEnum::DataFormat_Plain}}));
}

void EmvDeviceController::onRovAdari0ReturnApduResultWithPkcs7Padding(bool ok, const std::string& apdu) {
  // Same event as the plain answer, marked by DataFormat_Pkcs7. This callback brings no length, so
  // IntValue1 is left out; a listener has to look at EnumValue1 before it relies on that key.
  dispatch("onReturnApduResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok},
                                              {kKey_Wrapper_StringData1, apdu},
                                              {kKey_Wrapper_EnumValue1, GlobalEmvEnum::DataFormat_Pkcs7}}));
}

void EmvDeviceController::onRovAdari0ReturnZuvozExchangeApduResult(const std::string& answer) {
  dispatch("onReturnZuvozExchangeApduResult", Value::dict({{kKey_Wrapper_StringData1, answer}}));
}

void EmvDeviceController::onRovAdari0ReturnZuvozBatchExchangeApduResult(const Value& answers) {
  // The batch form has its own event and passes a whole dictionary under DictData, where the
  // single exchange passes one text under StringData1.
  dispatch("onReturnZuvozBatchExchangeApduResult", Value::dict({{kKey_Wrapper_DictData, answers}}));
}

void EmvDeviceController::onRovAdari0ReturnEncryptPinResult(const std::string& pinBlock,
                                                            const std::string& ksn) {
  // Here the KSN is in StringData2, while onReturnPowerOnIccResult has it in StringData1. Both
  // arguments are strings, so swapping them would compile and go unnoticed until a listener used
  // the wrong one.
  dispatch("onReturnEncryptPinResult",
           Value::dict({{kKey_Wrapper_StringData1, pinBlock}, {kKey_Wrapper_StringData2, ksn}}));
}

void EmvDeviceController::onRovAdari0ReturnEncryptDataResult(const std::string& result,
                                                             const std::string& ksn) {
  // Result first and KSN second, the same layout as the encrypted PIN answer. The keypad reader's
  // callback forwards here, so a change of layout reaches both readers.
  dispatch("onReturnEncryptDataResult",
           Value::dict({{kKey_Wrapper_StringData1, result}, {kKey_Wrapper_StringData2, ksn}}));
}

void EmvDeviceController::onRovAdari0ReturnPowerOnNfcResult(bool ok, const std::string& response,
                                                            int responseLength) {
  // There is no KSN in this answer, so the response takes StringData1, the place the KSN has in
  // the chip card's power-on event.
  dispatch("onReturnPowerOnNfcResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok},
                                                    {kKey_Wrapper_StringData1, response},
                                                    {kKey_Wrapper_IntValue1, responseLength}}));
}

void EmvDeviceController::onRovAdari0ReturnPowerOffNfcResult(bool ok) {
  dispatch("onReturnPowerOffNfcResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok}}));
}

void EmvDeviceController::onRovAdari0ReturnNfcDataResult(int result, const std::string& data,
                                                         int dataLength) {
  // EnumValue1 holds the data format, as in onReturnApduResult, so the result code moves to
  // EnumValue2. Code that reads EnumValue1 as the result, as is right for many other events here,
  // would get the format instead.
  dispatch("onReturnNfcDataResult", Value::dict({{kKey_Wrapper_EnumValue1, GlobalEmvEnum::DataFormat_Plain},
                                                 {kKey_Wrapper_EnumValue2, result},
                                                 {kKey_Wrapper_StringData1, data},
                                                 {kKey_Wrapper_IntValue1, dataLength}}));
}

void EmvDeviceController::onRovAdari0ReturnFelicaCardDataResult(int result, const std::string& data) {
  dispatch("onReturnNfcFelicaDataResult",
           Value::dict({{kKey_Wrapper_EnumValue1, result != 0}, {kKey_Wrapper_StringData1, data}}));
}

void EmvDeviceController::onRovAdari0ReturnEmvCardDataResult(const std::string& tlv) {
  dispatch("onReturnEmvCardDataResult", Value::dict({{kKey_Wrapper_StringData1, tlv}}));
}

void EmvDeviceController::onRovAdari0ReturnEmvCardNumber(const std::string& number) {
  // The number goes out exactly as received. Only the keypad path takes it out of a TLV answer and
  // strips the padding first, in maskedCardNumber.
  dispatch("onReturnEmvCardNumber", Value::dict({{kKey_Wrapper_StringData1, number}}));
}

void EmvDeviceController::onRovAdari0ReturnReadTerminalSettingResult(int result, const std::string& value) {
  // The value is stored for every result, so it should be read only after the code in EnumValue1
  // has been checked.
  dispatch("onReturnReadTerminalSettingResult",
           Value::dict({{kKey_Wrapper_EnumValue1, result}, {kKey_Wrapper_StringData1, value}}));
}

void EmvDeviceController::onRovAdari0ReturnUpdateTerminalSettingResult(int result) {
  dispatch("onReturnUpdateTerminalSettingResult", Value::dict({{kKey_Wrapper_EnumValue1, result}}));
}

void EmvDeviceController::onRovAdari0ReturnCAPKList(const std::vector<CAPK>& keys) {
  Value::Array list;
  // Each key becomes a record of its own, in the order received. With no keys the event still goes
  // out with an empty array, so the listener gets an answer either way.
  for (const CAPK& k : keys) list.push_back(CAPK_toValue(k));
  dispatch("onReturnCAPKList", Value::dict({{kKey_Wrapper_ArrayData1, Value(std::move(list))}}));
}

void EmvDeviceController::onRovAdari0ReturnCAPKDetail(const std::optional<CAPK>& key) {
  Value record = Value::dict();
  // An answer the parser could not read has no record: NSObject is left out rather than holding
  // an empty record that would read as a key with no fields.
  if (key) record[kKey_Wrapper_NSObject] = CAPK_toValue(*key);
  // Raised with or without a key, so a listener waiting for the answer is not left hanging. It has
  // to test for NSObject before reading the key.
  dispatch("onReturnCAPKDetail", record);
}

void EmvDeviceController::onRovAdari0ReturnCAPKLocation(const std::string& location) {
  dispatch("onReturnCAPKLocation", Value::dict({{kKey_Wrapper_StringData1, location}}));
}

void EmvDeviceController::onRovAdari0ReturnUpdateCAPKResult(bool ok) {
  dispatch("onReturnUpdateCAPKResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok}}));
}

void EmvDeviceController::onRovAdari0ReturnEmvReportList(const Value& reports) {
  dispatch("onReturnEmvReportList", Value::dict({{kKey_Wrapper_DictData, reports}}));
}

void EmvDeviceController::onRovAdari0ReturnEmvReport(const std::string& report) {
  dispatch("onReturnEmvReport", Value::dict({{kKey_Wrapper_StringData1, report}}));
}

// ---- the old-firmware keypad reader ----

void EmvDeviceController::onDiviRod0BatteryLow(int status) {
  // Where a keypad callback has the same arguments as an audio one, it calls that method instead
  // of building a record. The layout is then written once, and a change to the audio method
  // changes the keypad reader's event too.
  onRovAdari0BatteryLow(status);
}

void EmvDeviceController::onDiviRod0Error(int errorType, const std::string& message) {
  onRovAdari0Error(errorType, message);
}

void EmvDeviceController::onDiviRod0ReturnDeviceInfo(const Value& info) {
  // Two askers share this one answer, and the text stored in allCommandDataDict tells whose it is.
  // It has to be set before the answer arrives; with any other text the answer goes to the
  // listener.
  if (temp_.allCommandDataDict.getString(kKey_AllCommandData_getDeviceInfoType) == "getDeviceInfo_OTA") {
    // Asked for by the firmware-update object: its answer, not an event of the listener's.
    temp_.allCommandDataDict[kKey_AllCommandData_getDeviceInfoType] = "";
    // The mark is cleared before this call, so a new mark set while the response is being handled
    // would not be wiped afterwards. The next unmarked answer goes to the listener again.
    sendOtaResponse(Value::dict({{"deviceInfoDict", info}, {"isTlvCommandFormat", false}}));
    return;
  }
  onRovAdari0ReturnDeviceInfo(info);
}

void EmvDeviceController::onDiviRod0WaitingForCard(int mode) {
  // The mode comes from the reader itself, so the fixed mode of the audio callback is not used
  // here.
  dispatch("onWaitingForCard", Value::dict({{kKey_Wrapper_EnumValue1, mode}}));
}

void EmvDeviceController::onDiviRod0ReturnCheckCardResult(int result, const Value* cardData) {
  // The result is stored first because it is known in every case. DictData depends on the pointer
  // alone: null leaves it out, while a pointer to an empty dictionary still stores it.
  Value record = Value::dict({{kKey_Wrapper_EnumValue1, result}});
  // A result without card data (no card, a failed read) leaves DictData out: there is no
  // dictionary to store, and an empty one would read as a card read with no fields.
  if (cardData) record[kKey_Wrapper_DictData] = *cardData;
  dispatch("onReturnCheckCardResult", record);
}

void EmvDeviceController::onDiviRod0ReturnCancelCheckCardResult(bool ok) {
  onRovAdari0ReturnCancelCheckCardResult(ok);
}

void EmvDeviceController::onDiviRod0RequestDisplayText(int message) {
  onRovAdari0RequestDisplayText(message);
}

void EmvDeviceController::onDiviRod0RequestClearDisplay() {
  onRovAdari0RequestClearDisplay();
}

void EmvDeviceController::onDiviRod0RequestSetAmount() {
  onRovAdari0RequestSetAmount();
}

void EmvDeviceController::onDiviRod0RequestConfirmAmount() {
  dispatch("onRequestConfirmAmount", Value::dict());
}

void EmvDeviceController::onDiviRod0ReturnAmountConfirmResult(bool confirmed) {
  // A refusal is reported through the same event with false, so the listener has to read the flag.
  dispatch("onReturnAmountConfirmResult", Value::dict({{kKey_Wrapper_BoolStatus1, confirmed}}));
}

void EmvDeviceController::onDiviRod0ReturnAmount(const Value& amount) {
  // Three fields are picked by name and given fixed places; anything else in the dictionary does
  // not reach the listener. With amount "10.00", currencyCode "840" and cashback "2.00",
  // StringData1 to StringData3 hold "10.00", "840" and "2.00" in that order.
  dispatch("onReturnAmount", Value::dict({{kKey_Wrapper_StringData1, amount.getString("amount")},
                                          {kKey_Wrapper_StringData2, amount.getString("currencyCode")},
                                          {kKey_Wrapper_StringData3, amount.getString("cashback")}}));
}

void EmvDeviceController::onDiviRod0ReturnEnableInputAmountResult(bool ok) {
  dispatch("onReturnEnableInputAmountResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok}}));
}

void EmvDeviceController::onDiviRod0ReturnDisableInputAmountResult(bool ok) {
  dispatch("onReturnDisableInputAmountResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok}}));
}

void EmvDeviceController::onDiviRod0RequestSelectApplication(const std::vector<std::string>& names) {
  onRovAdari0RequestSelectApplication(names);
}

void EmvDeviceController::onDiviRod0RequestPinEntry() {
  onRovAdari0RequestPinEntry();
}

void EmvDeviceController::onDiviRod0ReturnPinEntryResult(int result, const std::string& epb,
                                                         const std::string& ksn) {
  // The strings are in the same order as in onReturnEncryptPinResult, block first and KSN second.
  // They are stored whatever the result is, so EnumValue1 has to be checked before they are used.
  dispatch("onReturnPinEntryResult", Value::dict({{kKey_Wrapper_EnumValue1, result},
                                                  {kKey_Wrapper_StringData1, epb},
                                                  {kKey_Wrapper_StringData2, ksn}}));
}

void EmvDeviceController::onDiviRod0RequestFinalConfirm() {
  onRovAdari0RequestFinalConfirm();
}

void EmvDeviceController::onDiviRod0RequestCheckServerConnectivity() {
  onRovAdari0RequestCheckServerConnectivity();
}

void EmvDeviceController::onDiviRod0RequestOnlineProcess(const std::string& tlv) {
  onRovAdari0RequestOnlineProcess(tlv);
}

void EmvDeviceController::onDiviRod0ReturnReversalData(const std::string& tlv) {
  onRovAdari0ReturnReversalData(tlv);
}

void EmvDeviceController::onDiviRod0ReturnBatchData(const std::string& tlv) {
  onRovAdari0ReturnBatchData(tlv);
}

void EmvDeviceController::onDiviRod0RequestVerifyID(const std::string& data) {
  onRovAdari0RequestVerifyID(data);
}

void EmvDeviceController::onDiviRod0ReturnTransactionResult(int result, const Value& data) {
  onRovAdari0ReturnTransactionResult(result, data);
}

void EmvDeviceController::onDiviRod0Interrupted() {
  onRovAdari0Interrupted();
}

void EmvDeviceController::onDiviRod0NoDeviceDetected() {
  onRovAdari0NoDeviceDetected();
}

void EmvDeviceController::onDiviRod0DevicePlugged() {
  onRovAdari0DevicePlugged();
}

void EmvDeviceController::onDiviRod0DeviceUnplugged() {
  onRovAdari0DeviceUnplugged();
}

void EmvDeviceController::onDiviRod0BTv2Connected() {
  dispatch("onBTv2Connected", Value::dict());
}

void EmvDeviceController::onDiviRod0BTv4DeviceListRefresh(const std::vector<PeripheralRef>& found) {
  // A record holds values, not peripherals: each reader goes by its identifier, as from new firmware.
  Value::Array ids;
  // Skipped entries make the list shorter than found, so positions in the two need not match. With
  // three entries and the second one empty, two identifiers go out and the third reader's is at
  // index 1.
  for (const auto& p : found)
    if (p) ids.emplace_back(p->identifier());  // an empty entry has no identifier; reading it would crash
  // Sent even when no identifier was collected, so a refresh that found nothing reaches the
  // listener as an empty array.
  dispatch("onBTv4DeviceListRefresh", Value::dict({{kKey_Wrapper_ArrayData1, Value(std::move(ids))}}));
}

// The parameter has no name because it is not used. The link must therefore already hold the
// connected peripheral when this callback runs, or the record would not describe this connection.
void EmvDeviceController::onDiviRod0BTv4Connected(const PeripheralRef&) {
  // The dispatcher puts the link's connected peripheral into the record.
  dispatch("onBTv4Connected", Value::dict());
}

void EmvDeviceController::onDiviRod0BTv4Disconnected() {
  dispatch("onBTv4Disconnected", Value::dict());
}

void EmvDeviceController::onDiviRod0BTv4ScanTimeout() {
  dispatch("onBTv4ScanTimeout", Value::dict());
}

void EmvDeviceController::onDiviRod0BTv4ConnectTimeout() {
  dispatch("onBTv4ConnectTimeout", Value::dict());
}

void EmvDeviceController::onDiviRod0RequestEnableBluetoothInSettings() {
  dispatch("onRequestEnableBluetoothInSettings", Value::dict());
}

void EmvDeviceController::onDiviRod0ReturnEncryptDataResult(const std::string& result,
                                                            const std::string& ksn) {
  onRovAdari0ReturnEncryptDataResult(result, ksn);
}

// The keypad reader gives the same answer to a card-data request and a card-number request, and
// the stored flag decides which event is raised. For a card number only tag C4 is passed on; if
// the answer lacks it, the event still goes out with an empty number.
void EmvDeviceController::onDiviRod0ReturnEmvCardDataResult(const std::string& tlv) {
  // The flag stays set: the answer to the next card-number request reads it again.
  if (temp_.allCommandDataDict.getBool(kKey_AllCommandData_IsGetEmvCardNumber))
    onRovAdari0ReturnEmvCardNumber(maskedCardNumber(tlv));
  else
    onRovAdari0ReturnEmvCardDataResult(tlv);
}

void EmvDeviceController::onDiviRod0ReturnReadTerminalSettingResult(int result, const std::string& value) {
  onRovAdari0ReturnReadTerminalSettingResult(result, value);
}

void EmvDeviceController::onDiviRod0ReturnUpdateTerminalSettingResult(int result) {
  onRovAdari0ReturnUpdateTerminalSettingResult(result);
}

void EmvDeviceController::onDiviRod0RequestPrinterData(int receipt, bool isReprint) {
  // The receipt number is passed on as the reader counts it, with no range check or shift, and the
  // flag tells a reprint from a first print.
  dispatch("onRequestPrinterData",
           Value::dict({{kKey_Wrapper_IntValue1, receipt}, {kKey_Wrapper_BoolStatus1, isReprint}}));
}

void EmvDeviceController::onDiviRod0ReturnPrinterResult(int result) {
  dispatch("onReturnPrinterResult", Value::dict({{kKey_Wrapper_EnumValue1, result}}));
}

void EmvDeviceController::onDiviRod0PrinterOperationEnd() {
  // This event carries no result. The outcome of printing comes separately, through
  // onReturnPrinterResult.
  dispatch("onPrinterOperationEnd", Value::dict());
}

void EmvDeviceController::onDiviRod0ReturnPhoneNumber(int result, const std::string& number) {
  // The listener gets the number in full. Phone numbers are among the values kept out of the log,
  // so this record should not be written to one.
  dispatch("onReturnPhoneNumber",
           Value::dict({{kKey_Wrapper_EnumValue1, result}, {kKey_Wrapper_StringData1, number}}));
}

void EmvDeviceController::onDiviRod0ReturnInjectSessionKeyResult(bool ok) {
  // Only the outcome is reported; no key material is put into the record.
  dispatch("onReturnInjectSessionKeyResult", Value::dict({{kKey_Wrapper_BoolStatus1, ok}}));
}

}  // namespace lumo::rivar
