// Placeholder bodies until the printer commands land.
#include "readers/rivar/integrated/EmvDevice_PrinterUtility.h"

namespace lumo::rivar {

namespace {
constexpr const char* kPrinterNotYet = "ErrorType_InvalidInput - not available yet.";
}  // namespace

EmvDevice_PrinterUtility& EmvDevice_PrinterUtility::sharedInstance() {
  static EmvDevice_PrinterUtility instance;
  return instance;
}

std::string EmvDevice_PrinterUtility::getBarCodeCommand(const Value&) const { return kPrinterNotYet; }
std::string EmvDevice_PrinterUtility::asciiStringToBitString_Code39(const std::string&) const { return {}; }
std::string EmvDevice_PrinterUtility::asciiStringToBitString_Code128(const std::string&, const std::string&) const {
  return {};
}
std::string EmvDevice_PrinterUtility::bitStringToByteString(const std::string&) const { return {}; }
EmvDevice_PrinterUtility::Value EmvDevice_PrinterUtility::getCode39_BitMap() const { return Value(Value::Dict{}); }
EmvDevice_PrinterUtility::Value EmvDevice_PrinterUtility::getCode128_BitMap_SetB() const { return Value(Value::Dict{}); }
EmvDevice_PrinterUtility::Value EmvDevice_PrinterUtility::getCode128_Value_SetB() const { return Value(Value::Dict{}); }
std::string EmvDevice_PrinterUtility::getImageCommand(const EmvDevice_PrinterImage&) const { return kPrinterNotYet; }
std::string EmvDevice_PrinterUtility::getImageCommand_threshold(const EmvDevice_PrinterImage&, int) const {
  return kPrinterNotYet;
}
std::string EmvDevice_PrinterUtility::getImageCommandWithCompression(const EmvDevice_PrinterImage&, int) const {
  return kPrinterNotYet;
}
EmvDevice_PrinterUtility::Bytes EmvDevice_PrinterUtility::hexStringToBytes(const std::string&) { return {}; }

}  // namespace lumo::rivar
