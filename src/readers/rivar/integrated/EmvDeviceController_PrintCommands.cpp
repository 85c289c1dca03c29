// Placeholder bodies until the builders land.
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"

namespace lumo::rivar {

void EmvDeviceController::startPrinting(int, int, int) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::startPrinting_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendPrinterData(const Bytes&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

void EmvDeviceController::sendPrinterData_Internal(const Value&) {
  inputError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: not available yet.");
}

std::string EmvDeviceController::getBarCodeCommand(const Value&) {
  return {};
}

std::string EmvDeviceController::getImageCommand(const EmvDevice_PrinterImage&) {
  return {};
}

std::string EmvDeviceController::getImageCommand_threshold(const EmvDevice_PrinterImage&, int) {
  return {};
}

}  // namespace lumo::rivar
