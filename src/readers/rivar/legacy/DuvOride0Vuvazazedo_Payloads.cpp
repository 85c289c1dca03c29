// Payload readers of the old-firmware EMV reader controller: device information, key serial
// numbers, the battery table and the card-data packets of format 0x61. Each reads only what the
// message holds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/core/Paths.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using Bytes = DuvOride0Vuvazazedo::Bytes;
using platform::Value;

namespace {

// The index is the percentage. The entries must stay in ascending order, 101 of them, because the
// lookup stops at the first voltage that is not exceeded.
constexpr double kBatteryVolts[101] = {
    3.397, 3.442, 3.475, 3.5,   3.518, 3.534, 3.546, 3.555, 3.565, 3.573, 3.579, 3.584, 3.588, 3.596, 3.601,
    3.605, 3.609, 3.613, 3.618, 3.621, 3.626, 3.629, 3.634, 3.637, 3.641, 3.644, 3.648, 3.651, 3.654, 3.657,
    3.661, 3.663, 3.665, 3.669, 3.672, 3.675, 3.678, 3.681, 3.684, 3.688, 3.692, 3.695, 3.698, 3.702, 3.706,
    3.71,  3.714, 3.717, 3.721, 3.726, 3.73,  3.734, 3.738, 3.743, 3.748, 3.753, 3.758, 3.763, 3.768, 3.773,
    3.778, 3.784, 3.787, 3.795, 3.801, 3.806, 3.812, 3.819, 3.823, 3.83,  3.837, 3.843, 3.85,  3.856, 3.862,
    3.869, 3.877, 3.884, 3.889, 3.899, 3.907, 3.914, 3.922, 3.932, 3.94,  3.948, 3.955, 3.966, 3.975, 3.982,
    3.993, 4.002, 4.011, 4.022, 4.033, 4.043, 4.054, 4.066, 4.077, 4.092, 4.11};

std::string hexText(const Bytes& data, size_t from, size_t count) {
  if (from >= data.size()) return {};
  const size_t n = std::min(count, data.size() - from);
  return GA_DataUtility::convertUnsignedCharArrayToString(data.data() + from, static_cast<int>(n));
}

// Positions count hex digits when the text is a hex dump, two to a byte. substr throws if the
// start lies beyond the end, hence the check.
std::string chars(const std::string& text, size_t from, size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string();
}

std::string format(const char* pattern, int a, int b) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// The PIN key serial number of a reader that reports a placeholder: rebuilt from the EMV one.
void rebuildPinKsn(Value& map) {
  const std::string pin = map.getString("pinKsn");
  if (pin.rfind("888888", 0) != 0) return;
  // Gives 20 digits again: 4 from emvKsn, the fixed 01 and the last 14 of the old value. emvKsn
  // must therefore be in the map before this runs.
  map["pinKsn"] = chars(map.getString("emvKsn"), 0, 4) + "01" + chars(pin, 6, 14);
}

// Reads the fields of a 0x61 packet one after the other, never past its end.
class FieldCursor {
 public:
  FieldCursor(const Bytes& data, size_t at) : data_(data), at_(at) {}
  std::string hex(size_t count) {
    std::string out = hexText(data_, at_, count);
    // Advances by the requested count even when the field was cut short, so later fields come back
    // empty instead of misaligned.
    at_ += count;
    return out;
  }
  std::string ascii(size_t count) { return GA_DataUtility::hexStringToAscii(hex(count)).value_or(""); }

 private:
  const Bytes& data_;
  size_t at_;
};

}  // namespace

std::string DuvOride0Vuvazazedo::batteryVoltageToPercentage(const std::string& volts) {
  const double v = std::strtod(volts.c_str(), nullptr);
  int percentage = 0;
  // Keeps the last index whose voltage is strictly below v: 3.500 exceeds 3.475 at index 2 but not
  // 3.5 at index 3, giving 2. Text that is not a number parses as 0 and gives 0; anything above
  // 4.11 gives 100.
  for (int k = 0; k <= 100 && v > kBatteryVolts[k]; ++k) percentage = k;
  return std::to_string(percentage);
}

int DuvOride0Vuvazazedo::countOccurencesOfString(const std::string& text, const std::string& search) {
  // An empty search text has no occurrences (the length formula would divide by zero).
  if (search.empty()) return 0;
  int count = 0;
  // Continues behind the whole match, so overlapping hits are not counted: "aaa" holds "aa" once.
  for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + search.size()))
    ++count;
  return count;
}

