#include <cstdio>

#include "readers/rivar/legacy/RuviVid0Uruzorirav_Wire.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

using Bytes = RuviVid0Uruzorirav_Wire::Bytes;
using Reading = DiviRod0Reading;
using platform::Value;

namespace {

constexpr int kDiviRod0CommError = 55;
constexpr int kDiviRod0Unknown = 57;

Reading diviShort(const char* id) {
  Reading r;
  r.errorType = kDiviRod0CommError;
  r.errorMessage = std::string("GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch ") + id;
  return r;
}

Reading diviUnknownStatus(const char* id, int status) {
  char text[96];
  std::snprintf(text, sizeof text, "GlobalEmvEnum_ErrorType_Unknown - Unknown command status %s-%02X", id, status);
  Reading r;
  r.errorType = kDiviRod0Unknown;
  r.errorMessage = text;
  return r;
}

Reading diviResult(int value, std::string text = {}, std::string text2 = {}) {
  Reading r;
  r.result = value;
  r.text = std::move(text);
  r.text2 = std::move(text2);
  return r;
}

std::string diviHex(const Bytes& data, size_t from, size_t count) {
  if (from >= data.size()) return {};
  count = std::min(count, data.size() - from);
  return GA_DataUtility::nsDataToHexString(Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                                                 data.begin() + static_cast<std::ptrdiff_t>(from + count)));
}

std::string versionText(uint8_t major, uint8_t minor) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", major, minor);
  return text;
}

// The 12 digits with a point m places from the end, then formatted to m decimals.
std::string keyedAmountText(const std::string& digits, int minor) {
  // Without minor units the whole number: twelve digits ending in a bare point are no amount text.
  if (minor == 0) return std::to_string(std::strtoll(digits.c_str(), nullptr, 10));
  const double value = std::strtod(digits.c_str(), nullptr);
  double scale = 1;
  for (int i = 0; i < minor; ++i) scale *= 10;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", minor, value / scale);
  return text;
}

}  // namespace

std::optional<int> RuviVid0Uruzorirav_Wire::checkCardResultForStatus(int status) {
  static constexpr int kDiviRod0CardResults[] = {35, 36, 37, 38, 39, 41, 40, 42};
  if (status < 0 || status > 7) return std::nullopt;
  return kDiviRod0CardResults[status];
}

std::optional<int> RuviVid0Uruzorirav_Wire::displayMessageValue(int index) {
  if (index >= 2 && index <= 7) return 97 + index;
  if (index >= 9 && index <= 23) return 97 + index;
  switch (index) {
    case 24: return 121;
    case 25: return 122;
    case 26: return 123;
    case 27: return 125;
    case 31: return 124;
    case 33: return 126;
    default: return std::nullopt;
  }
}

std::optional<int> RuviVid0Uruzorirav_Wire::transactionResultValue(int code) {
  static constexpr int kDiviRod0TxResults[] = {72, 73, 74, 75, 76, 77, 78, 79, 73};
  if (code >= 0 && code <= 8) return kDiviRod0TxResults[code];
  if (code == 13) return 80;
  if (code == 20) return 88;
  return std::nullopt;
}

Reading RuviVid0Uruzorirav_Wire::readDisplayMessage(const Bytes& data) {
  // The index is data byte 0: an empty message would be read past its end.
  if (data.empty()) return diviShort("21");
  const auto value = displayMessageValue(data[0]);
  return diviResult(value.value_or(0));  // 0: nothing to show
}

Reading RuviVid0Uruzorirav_Wire::readTransactionResult(const Bytes& data) {
  // The result code is data byte 0: an empty reply would be read past its end.
  if (data.empty()) return diviShort("11");
  const auto value = transactionResultValue(data[0]);
  if (!value) {
    char text[96];
    std::snprintf(text, sizeof text, "GlobalEmvEnum_ErrorType_Unknown - Unknown transaction result (%02X)", data[0]);
    Reading r;
    r.errorType = kDiviRod0Unknown;
    r.errorMessage = text;
    return r;
  }
  return diviResult(*value);
}

Reading RuviVid0Uruzorirav_Wire::readPhoneNumber(const Bytes& data) {
  if (data.empty()) return diviShort("73-1");
  switch (data[0]) {
    case 0x00: {
      const auto number = GA_DataUtility::hexStringToAscii(diviHex(data, 1, data.size()));
      // A byte of 0x80 or more gives no text: a number without it would be a different number.
      if (!number) return diviShort("73-2");
      return diviResult(191, *number);
    }
    case 0xE1: return diviResult(192);
    case 0xE2: return diviResult(193);
    case 0xE4: return diviResult(195);
    default: return diviResult(194);
  }
}

