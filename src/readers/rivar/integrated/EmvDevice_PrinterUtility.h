#pragma once
// Printer command texts for readers with a receipt printer: bar codes (Code 39, Code 128 set B)
// drawn as one dot row with GS k, and monochrome pictures as ESC * bit-image bands or run-length
// rows, at most 384 dots wide. Outputs are upper-case hex texts, or an error text beginning
// "ErrorType_InvalidInput". The utility keeps no state.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

// A picture converted for printing: `width` x `height` pixels, 4 bytes each (red, green, blue,
// alpha), rows one after another with no padding.
struct EmvDevice_PrinterImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

class EmvDevice_PrinterUtility {
 public:
  using Value = platform::Value;
  using Bytes = std::vector<uint8_t>;

  static EmvDevice_PrinterUtility& sharedInstance();

  // {"barcodeDataString", "barcodeType" ("39" or "128"), "barcodeHeight" (dots, default 40)}.
  std::string getBarCodeCommand(const Value& settings) const;
  std::string asciiStringToBitString_Code39(const std::string& text) const;
  std::string asciiStringToBitString_Code128(const std::string& text, const std::string& codeSet) const;
  std::string bitStringToByteString(const std::string& bits) const;
  Value getCode39_BitMap() const;
  Value getCode128_BitMap_SetB() const;
  Value getCode128_Value_SetB() const;

  // The compressed row form with threshold 150.
  std::string getImageCommand(const EmvDevice_PrinterImage& image) const;
  // ESC * bands, 8 rows each.
  std::string getImageCommand_threshold(const EmvDevice_PrinterImage& image, int threshold) const;
  // One run-length row per pixel row.
  std::string getImageCommandWithCompression(const EmvDevice_PrinterImage& image, int threshold) const;

  static Bytes hexStringToBytes(const std::string& hex);
};

}  // namespace lumo::rivar
