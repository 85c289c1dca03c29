/*
 * Describes the swipe reader's protocol as data: a command table from names to numbers, and the
 * ordered field layout of each track-data format. The layouts come from one switch, which
 * fieldList frames with the format ID and the checksum and GetArrFormatIdComponentDescAndLength
 * flattens for callers that work with platform values. The reply table is the command table with
 * the tone frequencies taken out. Nothing is cached or shared, so a caller may change what it gets
 * without affecting the next call.
 */
#include "readers/rivar/legacy/RUzoved_FormatProtocol.h"

#include <cstdio>

namespace lumo::rivar {

namespace F = RUzovedField;

namespace {

using Fields = std::vector<std::pair<std::string, int>>;

// Building blocks of the field lists.
void add(Fields& f, std::initializer_list<std::pair<const char*, int>> items) {
  for (const auto& [name, length] : items) f.emplace_back(name, length);
}
// Six bytes: the PAN length, then six digits in three bytes and four digits in two, that is two
// digits to a byte.
void pan6and4(Fields& f) {
  add(f, {{F::LengthOfPan, 1}, {F::First6DigitOfPan, 3}, {F::Last4DigitOfPan, 2}});
}
// Eleven bytes against six for pan6and4, so swapping the two helpers in a format shifts the fields
// after them by five.
void pan10(Fields& f) {
  add(f, {{F::LengthOfPan, 1}, {F::PAN, 10}});
}
void expiry(Fields& f) {
  add(f, {{F::ExpiryDate, 2}});
}
void name26(Fields& f) {
  add(f, {{F::Name26, 26}});
}

// The fields between the format ID and the checksum.
Fields middle(uint8_t id) {
  // The order of the calls is the order of the fields, and lengths are in bytes. For 0x31 the
  // fields add up to 6 + 2 + 26 + 10 + 1 + 1 + 128 = 174; the other four IDs of that case have 120
  // bytes of track data and add up to 166.
  Fields f;
  switch (id) {
    case 0x31:
    case 0x32:
    case 0x36:
    case 0x37:
    case 0x38:
      // The comma operator evaluates left to right, so PAN, expiry date and name are appended in
      // that order.
      pan6and4(f), expiry(f), name26(f);
      add(f,
          {{F::KSN, 10}, {F::Track1Length, 1}, {F::Track2Length, 1}, {F::EncTrack, id == 0x31 ? 128 : 120}});
      break;
    case 0x33:
      pan6and4(f), expiry(f), name26(f);
      add(f, {{F::KSN, 10}, {F::Track1Length, 1}, {F::EncTrack, 80}});
      break;
    case 0x34:
    case 0x48:
      pan6and4(f), expiry(f);
      add(f, {{F::KSN, 10}, {F::Track2Length, 1}, {F::Track3Length, 1}, {F::EncTrack, 152}});
      break;
    case 0x35:
      pan6and4(f), expiry(f);
      add(f, {{F::KSN, 10}, {F::Track1Length, 1}, {F::EncTrack, 40}});
      break;
    case 0x39:
      pan6and4(f), expiry(f);
      add(f, {{F::RandomNumber, 8},
              {F::KSN, 16},
              {F::Track2Length, 1},
              {F::Track3Length, 1},
              {F::EncTrack, 152}});
      break;
    case 0x40:
      pan10(f), expiry(f);
      add(f, {{F::KSN, 10}, {F::Track2Length, 1}, {F::Track3Length, 1}, {F::EncTrack, 152}});
      break;
    case 0x41:
      pan10(f), expiry(f);
      add(f, {{F::RandomNumber, 8},
              {F::KSN, 16},
              {F::Track2Length, 1},
              {F::Track3Length, 1},
              {F::EncTrack, 152}});
      break;
    case 0x42:
      pan10(f), expiry(f), name26(f);
      add(f, {{F::KSN, 10}, {F::Track1Length, 1}, {F::Track2Length, 1}, {F::EncTrack, 120}});
      break;
    case 0x43:
      pan10(f), expiry(f);
      add(f, {{F::KSN, 12}, {F::Track2Length, 1}, {F::Track3Length, 1}, {F::EncTrack, 72}, {F::MAC, 8}});
      break;
    case 0x44:
      pan10(f), expiry(f);
      add(f, {{F::KSN, 10}, {F::Track2Length, 1}, {F::Track3Length, 1}, {F::EncTrack, 72}});
      break;
    case 0x46:
      // Here tracks 2 and 3 have a field each, and the random number follows them instead of
      // preceding the KSN as in 0x39, 0x41 and 0x50.
      pan10(f), expiry(f);
      add(f, {{F::KSN, 10},
              {F::Track2Length, 1},
              {F::Track3Length, 1},
              {F::EncTrack2, 40},
              {F::EncTrack3, 108},
              {F::RandomNumber, 8}});
      break;
    case 0x47:
      // This layout has no KSN field, so code that looks for one must cope with its absence.
      pan10(f), expiry(f);
      add(f, {{F::Track2Length, 1}, {F::Track3Length, 1}, {F::EncTrack2, 40}, {F::EncTrack3, 112}});
      break;
    case 0x50:
      pan10(f), expiry(f);
      add(f, {{F::RandomNumber, 16},
              {F::KSN, 16},
              {F::Track2Length, 1},
              {F::Track3Length, 1},
              {F::EncTrack, 152}});
      break;
    case 0x51:
      // Four leading digits instead of six, so this PAN part takes 1 + 2 + 2 = 5 bytes and is
      // written out here rather than through pan6and4.
      add(f, {{F::LengthOfPan, 1}, {F::First4DigitOfPan, 2}, {F::Last4DigitOfPan, 2}});
      expiry(f);
      add(f, {{F::PartialTrack, 26},
              {F::KSN, 10},
              {F::Track1Length, 1},
              {F::Track2Length, 1},
              {F::EncTrack, 64},
              {F::PinEntryFlag, 1}});
      break;
    case 0x52:
    case 0x57:
      pan6and4(f), expiry(f), name26(f);
      add(f, {{F::KSN, 10},
              {F::Track1Length, 1},
              {F::Track2Length, 1},
              {F::EncTrack, 120},
              {F::ServiceCode, 2}});
      break;
    case 0x53:
      add(f, {{F::TrackLength, 1}, {F::TrackData, 72}});
      break;
    case 0x55:
      pan10(f), expiry(f);
      add(f, {{F::EncryptedWorkingKey, 16},
              {F::KSN, 16},
              {F::Track2Length, 1},
              {F::Track3Length, 1},
              {F::EncTrack2, 40},
              {F::EncTrack3, 104}});
      break;
    case 0x56:
    case 0x58:
    case 0x59:
      pan6and4(f), expiry(f);
      add(f, {{F::KSN, 10},
              {F::Track2Length, 1},
              {F::Track3Length, 1},
              {F::EncTrack, id == 0x59 ? 160 : 152},
              {F::ServiceCode, 2}});
      break;
    case 0x61:
      pan6and4(f), expiry(f);
      add(f, {{F::KSN, 10},
              {F::Track2Length, 1},
              {F::Track3Length, 1},
              {F::EncTrack, 80},
              {F::ServiceCode, 2},
              {F::RandomNumber, 4},
              {F::MAC, 8}});
      break;
    case 0x64:
      pan6and4(f), expiry(f);
      add(f, {{F::RandomNumber, 8},
              {F::PSAM, 8},
              {F::TerminalNo, 4},
              {F::IccNo, 4},
              {F::Track2Length, 1},
              {F::Track3Length, 1},
              {F::EncTrack2, 24},
              {F::EncTrack3, 56}});
      break;
    default:
      // An unknown ID leaves the list empty, which fieldList takes as the sign that there is no
      // such layout.
      break;
  }
  return f;
}

// These IDs get a name in the command table. The list is separate from the switch in middle, so a
// new format needs an entry in both.
constexpr uint8_t kFormatIds[] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x40,
                                  0x41, 0x42, 0x43, 0x44, 0x46, 0x47, 0x48, 0x50, 0x51, 0x52,
                                  0x53, 0x55, 0x56, 0x57, 0x58, 0x59, 0x60, 0x61, 0x64, 0x65};

}  // namespace