Reading RuviVid0Uruzorirav_Wire::readPinEntryResult(const Bytes& data) {
  // The result is data byte 0: an empty reply would be read past its end.
  if (data.empty()) return diviShort("33");
  switch (data[0]) {
    case 0xF8: return diviResult(173);
    case 0xFC: return diviResult(180);
    case 0xFD: return diviResult(175);
    case 0xFE: return diviResult(174);
    case 0xFF: return diviResult(177);
    default: {
      Reading r = diviUnknownStatus("33", data[0]);
      r.result = 174;
      r.resultAfterError = true;
      return r;
    }
  }
}

Reading RuviVid0Uruzorirav_Wire::readSwipedCardPin(const Bytes& data) {
  // The status is data byte 0: an empty reply would be read past its end.
  if (data.empty()) return diviShort("71");
  switch (data[0]) {
    case 0x00:
      // Eight bytes of PIN block and ten of KSN after the status; empty when the reply is shorter.
      if (data.size() < 19) return diviResult(173);
      return diviResult(173, diviHex(data, 1, 8), diviHex(data, 9, 10));
    case 0x01: return diviResult(176);
    case 0x02: return diviResult(179);
    case 0xE1: return diviResult(175);
    case 0xE2: return diviResult(179);
    case 0xE3: return diviResult(174);
    case 0xE4: return diviResult(178);
    default: {
      Reading r = diviUnknownStatus("71", data[0]);
      r.result = 174;
      r.resultAfterError = true;
      return r;
    }
  }
}

Reading RuviVid0Uruzorirav_Wire::readKeyedAmount(const Bytes& data) {
  if (data.size() < 8) return diviShort("57");
  const std::string hex = GA_DataUtility::nsDataToHexString(data);
  const std::string currency = hex.substr(1, 3);
  const std::string amountDigits = hex.substr(4, 12);
  const std::string cashbackDigits = hex.size() >= 28 ? hex.substr(16, 12) : std::string();
  const int minor = GA_DataUtility::getCurrencyMinorUnitByCurrencyCode(std::atoi(currency.c_str()));
  // A currency without a minor unit would put the point outside the amount, and hex letters among
  // the digits would be read as a different amount: both are refused rather than reported wrong.
  if (minor < 0 || !GA_DataUtility::isNumeric(amountDigits) ||
      (!cashbackDigits.empty() && !GA_DataUtility::isNumeric(cashbackDigits)))
    return diviShort("57-2");
  Reading r;
  r.data = Value::dict({{"amount", keyedAmountText(amountDigits, minor)},
                        {"cashback", keyedAmountText(cashbackDigits.empty() ? "0" : cashbackDigits, minor)},
                        {"currencyCode", currency}});
  return r;
}

Reading RuviVid0Uruzorirav_Wire::readDeviceInfo(const Bytes& data) {
  if (data.size() < 12) return diviShort("09-1");
  // Past byte 11 every field is read only where present (the empty text otherwise), so no read can
  // fail here and the guarded failure "DataLengthNotMatch 09-2" has no cause left to report.
  Value info(Value::Dict{});
  const uint8_t tracks = data[1];
  if (tracks == 0x0C || tracks == 0x7B || tracks == 0x17) {
    info["isSupportedTrack1"] = tracks != 0x17;
    info["isSupportedTrack2"] = true;
    info["isSupportedTrack3"] = tracks != 0x0C;
  }
  info["hardwareVersion"] = versionText(data[2], data[3]);
  info["bootLoaderVersion"] = versionText(data[4], data[5]);
  std::string firmware = versionText(data[6], data[7]);
  if (data.size() >= 17) firmware += "." + diviHex(data, 14, 3);
  info["firmwareVersion"] = firmware;
  const bool charging = data[9] != 0;
  info["isUsbConnected"] = data[8] != 0;
  info["isCharging"] = charging;
  const int reading = data[10] << 8 | data[11];
  char volts[32];
  std::snprintf(volts, sizeof volts, "%.3f", reading / 5.0 * 3.3 / 4096 * 69.0 / 47.0);
  info["batteryLevel"] = std::string(volts);
  info["batteryPercentage"] = charging ? std::string() : batteryVoltageToPercentage(volts);
  info["productID"] = data.size() >= 14 ? diviHex(data, 12, 2) : std::string();
  // Three KSNs, each a length byte and that many bytes; empty when absent or cut short.
  size_t at = 17;
  for (const char* key : {"pinKsn", "emvKsn", "trackKsn"}) {
    std::string ksn;
    if (data.size() >= 18 && at < data.size()) {
      const size_t length = data[at];
      if (length > 0 && at + 1 + length <= data.size()) ksn = diviHex(data, at + 1, length);
      at += length + 1;
    }
    info[key] = ksn;
  }
  Reading r;
  r.data = std::move(info);
  return r;
}

