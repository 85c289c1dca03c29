// The card check and the EMV transaction commands, the cancel family, the controller-state
// helpers and the pieces every command builder shares.
//
// A builder asks the send gate first (which may refuse, or park the call until the reader is
// identified and replay it by name), then follows the reader's firmware: the integrated protocol
// (format 10) gets one command frame, the old audio firmware (1) and the old keypad firmware (3)
// get the matching call of their own controller. Input is checked before anything is built; an
// input error raises its event and nothing is sent.
#include <algorithm>
#include <optional>
#include <set>

#include "platform/core/Log.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceCommandParts.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"

namespace lumo::rivar {

using namespace emv_cmd;
namespace G = GlobalEmvEnum;

namespace {

constexpr const char* kCardCmdLogTag = "EmvDevice";
// Serves both as the name the cancel methods give to the gate and as the frame that
// sendGenericCancel sends. Which command is being cancelled is not part of the name; it travels in
// the payload.
constexpr const char* kGenericCancelName = "HostCmd_GenericCancel_0x8010";
// The tags the reader returns for the device information and for the KSNs.
constexpr const char* kDeviceInfoTags =
    "D3D4D6D7D8D9DADBDF05DF06DF07DF08DF12DF31DF5EDF5DDF3FDF40DF0FDF10DF11DF25DF8239";
// Each of these tags is also in the device information list above, so a KSN request is a narrower
// form of the same question.
constexpr const char* kKsnTags = "DF05DF06DF07DF08DF31D8";

DuvOride0Vuvazazedo& zedAveri0() { return DuvOride0Vuvazazedo::sharedController(); }

// Card check mode 0..3 -> 01, 02, 04, 03; anything else 03.
std::string checkCardModeCode(const Value& input) {
  // A missing mode gives the same code as mode 3. The codes do not follow the order of the modes
  // (2 gives 04, 3 gives 03), so they cannot be computed from the number.
  if (!input.contains("checkCardMode")) return "03";
  switch (input.getInt("checkCardMode", 3)) {
    case 0: return "01";
    case 1: return "02";
    case 2: return "04";
    default: return "03";
  }
}

// Transaction type 0..6 at the EMV start; 0 and anything else 04.
std::string startEmvTransactionTypeCode(int64_t type) {
  // An unknown type is not refused: it goes out with the code of type 0. The codes are not in the
  // order of the types either (1 gives 08, 2 gives 02), so a new type needs its own case.
  switch (type) {
    case 1: return "08";
    case 2: return "02";
    case 3: return "06";
    case 4: return "10";
    case 5: return "12";
    case 6: return "14";
    default: return "04";
  }
}

// The tags of an array, duplicates dropped, joined into one hex text.
std::string joinedTags(const Value& tags) {
  // Tags keep the order of their first appearance: 9F02, 5A, 9F02 becomes 9F025A. The comparison
  // is on the text as written, so the same tag in lower and upper case counts as two. A value that
  // is not an array gives an empty text.
  std::string out;
  std::set<std::string> seen;
  if (!tags.isArray()) return out;
  for (const Value& t : tags.asArray()) {
    const std::string tag = t.asString();
    if (seen.insert(tag).second) out += tag;
  }
  return out;
}

}  // namespace

// ---- shared pieces ----

void EmvDeviceController::registerCommandOperations() {
  using C = EmvDeviceController;
  // Adapter for operations without input: the registered handler takes a Value like the others but
  // drops it. The method pointer is captured by copy, so the handler stays usable after this
  // function has returned.
  auto none = [this](const std::string& name, void (C::*fn)()) {
    registerOperation(name, [fn](C& c, const Value&) { (c.*fn)(); });
  };
  // The same adapter for methods that take the input. A parked call gets its arguments back
  // through this one Value, which is why the public methods with plain arguments wrap them in a
  // dictionary first.
  auto with = [this](const std::string& name, void (C::*fn)(const Value&)) {
    registerOperation(name, [fn](C& c, const Value& input) { (c.*fn)(input); });
  };
  // Each name must match, colon included, the function name its builder hands to passGate, because
  // a parked call is looked up here by that name. Rename one without the other and the replay no
  // longer finds its method.
  none("getDeviceInfo", &C::getDeviceInfo);
  none("getDeviceInfo_Internal", &C::getDeviceInfo_Internal);
  none("isDeviceHere2", &C::isDeviceHere2);
  none("getKsn", &C::getKsn);
  with("checkCard:", &C::checkCard);
  none("cancelCheckCard", &C::cancelCheckCard);
  with("startEmv_Internal:", &C::startEmv_Internal);
  with("sendTerminalTime_Internal:", &C::sendTerminalTime_Internal);
  with("selectApplication_Internal:", &C::selectApplication_Internal);
  none("cancelSelectApplication", &C::cancelSelectApplication);
  with("sendFinalConfirmResult_Internal:", &C::sendFinalConfirmResult_Internal);
  with("sendServerConnectivity_Internal:", &C::sendServerConnectivity_Internal);
  // Written out as its own lambda, which discards whatever setAmount returns: a replayed call has
  // no caller left to take an answer.
  registerOperation("setAmount:", [](C& c, const Value& input) { c.setAmount(input); });
  none("cancelSetAmount", &C::cancelSetAmount);
  with("enableInputAmount_Internal:", &C::enableInputAmount_Internal);
  none("disableInputAmount", &C::disableInputAmount);
  with("startPinEntry_Internal:", &C::startPinEntry_Internal);
  with("sendPinEntryResult_Internal:", &C::sendPinEntryResult_Internal);
  none("bypassPinEntry", &C::bypassPinEntry);
  none("cancelPinEntry", &C::cancelPinEntry);
  with("sendOnlineProcessResult_Internal:", &C::sendOnlineProcessResult_Internal);
  none("powerOnIcc", &C::powerOnIcc);
  none("powerOffIcc", &C::powerOffIcc);
  // Both spellings, with and without the colon, lead to the same method, so a call recorded under
  // either one can be replayed.
  with("sendApdu:", &C::sendApdu);
  with("sendApdu", &C::sendApdu);
  with("zuvozExchangeApdu_Internal:", &C::zuvozExchangeApdu_Internal);
  with("zuvozBatchExchangeApdu:", &C::zuvozBatchExchangeApdu);
  with("powerOnNfc_Internal:", &C::powerOnNfc_Internal);
  none("powerOffNfc", &C::powerOffNfc);
  with("nfcDataExchange_Internal:", &C::nfcDataExchange_Internal);
  with("readFelicaCardData_Internal:", &C::readFelicaCardData_Internal);
  with("encryptPin_Internal:", &C::encryptPin_Internal);
  with("encryptDataWithSettings_Internal:", &C::encryptDataWithSettings_Internal);
  with("getEmvCardData_Internal:", &C::getEmvCardData_Internal);
  with("getEmvCardBalance_Internal:", &C::getEmvCardBalance_Internal);
  with("getEmvTransactionLog_Internal:", &C::getEmvTransactionLog_Internal);
  with("getEmvLoadLog_Internal:", &C::getEmvLoadLog_Internal);
  with("readTerminalSetting_Internal:", &C::readTerminalSetting_Internal);
  with("updateTerminalSetting_Internal:", &C::updateTerminalSetting_Internal);
  with("sendVerifyIDResult_Internal:", &C::sendVerifyIDResult_Internal);
  with("getCAPKList_Internal:", &C::getCAPKList_Internal);
  with("getCAPKDetail_Internal:", &C::getCAPKDetail_Internal);
  with("findCAPKLocation_Internal:", &C::findCAPKLocation_Internal);
  with("updateCAPK_Internal:", &C::updateCAPK_Internal);
  with("getEmvReportList_Internal:", &C::getEmvReportList_Internal);
  with("getEmvReport_Internal:", &C::getEmvReport_Internal);
  with("injectSessionKey_Internal:", &C::injectSessionKey_Internal);
  none("startGetPhoneNumber", &C::startGetPhoneNumber);
  none("cancelGetPhoneNumber", &C::cancelGetPhoneNumber);
  with("startPrinting_Internal:", &C::startPrinting_Internal);
  with("sendPrinterData_Internal:", &C::sendPrinterData_Internal);
  with("OTA_Generic_Internal:", &C::OTA_Generic_Internal);
}

// True means the builder may go on at once; false means the call was refused or parked, and the
// builder must return without touching any state. Since formats other than 10 pass without being
// asked, each builder still has to look at the format itself afterwards.
bool EmvDeviceController::passGate(const std::string& cmdName, const std::string& functionName, const Value& input) {
  // Not for an old-firmware reader: the gate's last step (updateClientSetting) takes the link engine and the
  // core back to this controller, which would cut the old-firmware controller off from its reader's replies.
  if (getApiCoreFormat() != 10) return true;
  return isAllowToSendCommand(cmdName, functionName, input);
}

// Last step of the integrated-protocol builders. handleSendHugeData gets no arguments, so the ID,
// the name and the payload are handed over in the shared command dictionary; the reset has to come
// before they are written, not after.
void EmvDeviceController::sendBuiltCommand(const std::string& cmdName, const Bytes& data) {
  resetAllCommandDataDict();
  temp_.allCommandDataDict["apiCommandID"] = EmvDevice_FormatProtocol::commandIdOf(cmdName);
  temp_.allCommandDataDict["apiCommandName"] = cmdName;
  temp_.allCommandDataDict["apiCommandData"] = data;
  handleSendHugeData();
}

// When toIdle is set, the state changes before the error is raised, so a listener that reacts to
// the error by asking for the state or starting again finds the controller idle. Callers return
// right after this, with nothing sent.
void EmvDeviceController::inputError(int errorType, const std::string& message, bool toIdle) {
  if (toIdle) updateControllerState(EmvDeviceState_Idle);
  PS_onError(errorType, message);
}

// The one cancel frame covers several commands: DF59 carries the ID of the command to stop.
// Cancelling a card check, for instance, passes HostCmd_CheckCardMode_0x8100 here, while the frame
// itself still goes out under the generic name.
void EmvDeviceController::sendGenericCancel(const std::string& cancelledCmd) {
  Bytes data;
  appendTlv(data, "DF59", Value(EmvDevice_FormatProtocol::commandIdOf(cancelledCmd)));
  sendBuiltCommand(kGenericCancelName, data);
}

// Keys that are absent are skipped, since time-outs are optional; zero and kMaxTimeoutSeconds
// itself are accepted. The loop stops at the first bad value, so one call raises at most one
// error. On false the error is already out and the caller just returns.
bool EmvDeviceController::timeoutsValid(const Value& input, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (!input.contains(key)) continue;
    const int64_t seconds = input.getInt(key);
    // A negative or five-digit time-out would go out as a field the reader misreads: refused.
    if (seconds < 0 || seconds > kMaxTimeoutSeconds) {
      inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
                 "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid timeout.");
      return false;
    }
  }
  return true;
}