void DuvOride0Vuvazazedo::redirectConsoleLogToDocumentFolder() {
  const std::string folder = platform::Paths::documents();
  // The phone always has a documents folder; here it is made on first use, and without it no
  // file can be opened, so the error output stays as it was.
  if (!platform::Paths::ensureDir(folder)) return;
  // The file is opened first and only then put in the place of the error output, so that a file
  // that cannot be opened leaves the error output as it was.
  std::FILE* file = std::fopen(platform::Paths::join(folder, "console.log").c_str(), "a+");
  if (!file) return;
  // Flushing first sends buffered text to the old target. After dup2 the error descriptor refers
  // to the log by itself, so closing file does not end the redirection.
  std::fflush(stderr);
  dup2(fileno(file), fileno(stderr));
  std::fclose(file);
}

void DuvOride0Vuvazazedo::checkPaperSignatureRequired(const std::string& tlvHex) {
  const std::string cvmResults = GA_DataUtility::convertTlvHexStringToDict(tlvHex).getString("9F34");
  if (cvmResults.size() >= 2) static_cast<void>(GA_DataUtility::hexStringToInt(cvmResults.substr(0, 2)));
}

std::optional<Value> DuvOride0Vuvazazedo::decodeDeviceInfo(const Bytes& data) {
  const size_t n = data.size();
  if (n < 12) return std::nullopt;
  const std::string hex = GA_DataUtility::nsDataToHexString(data);
  Value info(Value::Dict{});
  const uint8_t hardware = data[1];
  if (hardware == 0x0C || hardware == 0x7B || hardware == 0x17) {
    info["isSupportedTrack1"] = hardware != 0x17;
    info["isSupportedTrack2"] = true;
    info["isSupportedTrack3"] = hardware != 0x0C;
  }
  info["hardwareVersion"] = format("%d.%d", data[2], data[3]);
  info["bootLoaderVersion"] = format("%d.%02d", data[4], data[5]);
  const int major = data[6];
  const int minor = data[7];
  std::string firmware = format("%d.%d", major, minor);
  const bool charging = data[9] != 0;
  info["isUsbConnected"] = data[8] != 0;
  info["isCharging"] = charging;
  const int raw = (data[10] << 8) | data[11];
  char volts[32];
  // Bytes 0x45 0x00 give raw 17664, which scales to 3.799 volts; that exceeds 3.795 but not 3.801,
  // hence 63 percent. The lookup uses this rounded text, not the full value.
  std::snprintf(volts, sizeof volts, "%.3f", ((raw / 5.0) * 3.0 * 0.000244140625 * 69.0) / 47.0);
  info["batteryLevel"] = std::string(volts);
  info["batteryPercentage"] = charging ? std::string() : batteryVoltageToPercentage(volts);
  if (n >= 13) {
    const std::string suffix(1, static_cast<char>(data[12]));
    // With the letter A in byte 12, version 8.2 becomes 8.2A and version 8.3 becomes 8.3.A.
    firmware += (major > 8 || (major == 8 && minor > 2)) ? "." + suffix : suffix;
  }
  if (n >= 14) info["isSupportedNfc"] = (data[13] & 0x10) != 0;
  // Start of the card serial area: byte 22 in a shorter message, byte 64 once the key serial
  // numbers in bytes 14 to 55 are present.
  size_t m = 22;
  if (n >= 56) {
    Value ksns(Value::Dict{});
    ksns["pinKsn"] = chars(hex, 28, 20);
    ksns["trackKsn"] = chars(hex, 48, 20);
    ksns["emvKsn"] = chars(hex, 68, 20);
    ksns["uid"] = chars(hex, 88, 24);
    rebuildPinKsn(ksns);
    if (!ksns.getString("trackKsn").empty())
      for (const auto& [key, value] : ksns.asDict()) info[key] = value;
    m = 64;
  }
  std::string csn;
  // Firmware sub-version position; none when the message ends before the card serial area.
  std::optional<size_t> sub;
  if (n >= m + 10) {
    csn = hexText(data, m, 10);
    sub = m + 10;
  }
  if (n >= m + 11) {
    // A length byte behind the ten fixed bytes can announce a serial number that replaces them.
    // With m = 64 and L = 8 it fills bytes 75 to 82 and sub is 83. If L is 0 or runs past the end,
    // the fixed bytes stay and sub is 75.
    const size_t L = data[m + 10];
    if (L > 0 && n >= m + 11 + L) csn = hexText(data, m + 11, L);
    sub = n >= m + 11 + L ? m + 11 + L : m + 11;
  }
  if (!csn.empty()) info["csn"] = csn;
  if (sub && n >= *sub + 1) {
    // The hex digits of the byte are read as a decimal number: 0x12 counts as 12, and 0x0A as 0
    // because atoi stops at the letter.
    const int suffixDigits = n >= 13 ? std::atoi(format("%02X", data[12], 0).c_str()) : 0;
    const bool hasSubVersion =
        (major == 8 && minor == 3 && suffixDigits >= 6) || (major == 8 && minor >= 4) || major > 8;
    if (hasSubVersion) firmware += "." + format("%02X", data[*sub], 0);
  }
  info["firmwareVersion"] = firmware;
  return info;
}

