// Placeholder bodies until the builders land.
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"

namespace lumo::rivar {

void EmvDeviceController::isDeviceHere() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getDeviceInfo_Internal() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::isDeviceHere2() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getMagStripeCardNumber() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::cancelCheckCard() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::startEmv(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::startEmvWithData(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::startEmv_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendTerminalTime(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendTerminalTime_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::selectApplication(int) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::selectApplication_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::cancelSelectApplication() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendFinalConfirmResult(bool) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendFinalConfirmResult_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendServerConnectivity(bool) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendServerConnectivity_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::forceDisconnectBT_Internal() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

std::string EmvDeviceController::getControllerStateString(int state) {
  switch (state) {
    case EmvDeviceState_CommLinkUninitialized: return "CommLinkUninitialized";
    case EmvDeviceState_Idle: return "Idle";
    case EmvDeviceState_WaitingForResponse: return "WaitingForResponse";
    case EmvDeviceState_Printing: return "Printing";
    default: return "Uncatched State";
  }
}

void EmvDeviceController::addCommandHistory_Sent(const std::string& name) {
  temp_.commandHistoryArray_Sent.push(Value(name));
}

void EmvDeviceController::addCommandHistory_Received(const std::string& name) {
  temp_.commandHistoryArray_Received.push(Value(name));
}

void EmvDeviceController::registerCommandOperations() {}

void EmvDeviceController::sendBuiltCommand(const std::string& cmdName, const Bytes& data) {
  resetAllCommandDataDict();
  temp_.allCommandDataDict["apiCommandID"] = EmvDevice_FormatProtocol::commandIdOf(cmdName);
  temp_.allCommandDataDict["apiCommandName"] = cmdName;
  temp_.allCommandDataDict["apiCommandData"] = data;
  handleSendHugeData();
}

void EmvDeviceController::inputError(int errorType, const std::string& message, bool toIdle) {
  if (toIdle) updateControllerState(EmvDeviceState_Idle);
  PS_onError(errorType, message);
}

bool EmvDeviceController::sendGenericCancel(const std::string&, const std::string&) {
  return false;
}

}  // namespace lumo::rivar