// Translates an operation name into the matching call of the keypad firmware's controller. It
// returns whether the name was known, not whether the call succeeded. Success is written to
// answer, and just for setAmount: and getEmvCardData; for other operations answer keeps what the
// caller put there, and it may be null.
bool EmvDeviceController::runOnDiviRod0(const std::string& op, const Value& input, bool* answer) {
  auto& d = RuviVid0Uruzorirav::sharedController();
  // These readers are lambdas so that a field is looked up only by the branch that needs it; an
  // operation whose input has a different shape never touches them.
  const auto text = [&input] { return input.getString(kKey_Wrapper_StringData1); };
  const auto number = [&input](const char* key) { return static_cast<int>(input.getInt(key)); };
  const auto yes = [&input] { return input.getBool(kKey_Wrapper_BoolStatus1); };
  // Names are compared exactly, colons included. The shape of the input depends on the operation:
  // startEmv: expects a bare number such as 34, selectApplication: a dictionary with the index
  // under kKey_Wrapper_IntValue1, and setAmount: the caller's own keys.
  if (op == "getDeviceInfo") d.getDeviceInfo();
  else if (op == "checkCard:") d.checkCard(input);
  else if (op == "cancelCheckCard") d.cancelCheckCard();
  else if (op == "startEmv:") d.startEmv(static_cast<int>(input.asInt()));
  else if (op == "selectApplication:") d.selectApplication(number(kKey_Wrapper_IntValue1));
  else if (op == "cancelSelectApplication") d.cancelSelectApplication();
  else if (op == "sendFinalConfirmResult:") d.sendFinalConfirmResult(yes());
  else if (op == "sendServerConnectivity:") d.sendServerConnectivity(yes());
  else if (op == "setAmount:") {
    const bool sent =
        d.setAmount(input.getString("amount"), input.getString("cashbackAmount"),
                    input.getString("currencyCode"), number("transactionType"), input["currencyCharacters"]);
    if (answer) *answer = sent;
  } else if (op == "cancelSetAmount")
    d.cancelSetAmount();
  else if (op == "enableInputAmount:") d.enableInputAmount(input);
  else if (op == "enableInputAmount:currencyCharacters:")
    d.enableInputAmount(input.getString("currencyCode"), input["currencyCharacters"]);
  else if (op == "disableInputAmount") d.disableInputAmount();
  else if (op == "startPinEntry") d.startPinEntry();
  else if (op == "bypassPinEntry") d.bypassPinEntry();
  else if (op == "cancelPinEntry") d.cancelPinEntry();
  else if (op == "sendOnlineProcessResult:") d.sendOnlineProcessResult(text());
  else if (op == "encryptData:") d.encryptData(text());
  else if (op == "getEmvCardData") {
    const bool sent = d.getEmvCardData();
    if (answer) *answer = sent;
  } else if (op == "readTerminalSetting:")
    d.readTerminalSetting(text());
  else if (op == "updateTerminalSetting:") d.updateTerminalSetting(text());
  else if (op == "sendVerifyIDResult:") d.sendVerifyIDResult(yes());
  else if (op == "injectSessionKey:") d.injectSessionKey(input);
  else if (op == "startGetPhoneNumber") d.startGetPhoneNumber();
  else if (op == "cancelGetPhoneNumber") d.cancelGetPhoneNumber();
  else if (op == "startPrinting:printNextDataTimeout:noPaperTimeout:")
    d.startPrinting(number(kKey_Wrapper_IntValue1), number(kKey_Wrapper_IntValue2), number(kKey_Wrapper_IntValue3));
  else if (op == "sendPrinterData:") d.sendPrinterData(input);
  else return false;
  // Reached after any branch that matched. An unknown name has already returned false from the
  // last else, without a call to the controller.
  return true;
}

