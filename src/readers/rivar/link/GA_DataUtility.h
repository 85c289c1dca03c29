#pragma once
// Data conversions the link engine offers the reader controllers: hex text and bytes, two-byte
// integers, TLV text and bytes, data object lists, the reader's tag vocabulary, currency minor
// units, bit strings, checksums and small text tests. Pure functions; any thread.
//
// Hex text produced here is upper case, two digits per byte, without separators. A TLV
// dictionary maps tag text ("9F02") to value hex text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

class GA_DataUtility {
 public:
  using Bytes = std::vector<uint8_t>;
  using Value = platform::Value;

  // ---- hex and integers ----
  // Odd length gets a leading "0"; each pair is read as hex from its first character (one or two
  // digits); a pair that does not start with a hex digit repeats the previous byte (0 at first).
  static Bytes hexStringToBytes(std::string_view hex);
  static uint8_t hexStringToUnsignedChar(std::string_view hex);
  // One unsigned 32-bit hex number (saturating); 0 when nothing scans.
  static int hexStringToInt(std::string_view hex);
  // Each pair becomes one byte (an odd last digit is ignored); nullopt when a byte is 0x80 or more.
  static std::optional<std::string> hexStringToAscii(std::string_view hex);
  static std::string asciiStringToHexString(std::string_view text);
  // Each byte as one character; bytes above 0x7F become the character of that code point (UTF-8).
  static std::string bytesToText(const Bytes& data);
  static std::string nsDataToHexString(const Bytes& data);
  static std::string convertUnsignedCharArrayToString(const uint8_t* data, int length);
  static Bytes convertIntTo2ByteData(int value);
  static std::string convertIntTo2ByteString(int value);
  // "123" -> "010203"; a non-digit gives 00.
  static std::string convertIntToByteString_OneDigitToOneByte(std::string_view digits);
  static std::vector<std::string> splitHexStringIntoXbyteArray(std::string_view hex, int splitSize);

  // ---- text tests ----
  static int indexOf(std::string_view search, std::string_view original);
  static bool isContainString(std::string_view text, std::string_view search);
  static int countOccurencesOfString(std::string_view text, std::string_view search);
  static bool isValidSubstringRange(int length, int fromIdx, int subLength);
  static bool isNumeric(std::string_view text);
  static uint8_t convertBitStringToUnsignedChar(std::string_view bits);
  static Value::Array getNoDuplicatedValueArray(const Value::Array& list);
  static int getCurrencyMinorUnitByCurrencyCode(int currencyCode);

  // ---- checksums and ciphers ----
  static bool isChecksumValid_Crc8(const Bytes& data, uint8_t checksum);
  static uint8_t CalculateCrc8(const Bytes& data);
  // Last byte is the special check byte over the others (YES for empty data).
  static bool validateSpCrc(const Bytes& data);
  static std::optional<Bytes> encrypt_CBC(const Bytes& data, const Bytes& key);
  static std::optional<Bytes> decrypt_CBC(const Bytes& data, const Bytes& key);
  static std::string appendZeroPadding(std::string_view hex);
  static std::string appendPKCS7Padding(std::string_view hex);
  static std::string addLeadingZero(std::string_view hex, int multipleOf);

  // ---- TLV ----
  static Value convertTlvHexStringToDict(std::string_view hex);
  static Value convertTlvDataToDict(const Bytes& data);
  // Parses the bytes under "tlvData".
  static Value convertTlvToDict(const Value& dict);
  static Value convertTlvUnsignedCharDataToDict_tlvLength(const uint8_t* data, int length);
  // Form 0: tag to value hex; form 1: tag to the whole TLV hex; other forms: empty.
  static Value convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(const uint8_t* data, int length,
                                                                           int returnDictFormat);
  // Every TLV read, complete or not, as a one-entry dictionary, in order.
  static Value convertTlvHexStringToArrayOfDict(std::string_view hex);
  static std::string convertTlvDictToHexString(const Value& dict);
  static std::string filterTlv(std::string_view hex, const std::vector<std::string>& includeTags);
  // {"invalidTag": comma-separated unknown tags, "dolString": the tags concatenated}.
  static Value convertTagArrayToDolData(const std::vector<std::string>& tags, bool isRequireTagValidation);
  // The value-form dictionary plus named copies of the reader's tags.
  static Value decodeTlv(std::string_view hex);
  static const Value& getCustomTagDict();
  // A field's tag from its name in the custom tag table; the empty text (matching no tag) for a
  // name the table lacks.
  static std::string getTagIdByTagName(const std::string& name);
};

// Log tag of the link code.
inline constexpr const char* kGALogTag = "GA";

// Upper-case hexadecimal of bytes, and of the low byte of a number (two digits): the one hex
// spelling of the link code.
inline std::string GA_hex(const GA_DataUtility::Bytes& bytes) {
  return GA_DataUtility::nsDataToHexString(bytes);
}
inline std::string GA_hexByte(unsigned value) {
  return GA_DataUtility::nsDataToHexString(GA_DataUtility::Bytes{static_cast<uint8_t>(value)});
}

}  // namespace lumo::rivar