std::optional<Value> DuvOride0Vuvazazedo::decodeKsn(const Bytes& data) {
  const size_t n = data.size();
  // 42 bytes hold three key serial numbers of 10 bytes each and the uid of 12.
  if (n < 42) return std::nullopt;
  const std::string hex = GA_DataUtility::nsDataToHexString(data);
  Value ksns(Value::Dict{});
  ksns["pinKsn"] = chars(hex, 0, 20);
  ksns["trackKsn"] = chars(hex, 20, 20);
  ksns["emvKsn"] = chars(hex, 40, 20);
  ksns["uid"] = chars(hex, 60, 24);
  std::string csn;
  if (n >= 52) csn = chars(hex, 84, 20);
  // Byte 52 is the length of a serial number starting at hex digit 106. If it fits, it replaces
  // the fixed one, and a length of 0 leaves csn empty; otherwise the fixed one stays.
  if (n >= 53) {
    const size_t L = data[52];
    if (n >= 53 + L) csn = chars(hex, 106, 2 * L);
  }
  ksns["csn"] = csn;
  rebuildPinKsn(ksns);
  return ksns;
}

// Text that does not start with FF61 comes back unchanged. A failure is reported as the kInvalid
// text, so a caller has to compare the result to notice it.
std::string DuvOride0Vuvazazedo::validateFormat61(const std::string& text) {
  static const std::string kInvalid = "Invalid FID 61 checksum";
  if (text.size() < 10 || text.rfind("FF61", 0) != 0) return text;
  const std::string r = text.substr(2);
  const size_t L = static_cast<size_t>(GA_DataUtility::hexStringToInt(r.substr(2, 4)));
  // For FF610002ABCD plus two check digits, r has 12 digits and L is 2, so 2 * 2 + 8 = 12 passes.
  // The 8 covers format, length and check digits.
  if (r.size() < 2 * L + 8) return kInvalid;
  const std::string value = r.substr(6, 2 * L);
  const uint8_t check = GA_DataUtility::hexStringToUnsignedChar(r.substr(2 * L + 6, 2));
  const Bytes covered = GA_DataUtility::hexStringToBytes(r.substr(0, r.size() - 2));
  return GA_DataUtility::isChecksumValid_Crc8(covered, check) ? value : kInvalid;
}

std::optional<Value> DuvOride0Vuvazazedo::decodeFID61_EMV(const std::string& hex) {
  const Bytes b = GA_DataUtility::hexStringToBytes(hex);
  if (b.size() < 10) return std::nullopt;
  const size_t cardLength = (static_cast<size_t>(b[3]) << 8) | b[4];
  // The calls below follow the packet layout and cannot be reordered; note that the lengths in
  // b[7] and b[8] are used before b[6]. A packet that ends early still yields every key, with the
  // missing fields empty.
  FieldCursor c(b, 9);
  Value r(Value::Dict{});
  r["encCardData"] = c.hex(cardLength);
  r["encCardRandomNumber"] = c.hex(b[5]);
  r["ksn"] = c.hex(b[7]);
  r["encPan"] = c.hex(b[8]);
  r["encPanRandomNumber"] = c.hex(b[6]);
  r["panSequenceNumber"] = c.ascii(3);
  r["expiryDate"] = c.ascii(4);
  r["macData"] = c.hex(4);
  r["macRandomNumber"] = c.hex(4);
  r["formatID"] = "61";
  r["finalMessage"] = hex;
  return r;
}

std::optional<Value> DuvOride0Vuvazazedo::decodeFID61_Track(const std::string& hex) {
  const Bytes b = GA_DataUtility::hexStringToBytes(hex);
  // The header ends with b[8], the last length used below, so a packet of exactly nine bytes
  // passes and gives empty fields.
  if (b.size() < 9) return std::nullopt;
  FieldCursor c(b, 9);
  Value r(Value::Dict{});
  r["encTrack1"] = c.hex(b[3]);
  r["encTrack2"] = c.hex(b[4]);
  r["encTrack3"] = c.hex(b[5]);
  r["randomNumber"] = c.hex(b[6]);
  r["ksn"] = c.hex(b[7]);
  r["PAN"] = c.ascii(b[8]);
  r["expiryDate"] = c.ascii(4);
  r["macData"] = c.hex(4);
  r["macRandomNumber"] = c.hex(4);
  r["formatID"] = "61";
  r["finalMessage"] = hex;
  return r;
}

}  // namespace lumo::rivar