std::string EmvDeviceController::getControllerStateString(int state) {
  switch (state) {
    case EmvDeviceState_CommLinkUninitialized: return "CommLinkUninitialized";
    case EmvDeviceState_Idle: return "Idle";
    case EmvDeviceState_WaitingForResponse: return "WaitingForResponse";
    case EmvDeviceState_Printing: return "Printing";
    // A state without a case of its own still yields a printable text, so the result can go into a
    // message without a check.
    default: return "Uncatched State";
  }
}

// Entries pile up from call to call; startEmv_Internal empties the history once a start has passed
// the gate, so it covers one transaction at a time.
void EmvDeviceController::addCommandHistory_Sent(const std::string& name) {
  temp_.commandHistoryArray_Sent.push(Value(name));
}

void EmvDeviceController::addCommandHistory_Received(const std::string& name) {
  temp_.commandHistoryArray_Received.push(Value(name));
}

// ---- device information and presence ----

void EmvDeviceController::getDeviceInfo() {
  // The type has to be set before the shared builder runs, because getDeviceInfo_Internal takes no
  // arguments and reads it from the dictionary. That also holds for a replay, which enters at
  // getDeviceInfo_Internal and not here.
  temp_.allCommandDataDict[kKey_AllCommandData_getDeviceInfoType] = "getDeviceInfo";
  getDeviceInfo_Internal();
}