platform::Value RUzoved_FormatProtocol::GetCmdSetDict() {
  namespace C = RUzovedCmd;
  // Names are unique but numbers are not: 0x1A belongs to two names, 0x22 to three and 5000 to
  // two, so a lookup by number cannot tell those apart.
  Value table = Value::dict({{C::GetKsn2k, 2000},
                             {C::SwipeModeFreq, 5000},
                             {C::SwipeWithWorkingKey, 0x07},
                             {C::SwipeWithRandomNumber, 0x1C},
                             {C::GetKsn, 0x02},
                             {C::GetFirmwareVersion, 0x00},
                             {C::GetBatteryVoltage, 0x09},
                             {C::SetMasterKey1F, 0x1F},
                             {C::ExchangeAPDU, 0x1B},
                             {C::BatchExchangeAPDU, 0x21},
                             {C::EncryptExternalDataMKSK, 0x1A},
                             {C::EncryptDataWithWK, 0x1A},
                             {C::SetKey, 0x23},
                             {C::Generic22, 0x22},
                             {C::EncryptData22, 0x22},
                             {C::SetMasterKey22, 0x22},
                             {C::Acknowledgement, 0xF1},
                             {C::CPinSwipeWithWorkingKey, 0x1D},
                             {C::CPinSwipeWithAmount, 0x1E},
                             {C::CPinSwipeModeFreq, 5000},
                             {C::CPinPinEntryModeFreq, 7000},
                             {C::PinEntryMode, 0x10},
                             {C::PinKeyResponse, 0x98},
                             {C::EpbResult, 0x99},
                             {C::SendPINKeyLocation, 0x20},
                             {C::TimeoutError, 0xF0},
                             {C::CommError, 0xFD},
                             {C::CrcError, 0xFE},
                             {C::SwipeFailError, 0xFF}});
  for (uint8_t id : kFormatIds) {
    char name[16];
    // Twelve characters, two hex digits and the terminator make 15, which fits the 16-byte buffer;
    // 0x31 becomes kFormatID_0x31.
    std::snprintf(name, sizeof name, "kFormatID_0x%02X", id);
    table[name] = static_cast<int>(id);
  }
  return table;
}

