// Placeholder bodies until the builders land.
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"

namespace lumo::rivar {

void EmvDeviceController::powerOnIcc() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::powerOffIcc() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendApdu(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::zuvozExchangeApdu(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::zuvozExchangeApdu_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::zuvozBatchExchangeApdu(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendOneZuvozBatchApduCommand(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

std::string EmvDeviceController::zuvozGetIccData(const std::string&) {
  return {};
}

EmvDeviceController::Value EmvDeviceController::decodeTlv(const std::string&) {
  return {};
}

void EmvDeviceController::powerOnNfc(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::powerOnNfc_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::powerOffNfc() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::nfcDataExchange(const std::string&, int) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::nfcDataExchange_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::readFelicaCardData(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::readFelicaCardData_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::encryptPin(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::encryptPin_pan(const std::string&, const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::encryptPin_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::encryptDataWithSettings(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::encryptDataWithSettings_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvCardData(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvCardNumber(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvCardData_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvCardBalance(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvCardBalance_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvTransactionLog(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvTransactionLog_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvLoadLog(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvLoadLog_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::readTerminalSetting(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::readTerminalSetting_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::updateTerminalSetting(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::updateTerminalSetting_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendVerifyIDResult(bool) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendVerifyIDResult_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getCAPKList() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getCAPKList_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getCAPKDetail(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getCAPKDetail_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::findCAPKLocation(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::findCAPKLocation_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::updateCAPK(const CAPK&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::updateCAPK_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvReportList() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvReportList_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvReport(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::getEmvReport_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::injectSessionKey(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::injectSessionKey_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::startGetPhoneNumber() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::cancelGetPhoneNumber() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

}  // namespace lumo::rivar