void EmvDeviceController::isDeviceHere() {
  // Presence is asked with the same builder as the device information. The two differ on the wire
  // just for the old audio firmware, which has a separate call; the other firmwares receive the
  // plain information request.
  temp_.allCommandDataDict[kKey_AllCommandData_getDeviceInfoType] = "isDeviceHere";
  getDeviceInfo_Internal();
}

void EmvDeviceController::getDeviceInfo_Internal() {
  testStateWithTimer();
  if (!passGate("HostCmd_GetDeviceInfo_0x8000", "getDeviceInfo_Internal", Value())) return;
  if (getApiCoreFormat() == 1) {
    // Besides the two types set above, getDeviceInfo_OTA is accepted and asks the same question as
    // getDeviceInfo. With any other type, or none, the old audio firmware is sent nothing.
    const std::string type = temp_.allCommandDataDict.getString(kKey_AllCommandData_getDeviceInfoType);
    if (type == "isDeviceHere")
      zedAveri0().isDeviceHere();
    else if (type == "getDeviceInfo" || type == "getDeviceInfo_OTA")
      zedAveri0().getDeviceInfo();
    return;
  }
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("getDeviceInfo", Value());
  Bytes data;
  appendTlv(data, "DF0A", Value(kDeviceInfoTags));
  sendBuiltCommand("HostCmd_GetDeviceInfo_0x8000", data);
}

void EmvDeviceController::isDeviceHere2() {
  if (!passGate("HostCmd_IsDeviceHere_Freq_9000and5000", "isDeviceHere2", Value())) return;
  // Sent without payload, and to the integrated protocol alone. On the two old firmwares the call
  // passes the gate and ends here with no frame and no event.
  if (getApiCoreFormat() == 10) sendBuiltCommand("HostCmd_IsDeviceHere_Freq_9000and5000", {});
}