Reading RuviVid0Uruzorirav_Wire::readTerminalSettingResult(const Bytes& data, bool update) {
  // The status is data byte 0: an empty reply would be read past its end.
  if (data.empty()) return diviShort(update ? "47" : "49");
  static constexpr int kDiviRod0ReadResults[] = {186, 188, 187, 190};
  static constexpr int kDiviRod0UpdateResults[] = {186, 188, 189, 187, 190};
  const int status = data[0];
  int value = 187;
  if (update && status < 5) value = kDiviRod0UpdateResults[status];
  if (!update && status < 4) value = kDiviRod0ReadResults[status];
  return diviResult(value, update ? std::string() : diviHex(data, 1, data.size()));
}

Reading RuviVid0Uruzorirav_Wire::readReceiptRequest(const Bytes& data) {
  if (data.size() < 2) return diviShort("59");
  if (data[1] > 0x01) return diviUnknownStatus("59", data[1]);
  return diviResult(data[0], data[1] == 0x01 ? "1" : "0");
}

bool RuviVid0Uruzorirav_Wire::readSessionKeyAnswer(const Bytes& data) {
  return data.size() >= 6 && data[0] == 0xA8 && data[5] == 0x00;
}

}  // namespace lumo::rivar

namespace lumo::rivar {

RuviVid0Uruzorirav_Wire::PrinterStep RuviVid0Uruzorirav_Wire::readPrinterAnswer(const Bytes& data, int currentIndex) {
  PrinterStep step;
  step.nextIndex = currentIndex;
  // Total, piece number and status sit at fixed offsets: a shorter answer would be read past its end.
  if (data.size() < 3) {
    step.error = diviShort("5F");
    step.reset = true;
    return step;
  }
  const int total = data[0];
  const int piece = data[1];
  const int status = data[2];
  switch (status) {
    case 0x00:
    case 0x01: {
      if (piece == currentIndex) step.nextIndex = currentIndex + 1;
      const bool last = piece == total;
      if (status == 0x00) {
        step.sendNext = true;  // the send itself stops after the last piece
        if (last) {
          step.stopTimers = true;
          step.results.push_back(181);
        }
      } else {
        // Stopped: back to the first piece and one report, also on the last piece - a second 182 for
        // the same answer would tell the caller of a second stopped printout.
        step.stopTimers = true;
        step.nextIndex = 1;
        step.results.push_back(182);
      }
      break;
    }
    case 0x02:
      step.reset = true;
      step.results.push_back(183);
      break;
    default:
      step.error = diviUnknownStatus("51", status);
      break;
  }
  return step;
}

}  // namespace lumo::rivar

namespace lumo::rivar {

Reading RuviVid0Uruzorirav_Wire::readApplicationRecord(const Bytes& data, DiviRod0_CmdTempData& record) {
  constexpr int kListDone = -7;
  constexpr size_t kNameBytes = 40;
  // A record without its two counts cannot be read: the guarded read fails as DataLengthNotMatch 07.
  if (data.size() < 2) return diviShort("07");
  const int count = data[0];
  const int number = data[1];
  const int last = record.currCmdPieceNumForSelectApplication;
  if (number == last || (last > 0 && number != last + 1)) return {};
  record.numOfApplicationList = count;
  record.currCmdPieceNumForSelectApplication = number;
  if (number == 1) {
    record.selectApplicationArray.clear();
    return {};
  }
  std::string name;
  for (size_t i = 2; i < data.size() && name.size() < kNameBytes && data[i] != 0; ++i)
    name.push_back(static_cast<char>(data[i]));
  record.selectApplicationArray.push_back(name);
  if (number != count) return diviResult(2);
  record.currCmdPieceNumForSelectApplication = kListDone;
  Value::Array names;
  for (const std::string& n : record.selectApplicationArray) names.emplace_back(n);
  Reading r = diviResult(1);
  r.data = Value(std::move(names));
  return r;
}

}  // namespace lumo::rivar