platform::Value RUzoved_FormatProtocol::GetReplyCmdSetDict() {
  Value table = GetCmdSetDict();
  Value::Dict& d = table.mutableDict();
  // Entries above 0xFF go: 2000, both 5000s and 7000. 0xFF itself, the swipe failure code, stays.
  std::erase_if(d, [](const auto& entry) { return isToneEntry(entry.second.asInt()); });
  return table;
}

std::vector<std::pair<std::string, int>> RUzoved_FormatProtocol::fieldList(uint8_t formatId) {
  Fields inner = middle(formatId);
  // Tested before the framing is added, since a format ID and a checksum alone would make an
  // unknown format look known. 0x53 yields the lengths 1, 1, 72, 1.
  if (inner.empty()) return {};
  Fields all;
  all.emplace_back(F::FormatID, 1);
  all.insert(all.end(), inner.begin(), inner.end());
  all.emplace_back(F::Checksum, 1);
  return all;
}

platform::Value RUzoved_FormatProtocol::GetArrFormatIdComponentDescAndLength(const Value& formatId) {
  Value out(Value::Array{});
  const int64_t id = formatId.asInt(-1);
  // The range is checked before the narrowing cast: 0x131 would otherwise become 0x31 and be
  // answered with that format's layout.
  if (id < 0 || id > 0xFF) return out;
  for (const auto& [name, length] : fieldList(static_cast<uint8_t>(id))) {
    out.push(name);
    out.push(length);
  }
  return out;
}

// Formats 0x39 and 0x41 have a 16-byte KSN field but an exact KSN length of 8, so 16 becomes 8
// there. 0x50 and 0x55 keep their 16, and other lengths pass through unchanged.
int RUzoved_FormatProtocol::GetKsnExactLengthWithFormatID(const Value& formatId,
                                                                               int fieldLength) {
  const int64_t id = formatId.asInt(-1);
  return ((id == 0x39 || id == 0x41) && fieldLength == 16) ? 8 : fieldLength;
}

}  // namespace lumo::rivar