void EmvDeviceController::getKsn() {
  if (!passGate("HostCmd_GetKsn_0x8238", "getKsn", Value())) return;
  if (getApiCoreFormat() == 1) return zedAveri0().getKsn();
  // The keypad firmware is asked for its whole device information instead, as runOnDiviRod0 knows
  // no separate KSN operation.
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("getDeviceInfo", Value());
  Bytes data;
  appendTlv(data, "DF0A", Value(kKsnTags));
  sendBuiltCommand("HostCmd_GetKsn_0x8238", data);
}

// ---- card check ----

void EmvDeviceController::checkCard(const Value& input) {
  // The gate comes before the checks, so a parked call is checked when it is replayed, not when it
  // is first made. Its input errors can therefore arrive later than the call.
  if (!passGate("HostCmd_CheckCardMode_0x8100", "checkCard:", input)) return;
  // Only the card check asked by getMagStripeCardNumber reports the bare card number; a refused
  // or parked call leaves no flag behind for the next card check.
  temp_.allCommandDataDict[kKey_AllCommandData_IsGetMagStripeCardNumber] =
      input.getBool(kKey_AllCommandData_IsGetMagStripeCardNumber);
  // The old firmwares leave here with the input as given. The time-out and amount rules below hold
  // for the integrated protocol alone.
  if (getApiCoreFormat() == 1) return zedAveri0().checkCard(input);
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("checkCard:", input);
  // A negative or five-digit time-out would go out as a field the reader misreads: refused (error raised).
  if (!timeoutsValid(input, {"checkCardTimeout", "pinEntryTimeout"})) return;
  // Unlike the PIN entry time-out, this field is always sent: without a value from the caller it
  // is 120 seconds. The same number is kept in deviceProductDict, so the stored value and the one
  // the reader gets agree.
  const int64_t timeout = input.contains("checkCardTimeout") ? input.getInt("checkCardTimeout") : 120;
  temp_.deviceProductDict[kKey_deviceProductDict_CheckCardTimeout] = timeout;
  std::string amountDigits;
  if (input.contains("amount")) {
    std::string amount = textSetting(input, "amount");
    if (!validateNumberForSetAmount(amount, 156)) {
      updateControllerState(EmvDeviceState_Idle);
      return;
    }
    // strtod stops at a character it cannot read: in the C locale "12,50" would become 12 and lose
    // its decimals. With the comma replaced it reads 12.5.
    std::replace(amount.begin(), amount.end(), ',', '.');
    amountDigits = appendLeadingZeroForSetAmount(std::strtod(amount.c_str(), nullptr), 156);
    // Field 9F02 holds twelve digits. An amount that pads to exactly twelve passes; one that needs
    // thirteen is refused here, before any part of the frame exists.
    if (amountDigits.size() >= 13)
      return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
                        "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid amount.");
  }
  // All input checks are done by this point, so nothing below can stop the command halfway. A new
  // check belongs above this line.
  Bytes data;
  appendTlv(data, "DF39", Value(kMaxTransmitBlockSize));
  appendTlv(data, "DF0E", Value(checkCardModeCode(input)));
  appendTlv(data, "DF60", Value(timeoutField(timeout)));
  // An absent key leaves its tag out altogether instead of sending it empty. The first entry
  // spells out std::pair because the element type of the list is deduced from it; the bare braces
  // after it are converted to that type.
  for (const auto& [key, tag] : {std::pair{"orderID", "DF21"}, {"randomNumber", "CA"}, {"encPinKey", "DF8254"},
                                 {"encDataKey", "DF8255"}, {"encMacKey", "DF8256"}})
    if (input.contains(key)) appendTlv(data, tag, Value(input.getString(key)));
  if (input.contains("pinEntryTimeout")) appendTlv(data, "DF61", Value(timeoutField(input.getInt("pinEntryTimeout"))));
  if (input.contains("requirePinEntry")) appendTlv(data, "DF02", Value(flag(input.getBool("requirePinEntry"))));
  // Empty digits stand for a caller that gave no amount, so the card check then goes out without
  // 9F02.
  if (!amountDigits.empty()) appendTlv(data, "9F02", Value(amountDigits));
  sendBuiltCommand("HostCmd_CheckCardMode_0x8100", data);
}

void EmvDeviceController::getMagStripeCardNumber() {
  // Runs as an ordinary card check with mode 0 (code 01) and no PIN entry. The flag travels inside
  // the input, not in a member, so it survives if checkCard: is parked and replayed.
  checkCard(Value::dict({{"checkCardMode", 0},
                         {"checkCardTimeout", 120},
                         {"requirePinEntry", false},
                         {kKey_AllCommandData_IsGetMagStripeCardNumber, true}}));
}

