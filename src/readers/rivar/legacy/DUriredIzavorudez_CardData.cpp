// The swipe reader's track-data packets: split along the format's field list (or decoded by the
// engine for the encrypted formats), checked, and turned into the card record of onDecodeCompleted.
// Nothing of a packet is logged.
#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "platform/core/Log.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"
#include "readers/rivar/legacy/RUzoved_FormatProtocol.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"

namespace lumo::rivar {

namespace C = RUzovedCmd;
namespace F = RUzovedField;
using Bytes = DUriredIzavorudez::Bytes;
using platform::Value;

namespace {

// Turns a received track-data packet into the card record that the delegate gets.
// decodeCardDataForDifferentFormatID is the entry: it moves the state to Decoding, queues two
// progress reports and picks the engine path for formats 0x60, 0x61 and 0x65 or the field-list
// path for the others. An exception thrown on either path ends there as a malformed reply. On the
// field-list path the command name kept in temp_ then decides whether the record is delivered at
// once or held while a PIN entry tone is played.
constexpr const char* kTag = "RUzoved";

std::string hexOf(const Bytes& b) {
  return GA_DataUtility::nsDataToHexString(b);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Hex text to characters; a byte that is not plain text makes the packet unreadable.
std::string hexToCharacters(const std::string& hex) {
  // The empty result of the conversion becomes an exception, so callers can use the text inline
  // while they build a record. decodeCardDataForDifferentFormatID catches it and fails the whole
  // read.
  auto text = GA_DataUtility::hexStringToAscii(hex);
  if (!text) throw std::runtime_error("not text");
  return *text;
}

std::string cut(const std::string& text, int limit) {
  // A limit of 0 or less means no cut, not an empty result: cut("abcdef", 4) gives "abcd",
  // cut("abcdef", 0) gives all six characters. Formats that set no limit rely on this.
  return limit > 0 && static_cast<int>(text.size()) >= limit ? text.substr(0, static_cast<size_t>(limit))
                                                             : text;
}

int roundup8(int x) {
  // Rounds up to a multiple of 8: 9 gives 16 / 8 * 8 = 16, while 8 and 0 stay as they are.
  return (x + 7) / 8 * 8;
}

// The name on track 1: up to the first caret, without the character before it.
std::string nameBeforeCaret(const std::string& text) {
  const size_t caret = text.find('^');
  if (caret == std::string::npos) return text;
  // A caret first means a card without a name: cutting one character before it would fail a card
  // that reads well, so the name is empty.
  return caret == 0 ? std::string() : text.substr(0, caret - 1);
}

}  // namespace

void DUriredIzavorudez::decodeCardDataForDifferentFormatID(uint8_t formatId, const Bytes& packet) {
  objDUriredIzavorudezState_ = RUzovedState_Decoding;
  // Both reports are queued before the packet is examined, so a read that fails is preceded by
  // them too.
  queue([](DUriredIzavorudezDelegate& d) { d.onCardSwipeDetected(); });
  queue([](DUriredIzavorudezDelegate& d) { d.onDecodingStart(); });
  try {
    if (formatId == 0x60 || formatId == 0x61 || formatId == 0x65)
      decodeEngineCardData(formatId, packet);
    else
      decodeFieldListCardData(formatId, packet);
  } catch (const std::exception&) {
    failDecode("RUzovedLog_COM_7", RUzovedDecodeError_Malformed);
  }
}

void DUriredIzavorudez::decodeEngineCardData(uint8_t formatId, const Bytes& packet) {
  const int clientCode = GA_GenericAudioController::sharedController().objClientCode();
  const std::optional<Value> decoded =
      formatId == 0x65 ? GA_TrackDataPacket::decodeTrackDataPacketFormat_0x65(packet)
                       : GA_TrackDataPacket::decodeTrackDataPacketFormat(packet, clientCode);
  // No dictionary at all would be delivered as a completed swipe without a card: a failed read.
  if (!decoded) return failDecode("RUzovedLog_COM_7", RUzovedDecodeError_Malformed);
  const Value& d = *decoded;
  // An "Error" entry marks a packet the engine could not decode. "CRCError" is reported as a
  // checksum error; any other text is logged and reported as a malformed reply.
  if (const Value* error = d.find("Error")) {
    if (error->asString() == "CRCError") return failDecode(nullptr, RUzovedDecodeError_Checksum);
    LOG_WARN(kTag, "ErrorType_CommError - {}", error->asString());
    return failDecode(nullptr, RUzovedDecodeError_Malformed);
  }
  Value record = d;
  // The record starts as a copy of the engine's dictionary, and these entries are dropped from the
  // copy while d keeps them. The service code is therefore still readable below and goes back in
  // once shortened.
  for (const char* k : {"cardholderName", "track1length", "track2length", "track3length", "serviceCode"})
    record.erase(k);
  std::string serviceCode = d.getString("serviceCode");
  // A four-character code loses its last character, so "2010" is delivered as "201". Other lengths
  // pass unchanged, and an empty code leaves no entry in the record.
  if (serviceCode.size() == 4) serviceCode.resize(3);
  if (!serviceCode.empty()) record["serviceCode"] = serviceCode;

  // Format 0x61 is read again from the raw message, and the record built here replaces the one
  // above entirely, service code included.
  if (formatId == 0x61) {
    const std::string message = d.getString("finalMessage");
    const Bytes b = GA_DataUtility::hexStringToBytes(message);
    // The header runs to the card-number length at byte 8. The read is stopped: left in Decoding,
    // the controller would refuse the next request and its reply timer would end this read again.
    if (b.size() < 9) {
      if (b.size() < 8) LOG_WARN(kTag, "ErrorType_CommError - FormatID 61 length error.");
      return failDecode(nullptr, RUzovedDecodeError_Malformed);
    }
    size_t at = 9;
    const auto take = [&b, &at](size_t n) {
      // The count is clamped to what is left of the message, so a length byte that promises too
      // much yields a shorter or empty field instead of a read past the end. The calls below must
      // stay in message order, because each one moves the shared position on.
      const size_t k = std::min(n, b.size() - at);
      Bytes out(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + k));
      at += k;
      return out;
    };
    // Bytes 3 to 8 hold the lengths of the three tracks, the random number, the key serial number
    // and the card number. The data they describe follows from byte 9 in that same order, then 4
    // bytes of expiry date and 8 of MAC.
    const int t1 = b[3], t2 = b[4], t3 = b[5];
    const Bytes tracks = take(static_cast<size_t>(t1 + t2 + t3));
    const Bytes random = take(b[6]);
    const std::string ksnField = hexOf(take(b[7]));
    const Bytes pan = take(b[8]);
    const Bytes expiry = take(4);
    const Bytes mac = take(8);
    // 36 hex characters are 18 bytes. Because take shortens fields silently, this test is what
    // stops a truncated message from passing as a good read.
    if (ksnField.size() < 36) throw std::runtime_error("key serial number field too short");
    record = Value::dict({{"formatID", "61"},
                          {"track1Length", t1},
                          {"track2Length", t2},
                          {"track3Length", t3 == 255 ? 0 : t3},
                          {"encTracks", hexOf(tracks)},
                          {"randomNumber", hexOf(random)},
                          {"maskedPAN", hexToCharacters(hexOf(pan))},
                          {"expiryDate", hexToCharacters(hexOf(expiry))},
                          {"mac", hexOf(mac)},
                          {"ksn", ksnField.substr(0, 36)},
                          {"finalMessage", message}});
  }
  // A track 3 length of 255 is delivered as 0. The replacement keeps the type the engine used, so
  // a delegate that reads text still finds text.
  if (const Value* t3 = record.find("track3Length"); t3 && t3->asInt() == 255)
    record["track3Length"] = t3->isString() ? Value("0") : Value(0);
  stopRUzovedBySystem();
  // The record is captured by value because the report runs later on the main loop, when this
  // function's locals are gone.
  queue([record](DUriredIzavorudezDelegate& del) { del.onDecodeCompleted(record); });
}

void DUriredIzavorudez::decodeFieldListCardData(uint8_t, const Bytes& p) {
  // The all-zero test reads from byte 1 to the fourth-last byte.
  if (p.size() < 4) return failDecode("RUzovedLog_COM_6", RUzovedDecodeError_Malformed);
  // An empty range counts as all zero, so without the size test a 4-byte packet would be reported
  // as a failed swipe. For a 10-byte packet the bytes tested are 1 to 6.
  if (p.size() >= 5 && std::all_of(p.begin() + 1, p.end() - 3, [](uint8_t b) { return b == 0; }))
    return failDecode(nullptr, RUzovedDecodeError_SwipeFailed);
  const uint8_t id = p[0];
  const auto fields = RUzoved_FormatProtocol::fieldList(id);
  // A format without a layout cannot be read: an empty card record would report a failed read as
  // a completed swipe.
  if (fields.empty()) return failDecode("RUzovedLog_FMT", RUzovedDecodeError_Malformed);
  size_t total = 0;
  for (const auto& f : fields) total += static_cast<size_t>(f.second);
  // This bound keeps the slices below inside the packet. A longer packet is accepted, and bytes
  // after the last field are ignored.
  if (p.size() < total) return failDecode("RUzovedLog_COM_6", RUzovedDecodeError_Malformed);

  std::map<std::string, std::string> text;
  std::map<std::string, int> number;
  size_t at = 0;
  int ksnLength = 0;
  for (const auto& [name, length] : fields) {
    const Bytes bytes(p.begin() + static_cast<std::ptrdiff_t>(at),
                      p.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
    std::string value =
        (name == F::Name26 || name == F::CardHolderName) ? GA_DataUtility::bytesToText(bytes) : hexOf(bytes);
    // The two halves of the expiry date change places: "1225" becomes "2512".
    if (name == F::ExpiryDate && value.size() == 4) value = value.substr(2, 2) + value.substr(0, 2);
    // The length fields are needed as numbers as well as text, and their value is taken from the
    // first byte.
    if (name == F::Checksum || name == F::Track1Length || name == F::Track2Length ||
        name == F::Track3Length || name == F::LengthOfPan)
      number[name] = bytes[0];
    // Formats 0x41 and 0x47 use the first 8 bytes of the serial number field, whatever its
    // laid-out length.
    if (name == F::KSN) ksnLength = (id == 0x41 || id == 0x47) ? 8 : length;
    text[name] = value;
  }
  const auto has = [&text](const char* name) { return text.count(name) != 0; };
  const auto get = [&text](const char* name) {
    auto it = text.find(name);
    return it == text.end() ? std::string() : it->second;
  };

  // The check byte is the last byte of the field list, not of the packet, and covers everything
  // before it. Nothing parsed above is delivered until it matches.
  if (GA_getCRC8_CCITT(p.data(), static_cast<int>(total - 1)) != p[total - 1]) {
    ResetTimerAndResetTempData();
    queue([](DUriredIzavorudezDelegate& d) { d.onDecodeError(RUzovedDecodeError_Checksum); });
    return;
  }

  const int t1 = number.count(F::Track1Length) ? number[F::Track1Length] : 0;
  const int t2 = number.count(F::Track2Length) ? number[F::Track2Length] : 0;
  const int t3 = number.count(F::Track3Length) ? number[F::Track3Length] : 0;
  // The limits count hex characters, two for a byte, and cut padding off the encrypted fields. A
  // limitE of 0 leaves the combined track field whole.
  int limitE = 0, limit1 = t1, limit2 = t2, limit3 = t3;
  switch (id) {
    case 0x34:
    case 0x40:
    case 0x48:
    case 0x50:
      limitE = 304;
      break;
    case 0x36:
    case 0x38:
    case 0x42:
      limitE = 240;
      break;
    case 0x41:
      // With t2 = 37 and t3 = 0 this is 19 + 0 + 4 = 23 bytes, rounded up to 24, so 48 characters
      // are kept.
      limitE = 2 * roundup8((t2 + 1) / 2 + (t3 + 1) / 2 + 4);
      break;
    case 0x43:
      // Here the two lengths are added before halving: 37 and 104 give 71 bytes, rounded up to 72,
      // so 144 characters.
      limitE = 2 * roundup8((t2 + t3 + 1) / 2);
      break;
    case 0x44:
      limitE = 144;
      break;
    case 0x47:
    case 0x55:
      // A length of 37 rounds up to 40 bytes, so 80 characters are kept.
      limit2 = 2 * roundup8(t2);
      limit3 = 2 * roundup8(t3);
      break;
    case 0x51:
      limit1 = 80;
      limit2 = 48;
      break;
    case 0x64:
      limit2 = 48;
      limit3 = 112;
      break;
    default:
      break;
  }
  const std::string encE = cut(lower(get(F::EncTrack)), limitE);
  const std::string enc2 = cut(lower(get(F::EncTrack2)), limit2);
  std::string enc3 = cut(lower(get(F::EncTrack3)), limit3);
  // Both 0 and 255 stand for a track 3 without data, so whatever fills the field is dropped.
  if (t3 == 0 || t3 == 255) enc3.clear();

  std::string maskedPan;
  const int panLength = number.count(F::LengthOfPan) ? number[F::LengthOfPan] : 0;
  if (panLength != 0) {
    const auto xs = [](int n) { return std::string(static_cast<size_t>(std::max(n, 0)), 'X'); };
    // A 16-digit number with its first six and last four digits gets six X between them. A length
    // below 10 gives no X, since xs treats a negative count as 0. A zero length leaves the masked
    // number empty.
    if (has(F::First6DigitOfPan) && has(F::Last4DigitOfPan))
      maskedPan = get(F::First6DigitOfPan) + xs(panLength - 10) + get(F::Last4DigitOfPan);
    else if (has(F::First4DigitOfPan) && has(F::Last4DigitOfPan))
      maskedPan = get(F::First4DigitOfPan) + xs(panLength - 8) + get(F::Last4DigitOfPan);
    else if (has(F::PAN))
      maskedPan = cut(get(F::PAN), panLength);
  }
  std::string name = nameBeforeCaret(get(F::Name26));
  if (!get(F::CardHolderName).empty()) name = get(F::CardHolderName);
  // Without a serial number field ksnLength is still 0 and the result is empty; a length of 8
  // keeps 16 characters.
  const std::string ksn = lower(get(F::KSN)).substr(0, static_cast<size_t>(2 * ksnLength));
  std::string expiry = get(F::ExpiryDate);
  if (expiry == "0000") expiry.clear();

  Value record = Value::dict({{"formatID", get(F::FormatID)}});
  if (id != 0x53) {
    record["track1Length"] = t1;
    record["track2Length"] = t2;
    record["track3Length"] = t3;
    record["maskedPAN"] = maskedPan;
    record["expiryDate"] = expiry;
    if (id != 0x46 && id != 0x50) record["cardHolderName"] = name;
    if (id == 0x55) record["encWorkingKey"] = get(F::EncryptedWorkingKey);
  }
  const std::string sent = temp_.currCmdName;
  if (sent == C::CPinSwipeWithWorkingKey || sent == C::CPinSwipeWithAmount || sent == C::CPinSwipeModeFreq ||
      id == 0x51) {
    // A swipe that goes with PIN entry carries both PIN block entries from the start, still empty
    // at this point.
    record["epb"] = "";
    record["ksnForEPB"] = "";
    if (id == 0x51) {
      const std::string partial = hexToCharacters(get(F::PartialTrack));
      record["partialTrack"] = partial;
      const size_t caret = partial.find('^');
      // Text before the caret replaces a name found earlier; without a caret the partial track
      // serves as the name only when there is none yet.
      if (caret != std::string::npos)
        name = partial.substr(0, caret);
      else if (name.empty())
        name = partial;
      record["cardHolderName"] = name;
    }
  }
  if (id == 0x46) {
    // The mask clears the lowest bit, which makes the limit even: a length of 37 gives 40 and 38
    // gives 40 as well.
    record["encTrack2"] = cut(hexToCharacters(get(F::EncTrack2)), (t2 + 3) & 0x1FE);
    record["encTrack3"] = cut(hexToCharacters(get(F::EncTrack3)), (t3 + 5) & 0x1FE);
  } else if (id == 0x47 || id == 0x55 || id == 0x64) {
    record["encTrack2"] = (t2 == 0 || t2 == 255) ? std::string() : enc2;
    record["encTrack3"] = enc3;
  } else if (id == 0x53) {
    record["encTracks"] = get(F::TrackData);
  } else {
    // The tracks are blanked when all three limits are 0. Format 0x51 sets fixed limits above, so
    // it keeps its text whatever the track lengths are.
    record["encTracks"] = (limit1 != 0 || limit2 != 0 || limit3 != 0) ? encE : std::string();
  }
  if (id != 0x47 && id != 0x53) record["ksn"] = ksn;
  if (id == 0x43) record["mac"] = lower(get(F::MAC));
  if (id == 0x39 || id == 0x46 || id == 0x50 || id == 0x61 || id == 0x64) {
    record["randomNumber"] = lower(get(F::RandomNumber));
    if (id == 0x61) record["mac"] = lower(get(F::MAC));
  }
  if (id == 0x64) {
    record.erase("cardHolderName");
    record.erase("ksn");
    record["psamNo"] = lower(get(F::PSAM));
    record["terminalNo"] = lower(get(F::TerminalNo));
    record["iccNo"] = lower(get(F::IccNo));
  }

  // Delivery by the command that asked for the swipe.
  if (sent == C::CPinSwipeModeFreq) {
    // A flag other than "01" means no PIN follows, so the read ends here. With "01", or without
    // the field, the record is parked and no completion is queued yet.
    if (has(F::PinEntryFlag) && get(F::PinEntryFlag) != "01") {
      stopRUzovedBySystem();
      queue([record](DUriredIzavorudezDelegate& d) { d.onDecodeCompleted(record); });
      return;
    }
    setCardDataDictForPinEntry(record);
    // The running command is renamed before the tone plays, so what comes back next is handled as
    // PIN entry and not as another swipe.
    temp_.currCmdName = C::CPinPinEntryModeFreq;
    GA_GenericAudioController::sharedController()
        .GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(
            1000.0, 0.2, static_cast<double>(cmdSetDict_[C::CPinPinEntryModeFreq].asInt()), 0.2);
    return;
  }
  if (sent == C::CPinSwipeWithWorkingKey) {
    // The swipe's reply timer is stopped too: running on, it would report a time-out after the
    // card was delivered. The PIN entry that follows is started by the caller.
    Timer_StopTimer();
    objDUriredIzavorudezState_ = RUzovedState_Idle;
    queue([record](DUriredIzavorudezDelegate& d) { d.onDecodeCompleted(record); });
    return;
  }
  stopRUzovedBySystem();
  // Unlike the engine path, the change from 255 to 0 depends on a setting here. Format 0x53 has no
  // such entry, hence the null test.
  if (const Value* t = record.find("track3Length"); t && t->asInt() == 255 && isConvertTrack3_255To0_)
    record["track3Length"] = 0;
  queue([record](DUriredIzavorudezDelegate& d) { d.onDecodeCompleted(record); });
}

}  // namespace lumo::rivar
