// Placeholder bodies until the builders land.
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"

namespace lumo::rivar {

void EmvDeviceController::cancelSetAmount() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::enableInputAmount(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::enableInputAmount_currencyCharacters(const std::string&, const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::enableInputAmount_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::disableInputAmount() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::startPinEntry() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::startPinEntry(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::startPinEntry_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendPinEntryResult(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendPinEntryResult_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::bypassPinEntry() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::cancelPinEntry() {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendOnlineProcessResult(const std::string&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendOnlineProcessResult_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

bool EmvDeviceController::isAmountValid(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
  return false;
}

bool EmvDeviceController::validateNumberForSetAmount(const std::string&, int) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
  return false;
}

std::string EmvDeviceController::appendLeadingZeroForSetAmount(double, int) {
  return {};
}

std::optional<EmvDeviceController::Bytes> EmvDeviceController::getAmountCommandData(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
  return std::nullopt;
}

EmvDeviceController::Bytes EmvDeviceController::getCommandPart_CurrencyCode(const std::string&) {
  return {};
}

EmvDeviceController::Bytes EmvDeviceController::getCommandPart_NumOfDecimalPlace(const std::string&) {
  return {};
}

std::optional<EmvDeviceController::Bytes> EmvDeviceController::getCommandPart_CurrencyCharacter(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
  return std::nullopt;
}

}  // namespace lumo::rivar