void EmvDeviceController::cancelCheckCard() {
  if (!passGate(kGenericCancelName, "cancelCheckCard", Value())) return;
  if (getApiCoreFormat() == 1) return zedAveri0().cancelCheckCard();
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("cancelCheckCard", Value());
  sendGenericCancel("HostCmd_CheckCardMode_0x8100");
}

// ---- EMV start ----

void EmvDeviceController::startEmv(const Value& input) { startEmv_Internal(input); }

// Both public starts share one builder. What makes a difference is the input: on the old audio
// firmware the presence of terminalTime, not the method called, selects the start with data.
void EmvDeviceController::startEmvWithData(const Value& input) { startEmv_Internal(input); }

void EmvDeviceController::startEmv_Internal(const Value& input) {
  if (!passGate("HostCmd_StartEmv_0x8200", "startEmv_Internal:", input)) return;
  // These marks and the command history belong to a single transaction. They are reset ahead of
  // the firmware split, so this happens for all three formats, but after the gate, so a refused or
  // parked start leaves the running transaction's marks alone.
  for (const char* once : {"PS_onOnlineProcessDataDetected", "PS_onBatchDataDetected", "PS_onReversalDataDetected"})
    temp_.oneTimeCallbackDict[once] = false;
  temp_.clearCommandHistory();
  const int format = getApiCoreFormat();
  if (format == 1) {
    if (input.contains("terminalTime")) return zedAveri0().startEmvWithData(input);
    // Without a terminal time just the option is passed on: 1 becomes 34, and anything else, a
    // missing option included, becomes 33.
    return zedAveri0().startEmv(input.getInt("emvOption") == 1 ? 34 : 33);
  }
  if (format == 3) {
    // Stricter than the audio branch: a missing option, or one other than 0 and 1, starts nothing.
    // The number is forwarded bare, not in a dictionary, because runOnDiviRod0 reads it with asInt
    // for startEmv:.
    if (!input.contains("emvOption")) return;
    const int64_t option = input.getInt("emvOption");
    if (option == 0 || option == 1) forwardToDiviRod0("startEmv:", Value(option == 1 ? 34 : 33));
    return;
  }
  temp_.allCommandDataDict[kKey_AllCommandData_IsAfterSwipeStartPinEnty] = false;
  // The time is optional at the start; when the key is present it must be exactly twelve digits.
  // Eleven digits, or an empty text under the key, is refused and the controller goes to Idle.
  const std::string terminalTime = textSetting(input, "terminalTime");
  // Digits only: a "." (which the link engine's numeric test lets through) would go out as a wrong time.
  if (input.contains("terminalTime") && (terminalTime.size() != 12 || !isDigits(terminalTime)))
    return inputError(G::ErrorType_InvalidInput_InvalidDataFormat, "EmvDeviceErrorType_InvalidInput_InvalidDataFormat",
                      true);
  // One table serves both the range check and the building of the fields, so a time-out added here
  // is checked and sent without further change, and none can be sent unchecked.
  static const std::vector<std::pair<std::string, std::string>> timeouts{
      {"checkCardTimeout", "DF60"},         {"setAmountTimeout", "DF65"}, {"selectApplicationTimeout", "DF64"},
      {"finalConfirmTimeout", "DF68"},      {"pinEntryTimeout", "DF61"}, {"onlineProcessTimeout", "DF67"}};
  std::vector<std::string> timeoutKeys;
  for (const auto& t : timeouts) timeoutKeys.push_back(t.first);
  // A negative or five-digit time-out would go out as a field the reader misreads: refused (error raised).
  if (!timeoutsValid(input, timeoutKeys)) return;
  // The preset amount is used up by this start whatever follows, so that a start retried after a
  // refused amount does not carry the old amount beside the new one.
  std::optional<Bytes> presetFields;
  if (const Value* preset = temp_.amountDataDict.find(kKey_AmountDataDict_PresetAmountDict)) {
    LOG_DEBUG(kCardCmdLogTag, "*** Append amount to startEmv ***");
    // preset points into amountDataDict. Working on a copy keeps the value intact even if
    // getAmountCommandData changes that dictionary while it reads the amount.
    const Value kept = *preset;
    presetFields = getAmountCommandData(kept);
    // A rejected currency glyph (its error raised) stops the start: nothing half-built goes out.
    if (!presetFields) return;
  }
  if (input.contains("amount") && !isAmountValid(input)) return;

  // From here on the one thing that can still stop the start is a rejected currency glyph in the
  // input's amount. The frame is a local buffer until sendBuiltCommand, so returning early simply
  // drops it.
  Bytes data;
  appendTlv(data, "DF39", Value(kMaxTransmitBlockSize));
  if (input.contains("emvOption")) {
    // Options other than 0 and 1 are not refused on the integrated protocol; DF20 is left out and
    // the rest of the start goes ahead. An option of 1 sets the flag, 0 clears it.
    const int64_t option = input.getInt("emvOption");
    if (option == 0 || option == 1) appendTlv(data, "DF20", Value(flag(option == 1)));
  }
  if (input.contains("terminalTime")) appendTlv(data, "DF04", Value(DuvOride0Vuvazazedo::terminalTimeBytes(terminalTime)));
  if (input.contains("transactionType"))
    appendTlv(data, "9C", Value(startEmvTransactionTypeCode(input.getInt("transactionType"))));
  if (input.contains("checkCardMode")) appendTlv(data, "DF0E", Value(checkCardModeCode(input)));
  for (const auto& [key, tag] : timeouts)
    if (input.contains(key)) appendTlv(data, tag, Value(timeoutField(input.getInt(key))));
  for (const auto& [key, tag] : {std::pair{"orderID", "DF21"}, {"randomNumber", "CA"}, {"encPinKey", "DF8254"},
                                 {"encDataKey", "DF8255"}, {"encMacKey", "DF8256"}})
    if (input.contains(key)) appendTlv(data, tag, Value(input.getString(key)));
  if (input.contains("enableDisplayText")) appendTlv(data, "DF22", Value(flag(input.getBool("enableDisplayText"))));
  // An empty presetFields means that no amount had been preset. A preset that could not be encoded
  // has already ended the start above, so the two cases cannot be confused here.
  if (presetFields) data.insert(data.end(), presetFields->begin(), presetFields->end());
  if (input.contains("amount")) {
    auto fields = getAmountCommandData(input);
    // A rejected currency glyph (its error raised) stops the start: nothing half-built goes out.
    if (!fields) return;
    data.insert(data.end(), fields->begin(), fields->end());
  }
  // Each list of tags goes out as one hex text under its own tag, with repeats removed: 5A, 57, 5A
  // is sent as 5A57.
  for (const auto& [key, tag] : {std::pair{"encOnlineMessageTags", "DFDF02"}, {"encBatchDataTags", "DFDF45"},
                                 {"encReversalDataTags", "DFDF46"}})
    if (input.contains(key)) appendTlv(data, tag, Value(joinedTags(input[key])));
  sendBuiltCommand("HostCmd_StartEmv_0x8200", data);
}

