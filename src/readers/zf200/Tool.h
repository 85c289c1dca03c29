#pragma once
// Small helpers of the ZF200 driver: hexadecimal text and bytes, random hexadecimal digits, date
// texts, padded length fields, the reader's version test, the error texts of the reader's EMV
// kernel and card flow, and the record of the connected reader's device information.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::zf200 {

using Bytes = std::vector<uint8_t>;

// Each pair of characters as one byte, read as strtol reads base 16 up to the first non-digit (a
// pair of two non-digits gives 0, a digit and a non-digit that digit, "-1" gives 0xFF, its low 8
// bits); a last odd character is dropped.
Bytes stringToHexData(std::string_view text);
// Two upper-case hexadecimal digits per byte.
std::string dataToHexString(const Bytes& data);

class Tool {
 public:
  // n random upper-case hexadecimal digits from the secure generator; "" for n <= 0.
  static std::string createRandStr(int n);
  // The local date and time as "yyyyMMddHHmmss" and as "yyyy-MM-dd HH:mm".
  static std::string getDate();
  static std::string formatDate();
  // Upper-case hexadecimal without leading zeros ("0" for 0), at most 9 digits.
  static std::string intToHex(int value);
  // intToHex left-filled with "0" to the width; a longer text is kept whole.
  static std::string formatLenth(int value, int width);
  static std::string createZero(int n);
  static std::string convertByteToString(uint8_t byte);
  // Whether the reader's version (the numbers after "_V", up to a "\r\n") is newer than the
  // reference: number by number, the first difference deciding; equal or no version part: false.
  // No version text at all: true.
  static bool comPareVersion(const std::optional<std::string>& readerVersion, std::string_view reference);
};

class ErrorCode {
 public:
  // The user text of a kernel or card-flow code; "error:%d" for any other.
  static std::string showErrorMsg(int code);
};

// The connected reader's device information. A plain value rather than a shared object with
// atomic accessors: the driver hands out copies taken under its lock, so the adapter reading the
// PSAM on one thread never sees a record the driver is writing on another.
struct MyDevice {
  std::string psam;           // system information item 6; the reader's serial
  std::string termid;         // item 2
  std::string screenLight;    // item 4, hexadecimal
  std::string mySoftVersion;  // item 1, hexadecimal
  std::string hardVersion;    // item 3, hexadecimal
  std::string myAppVersion;   // the reader's version text
  int needUpdate = 0;         // 1 when its firmware needs an update
};

}  // namespace lumo::zf200