// ---- the reader's requests during the transaction ----

void EmvDeviceController::sendTerminalTime(const std::string& terminalTime) {
  sendTerminalTime_Internal(Value::dict({{kKey_Wrapper_StringData1, terminalTime}}));
}

void EmvDeviceController::sendTerminalTime_Internal(const Value& input) {
  if (!passGate("HostCmd_sendTerminalTime_0x8114", "sendTerminalTime_Internal:", input)) return;
  // The time is checked ahead of the firmware split, so a malformed one is refused on all formats,
  // even on the keypad firmware, which would turn the command down anyway. The state is left as it
  // is, unlike a bad time at the start.
  const std::string time = input.getString(kKey_Wrapper_StringData1);
  // Digits only: a "." (which the link engine's numeric test lets through) would go out as a wrong time.
  if (time.size() != 12 || !isDigits(time))
    return inputError(G::ErrorType_InvalidInput_InvalidDataFormat,
                      "ErrorType_InvalidInput_InvalidDataFormat: Invalid terminal time.");
  // The old audio controller takes the time as text; the integrated frame below carries it
  // converted by terminalTimeBytes.
  if (getApiCoreFormat() == 1) return zedAveri0().sendTerminalTime(time);
  if (getApiCoreFormat() == 3)
    return inputError(G::ErrorType_CommandNotAvailable,
                      "ErrorType_CommandNotAvailable: DiviRod do not support this command.");
  Bytes data;
  appendTlv(data, "DF04", Value(DuvOride0Vuvazazedo::terminalTimeBytes(time)));
  sendBuiltCommand("HostCmd_sendTerminalTime_0x8114", data);
}

void EmvDeviceController::selectApplication(int index) {
  selectApplication_Internal(Value::dict({{kKey_Wrapper_IntValue1, index}}));
}

void EmvDeviceController::selectApplication_Internal(const Value& input) {
  if (!passGate("HostResult_SelectApplication_0x820C", "selectApplication_Internal:", input)) return;
  const int64_t index = input.getInt(kKey_Wrapper_IntValue1);
  // The old firmwares get the index unchecked against numOfApplicationList; that count guards the
  // integrated protocol alone.
  if (getApiCoreFormat() == 1) return zedAveri0().selectApplication(static_cast<int>(index));
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("selectApplication:", input);
  // A negative index is refused too: written "%02d" it would go out with its minus sign as a
  // byte the reader never listed.
  if (index < 0 || index >= temp_.numOfApplicationList)
    return inputError(G::ErrorType_InvalidInput_InputValueOutOfRange,
                      "EmvDeviceErrorType_InvalidInput_InputValueOutOfRange 06", true);
  // One list allows one answer. With three applications index 2 passes and goes out as 02; the
  // count is then zero, so a second call with any index is refused until a new list has set it
  // again.
  temp_.numOfApplicationList = 0;
  Bytes data;
  appendTlv(data, "DF24", Value(decimalByte(index)));
  sendBuiltCommand("HostResult_SelectApplication_0x820C", data);
}

void EmvDeviceController::cancelSelectApplication() {
  if (!passGate(kGenericCancelName, "cancelSelectApplication", Value())) return;
  if (getApiCoreFormat() == 1) return zedAveri0().cancelSelectApplication();
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("cancelSelectApplication", Value());
  // Closes the list as a selection does, so a selectApplication that arrives after the cancel is
  // refused instead of being sent.
  temp_.numOfApplicationList = 0;
  sendGenericCancel("HostResult_SelectApplication_0x820C");
}

void EmvDeviceController::sendFinalConfirmResult(bool confirmed) {
  sendFinalConfirmResult_Internal(Value::dict({{kKey_Wrapper_BoolStatus1, confirmed}}));
}

void EmvDeviceController::sendFinalConfirmResult_Internal(const Value& input) {
  if (!passGate("HostCmd_finalConfirm_0x822A", "sendFinalConfirmResult_Internal:", input)) return;
  const bool confirmed = input.getBool(kKey_Wrapper_BoolStatus1);
  if (getApiCoreFormat() == 1) return zedAveri0().sendFinalConfirmResult(confirmed);
  if (getApiCoreFormat() == 3) return forwardToDiviRod0("sendFinalConfirmResult:", input);
  Bytes data;
  // The sense is reversed compared with a usual flag: 00 means confirmed and 01 means declined.
  // Swapping in the flag helper used for other fields could turn a refusal into a consent.
  appendTlv(data, "DE", Value(confirmed ? "00" : "01"));
  sendBuiltCommand("HostCmd_finalConfirm_0x822A", data);
}

void EmvDeviceController::sendServerConnectivity(bool connected) {
  sendServerConnectivity_Internal(Value::dict({{kKey_Wrapper_BoolStatus1, connected}}));
}

void EmvDeviceController::sendServerConnectivity_Internal(const Value& input) {
  if (!passGate("HostCmd_CheckServerConnectivity_0xXXXX", "sendServerConnectivity_Internal:", input))
    return;
  // The integrated protocol has no such command.
  if (getApiCoreFormat() == 1) zedAveri0().sendServerConnectivity(input.getBool(kKey_Wrapper_BoolStatus1));
  // On format 10 neither branch applies, so the call ends without a frame and without an error.
  if (getApiCoreFormat() == 3) forwardToDiviRod0("sendServerConnectivity:", input);
}

void EmvDeviceController::forceDisconnectBT_Internal() {
  // Does not ask the gate, so the disconnect is neither refused nor parked there. The old
  // firmwares have no counterpart here, and for them the call does nothing.
  if (getApiCoreFormat() != 10) return;
  resetAllCommandDataDict();
  Value& c = temp_.allCommandDataDict;
  c["apiCommandID"] = EmvDevice_FormatProtocol::commandIdOf("HostCmd_ForceDisconnectBT_0x802A");
  c["apiCommandName"] = "HostCmd_ForceDisconnectBT_0x802A";
  c["apiCommandData"] = Bytes{};
  // The dictionary is filled as in sendBuiltCommand, but the command is started directly instead
  // of through handleSendHugeData; its payload is empty.
  GenerateNewCommandAndStartNewTimer();
}

}  // namespace lumo::rivar
