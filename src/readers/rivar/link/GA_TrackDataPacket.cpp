#include "readers/rivar/link/GA_TrackDataPacket.h"

#include <algorithm>
#include <string>

#include "platform/core/Log.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_Ciphers.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_ReaderKeys.h"

namespace lumo::rivar {
namespace {

using Bytes = GA_TrackDataPacket::Bytes;
using Value = GA_TrackDataPacket::Value;

std::string text(const Bytes& b) {
  return GA_DataUtility::bytesToText(b);
}

Value crcError() {
  return Value::dict({{"Error", "CRCError"}});
}

// Sequential reader that never goes past the end: missing bytes read as absent.
class Cursor {
 public:
  Cursor(const Bytes& d, size_t pos) : d_(d), pos_(std::min(pos, d.size())) {}
  Bytes take(size_t n) {
    const size_t k = std::min(n, d_.size() - pos_);
    Bytes out(d_.begin() + static_cast<std::ptrdiff_t>(pos_),
              d_.begin() + static_cast<std::ptrdiff_t>(pos_ + k));
    pos_ += k;
    return out;
  }
  // The next byte, or -1 past the end.
  int byte() { return pos_ < d_.size() ? d_[pos_++] : -1; }
  void skip(size_t n) { pos_ += std::min(n, d_.size() - pos_); }
  size_t remaining() const { return d_.size() - pos_; }

 private:
  const Bytes& d_;
  size_t pos_;
};

// Masked card number: digit count, `lead` bytes of first digits, `trail` bytes of last digits.
std::string maskedPan(Cursor& c, size_t lead, size_t trail) {
  const int count = c.byte();
  const Bytes first = c.take(lead);
  const Bytes last = c.take(trail);
  if (count < 0) return {};
  const int shown = static_cast<int>(2 * (lead + trail));
  // A count below the digits shown gives no X: a negative count of X would fail the string (crash).
  return GA_hex(first) + std::string(static_cast<size_t>(std::max(0, count - shown)), 'X') + GA_hex(last);
}

// Full card number: digit count and 10 bytes; the first `count` hex digits.
std::string fullPan(Cursor& c) {
  const int count = c.byte();
  const std::string digits = GA_hex(c.take(10));
  if (count < 0) return {};
  return digits.substr(0, std::min(digits.size(), static_cast<size_t>(count)));
}

std::string serviceCodeFirst3(const Bytes& b) {
  return GA_hex(b).substr(0, 3);
}

// Name field cut at the first "^": the character before it goes as well. A "^" in the first
// position gives an empty name: a cut ending before the start would fail a readable swipe.
std::string cutName(const std::string& name) {
  const size_t caret = name.find('^');
  if (caret == std::string::npos) return name;
  return name.substr(0, caret == 0 ? 0 : caret - 1);
}

std::string decimal(int v) {
  return std::to_string(std::max(v, 0));
}

void setName(Value& r, const std::string& name) {
  r["cardholderName"] = name;
  r["cardHolderName"] = name;
}

Value format0x16(const Bytes& p) {
  Cursor c(p, 1);
  Value r = Value::dict({{"formatID", "22"}});
  r["maskedPAN"] = maskedPan(c, 2, 2);
  r["expiryDate"] = GA_hex(c.take(2));
  const std::string name = text(c.take(26));
  r["partialTrack"] = name;
  setName(r, cutName(name));
  r["ksn"] = GA_hex(c.take(10));
  Bytes tracks = c.take(40);
  const Bytes t2 = c.take(24);
  tracks.insert(tracks.end(), t2.begin(), t2.end());
  r["encTracks"] = GA_hex(tracks);
  return r;
}

Value format0x1C(const Bytes& p) {
  Cursor c(p, 3);
  Value r = Value::dict({{"formatID", "1C"}});
  r["maskedPAN"] = maskedPan(c, 3, 2);
  r["expiryDate"] = GA_hex(c.take(2));
  setName(r, text(c.take(26)));
  r["ksn"] = GA_hex(c.take(10));
  c.skip(2);
  const Bytes t1 = c.take(1), t2 = c.take(1);
  r["track1length"] = r["track1Length"] = GA_hex(t1).empty() ? "0" : GA_hex(t1);
  r["track2length"] = r["track2Length"] = GA_hex(t2).empty() ? "0" : GA_hex(t2);
  r["track3length"] = r["track3Length"] = "0";
  r["encTracks"] = "";
  return r;
}

Value format0x36(const Bytes& p) {
  Cursor c(p, 1);
  Value r = Value::dict({{"formatID", "36"}});
  r["maskedPAN"] = maskedPan(c, 3, 2);
  r["expiryDate"] = GA_hex(c.take(2));
  const std::string name = text(c.take(26));
  r["partialTrack"] = name;
  setName(r, cutName(name));
  r["ksn"] = GA_hex(c.take(10));
  const Bytes t1 = c.take(1), t2 = c.take(1);
  r["track1length"] = r["track1Length"] = GA_hex(t1).empty() ? "0" : GA_hex(t1);
  r["track2length"] = r["track2Length"] = GA_hex(t2).empty() ? "0" : GA_hex(t2);
  r["track3length"] = r["track3Length"] = "0";
  r["encTracks"] = GA_hex(c.take(120));
  return r;
}

Value formatFlagged(const Bytes& p, uint8_t id) {
  Cursor c(p, 2);
  const int flags = std::max(c.byte(), 0);
  Value r = Value::dict({{"formatID", GA_hexByte(id)}});
  auto on = [flags](int bit) { return (flags >> bit) & 1; };
  r["maskedPAN"] = on(7) ? maskedPan(c, 3, 2) : "";
  r["expiryDate"] = on(6) ? GA_hex(c.take(2)) : "";
  setName(r, on(5) ? text(c.take(26)) : "");
  r["ksn"] = on(4) ? GA_hex(c.take(10)) : "";
  if (id == 0x02) {
    r["timeStamp"] = on(3) ? GA_hex(c.take(8)) : "";
  } else {
    const std::string sc = on(3) ? GA_hex(c.take(2)) : "";
    r["serviceCode"] = sc.size() > 3 ? sc.substr(sc.size() - 3) : sc;
  }
  r["encTrack1"] = on(2) ? GA_hex(c.take(64)) : "";
  r["encTrack2"] = on(1) ? GA_hex(c.take(24)) : "";
  r["encTrack3"] = on(0) ? GA_hex(c.take(56)) : "";
  return r;
}

Value format0x46(const Bytes& p) {
  Cursor c(p, 1);
  Value r = Value::dict({{"formatID", "46"}});
  r["maskedPAN"] = fullPan(c);
  r["expiryDate"] = GA_hex(c.take(2));
  r["ksn"] = GA_hex(c.take(10));
  const int t2 = std::max(c.byte(), 0);
  const int t3 = std::max(c.byte(), 0);
  r["track1Length"] = "0";
  r["track2Length"] = decimal(t2);
  r["track3Length"] = decimal(t3);
  const std::string block2 = text(c.take(40));
  const std::string block3 = text(c.take(108));
  if (t2 > 0)
    r["encTrack2"] = block2.substr(0, std::min(block2.size(), static_cast<size_t>((t2 + 1) / 2 * 2 + 2)));
  if (t3 > 0)
    r["encTrack3"] = block3.substr(0, std::min(block3.size(), static_cast<size_t>((t3 + 1) / 2 * 2 + 4)));
  const std::string random = GA_hex(c.take(8));
  if (!random.empty()) r["randomNumber"] = random;
  r["serviceCode"] = serviceCodeFirst3(c.take(2));
  setName(r, "");
  return r;
}

Value format0x55(const Bytes& p) {
  Cursor c(p, 1);
  Value r = Value::dict({{"formatID", "55"}});
  const std::string pan = fullPan(c);
  if (!pan.empty()) r["PAN"] = pan;
  r["expiryDate"] = GA_hex(c.take(2));
  r["encWorkingKey"] = GA_hex(c.take(16));
  r["ksn"] = GA_hex(c.take(16));
  const int t2 = std::max(c.byte(), 0);
  const int t3 = std::max(c.byte(), 0);
  r["track1length"] = r["track1Length"] = "0";
  r["track2length"] = r["track2Length"] = decimal(t2);
  r["track3length"] = r["track3Length"] = decimal(t3);
  r["encTrack1"] = "";
  r["encTrack2"] = GA_hex(c.take(40));
  r["encTrack3"] = GA_hex(c.take(104));
  r["serviceCode"] = serviceCodeFirst3(c.take(2));
  return r;
}

Value format0x64(const Bytes& p) {
  Cursor c(p, 1);
  const int digits = p.size() > 1 ? p[1] : 0;
  Value r = Value::dict({{"formatID", "64"}});
  r["maskedPAN"] = maskedPan(c, 3, 2);
  r["expiryDate"] = GA_hex(c.take(2));
  r["randomNumber"] = GA_hex(c.take(8));
  r["psamNo"] = GA_hex(c.take(8));
  r["terminalNo"] = GA_hex(c.take(4));
  r["iccNo"] = GA_hex(c.take(4));
  const int t2 = std::max(c.byte(), 0);
  const int t3 = std::max(c.byte(), 0);
  r["track2length"] = r["track2Length"] = decimal(t2);
  r["track3length"] = r["track3Length"] = decimal(t3);
  const Bytes block2 = c.take(24);
  const Bytes block3 = c.take(56);
  r["encTrack1"] = "";
  r["encTrack2"] = t2 > 0 ? GA_hex(block2) : "";
  r["encTrack3"] = t3 > 0 ? GA_hex(block3) : "";
  r["serviceCode"] = serviceCodeFirst3(c.take(2));
  std::string pan;
  if (c.remaining() > 10) {
    const std::string all = GA_hex(c.take(10));
    pan = all.substr(0, std::min(all.size(), static_cast<size_t>(digits)));
  }
  r["PAN"] = pan;
  return r;
}

Value format0x61(const Bytes& p, int clientCode) {
  const size_t n = p.size() > 1 ? p[1] : 0;
  const size_t area = clientCode == 0 ? 143 : n;
  // A packet that ends before its check byte cannot pass the check (nothing is read past its end).
  if (p.size() < 2 + area + 1 || GA_getCRC8_CCITT(p.data(), static_cast<int>(2 + area)) != p[2 + area]) {
    LOG_WARN(kGALogTag, "DecodeCardFormatLog_CrcErr");
    return crcError();
  }
  // An N beyond the fixed 143-byte area reports the area only: past it lie the check byte and
  // whatever follows, not the message.
  const std::string message =
      GA_hex(Bytes(p.begin() + 2, p.begin() + 2 + static_cast<std::ptrdiff_t>(std::min(n, area))));
  Value r = Value::dict({{"formatID", "61"}});
  r["expiryDate"] = "";
  r["ksn"] = "";
  r["encTracks"] = "";
  setName(r, "");
  for (const char* k :
       {"track1length", "track1Length", "track2length", "track2Length", "track3length", "track3Length"})
    r[k] = "0";
  if (clientCode == 0 || clientCode == 13) {
    r["finalMessage"] = message;
    r["maskedPAN"] = "";
    return r;
  }
  const Value d = GA_DataUtility::decodeTlv(message);
  if (const Value* fm = d.find("finalMessage")) r["finalMessage"] = *fm;
  const Value* pan = d.find("maskedPAN");
  r["maskedPAN"] = pan ? GA_DataUtility::hexStringToAscii(pan->asString()).value_or("") : "";
  r["serviceCode"] = pan ? d.getString("serviceCode") : "";
  return r;
}

Value format0x60(const Bytes& p) {
  const int product = p.size() > 1 ? p[1] : -1;
  const size_t L = p.size() > 4 ? (static_cast<size_t>(p[3]) << 8) | p[4] : 0;
  const uint8_t a = p.size() > 5 ? p[5] : 0;
  const uint8_t b = p.size() > 6 ? p[6] : 0;
  if (product == 0) {
    // A packet that ends before its check byte cannot pass the check (nothing is read past its end).
    if (p.size() < L + 8 || GA_getCRC8_CCITT(p.data(), static_cast<int>(L + 7)) != p[L + 7]) {
      LOG_WARN(kGALogTag, "DecodeCardFormatLog_60_Err2");
      return crcError();
    }
  }
  // The encrypted block runs from position 7 to the byte before the trailing check byte.
  Bytes enc;
  // A packet of 8 bytes or fewer holds no encrypted byte; the range would otherwise run backwards.
  if (p.size() > 8) enc.assign(p.begin() + 7, p.end() - 1);
  const auto d = GA_TrackDataPacket::getTempData1(GA_hex(enc));
  // A block that does not decrypt (not whole 8-byte blocks) or has nothing before its check byte
  // fails the check: it has no check byte and no track code to read.
  if (!d || d->size() < 2 || GA_getCRC8_CCITT(d->data(), static_cast<int>(d->size() - 1)) != d->back()) {
    LOG_WARN(kGALogTag, "DecodeCardFormatLog_60_CrcErr1");
    return crcError();
  }
  const Bytes plain(d->begin(), d->end() - 1);
  Cursor c(plain, 2);
  auto on = [](uint8_t flags, int bit) { return (flags >> bit) & 1; };

  Value r = Value::dict({{"formatID", "60"}});
  r["productType"] = (product >= 0 && product <= 2) ? std::to_string(product) : "";
  r["maskedPAN"] = on(a, 6) ? maskedPan(c, 3, 2) : "";
  r["expiryDate"] = on(a, 5) ? GA_hex(c.take(2)) : "";
  setName(r, on(a, 4) ? text(c.take(26)) : "");
  r["serviceCode"] = on(a, 3) ? GA_hex(c.take(2)) : "";
  // K is read where the walk stands: an offset that counts the two leading bytes only when A bit 7
  // is set would, with it clear, take K from two bytes earlier and give a wrong key serial number.
  const int k = std::max(c.byte(), 0);
  if (on(a, 2)) {
    const std::string ksn = GA_hex(c.take(static_cast<size_t>((k + 1) / 2)));
    r["ksn"] = ksn.substr(0, std::min(ksn.size(), static_cast<size_t>(k)));
  } else {
    r["ksn"] = "";
  }
  auto track = [&](int n, bool present, size_t blockLen) {
    const std::string lenKey = "track" + std::to_string(n) + "length";
    const std::string lenKey2 = "track" + std::to_string(n) + "Length";
    const std::string blockKey = "encTrack" + std::to_string(n);
    if (!present) {
      r[lenKey] = r[lenKey2] = "0";
      r[blockKey] = "";
      return;
    }
    r[lenKey] = r[lenKey2] = decimal(c.byte());
    r[blockKey] = GA_hex(c.take(blockLen));
  };
  track(1, on(a, 1), 80);
  track(2, on(a, 0), (plain[0] & 0xE0) == 0xA0 ? 48 : 40);
  track(3, on(b, 7), 112);
  r["PAN"] = on(b, 6) ? fullPan(c) : "";
  r["FSAN"] = on(b, 5) ? maskedPan(c, 3, 2) : "";
  r["SSAN"] = on(b, 4) ? maskedPan(c, 3, 2) : "";
  if (on(b, 3)) {
    const int count = std::max(c.byte(), 0);
    r["randomNumber"] = GA_hex(c.take(static_cast<size_t>(count)));
  } else {
    r["randomNumber"] = "";
  }
  r["trackEncoding"] = on(a, 0) ? ((plain[1] & 0x10) ? "BCD" : "ASCII") : "";
  return r;
}

}  // namespace

std::optional<Value> GA_TrackDataPacket::decodeTrackDataPacketFormat(const Bytes& packet, int clientCode) {
  // An empty packet has no format ID: reading one would go past its end.
  if (packet.empty()) {
    LOG_WARN(kGALogTag, "Card format is not support, please update API.");
    return std::nullopt;
  }
  try {
    switch (packet[0]) {
      case 0x02:
      case 0x54:
        return formatFlagged(packet, packet[0]);
      case 0x16:
        return format0x16(packet);
      case 0x1C:
        return format0x1C(packet);
      case 0x36:
        return format0x36(packet);
      case 0x46:
        return format0x46(packet);
      case 0x55:
        return format0x55(packet);
      case 0x60:
        return format0x60(packet);
      case 0x61:
        return format0x61(packet, clientCode);
      case 0x64:
        return format0x64(packet);
      case 0x65:
        return decodeTrackDataPacketFormat_0x65(packet);
      default:
        break;
    }
  } catch (const std::exception&) {
    // The EMV reader controllers call this without a guard of their own: an unexpected failure
    // ends as a failed packet, not a crash.
    return crcError();
  }
  LOG_WARN(kGALogTag, "Card format is not support, please update API.");
  return std::nullopt;
}

std::optional<Value> GA_TrackDataPacket::decodeTrackDataPacketFormat_0x65(const Bytes& p) {
  // Only a packet that starts with 0x65 has this layout; an empty one has no format ID to read.
  if (p.empty() || p[0] != 0x65) return std::nullopt;
  const uint8_t type = p.size() > 1 ? p[1] : 0;
  const size_t L = p.size() > 6 ? (static_cast<size_t>(p[5]) << 8) | p[6] : 0;
  // A packet that ends before its check byte cannot pass the check (nothing is read past its end).
  if (p.size() < L + 8 || GA_getCRC8_CCITT(p.data(), static_cast<int>(L + 7)) != p[L + 7]) {
    LOG_WARN(kGALogTag, "DecodeCardFormatLog_65_Err2");
    return crcError();
  }
  const auto d = getTempData1(GA_hex(Bytes(p.begin() + 7, p.begin() + 7 + static_cast<std::ptrdiff_t>(L))));
  // A block that does not decrypt (not whole 8-byte blocks) has no check byte: it fails the check.
  if (!d || d->empty() || GA_getCRC8_CCITT(d->data(), static_cast<int>(d->size() - 1)) != d->back()) {
    LOG_WARN(kGALogTag, "DecodeCardFormatLog_65_CrcErr1");
    return crcError();
  }
  if (type != 0) {
    Value r = GA_DataUtility::decodeTlv(GA_hex(*d));
    r["formatID"] = "65";
    return r;
  }
  const Value records = decodeTlv_FID65_RUzoved(*d);
  Value r = Value::dict({{"formatID", "65"}});
  // Every card field is in the record; a field the reader did not send is the empty text.
  for (const char* key : {"maskedPAN", "PAN", "FSAN", "SSAN", "expiryDate", "cardholderName",
                          "cardHolderName", "serviceCode", "ksn", "encTrack1", "encTrack2", "encTrack3"})
    r[key] = "";
  auto field = [&records](int tag) -> std::optional<std::string> {
    const Value* v = records.find(std::to_string(tag));
    if (!v) return std::nullopt;
    return v->asString();
  };
  if (auto v = field(1); v && v->size() >= 2) {
    const int count = GA_DataUtility::hexStringToInt(v->substr(0, 2));
    const std::string rest = v->substr(2);
    if (rest.size() > 9) {
      // A count below 10 gives no X: a negative count of X would fail the string (crash).
      r["maskedPAN"] = rest.substr(0, 6) + std::string(static_cast<size_t>(std::max(0, count - 10)), 'X') +
                       rest.substr(6, 4);
    } else {
      r["maskedPAN"] = rest;
    }
  }
  // A value shorter than its two-digit count has no count to read (the cut would throw): no "PAN".
  if (auto v = field(2); v && v->size() >= 2) {
    const int count = GA_DataUtility::hexStringToInt(v->substr(0, 2));
    const std::string rest = v->substr(2);
    r["PAN"] = rest.substr(0, std::min(rest.size(), static_cast<size_t>(count)));
  }
  if (auto v = field(3)) r["FSAN"] = *v;
  if (auto v = field(4)) r["SSAN"] = *v;
  // An expiry value too short to swap its two bytes is kept as sent: a short field is no reason to
  // lose the swipe.
  if (auto v = field(5)) r["expiryDate"] = v->size() >= 4 ? v->substr(2, 2) + v->substr(0, 2) : *v;
  if (auto v = field(6)) setName(r, *v);
  if (auto v = field(7)) r["serviceCode"] = *v;
  if (auto v = field(8)) r["ksn"] = *v;
  if (auto v = field(9)) r["encTrack1"] = *v;
  if (auto v = field(10)) r["encTrack2"] = *v;
  if (auto v = field(11)) r["encTrack3"] = *v;
  return r;
}

Value GA_TrackDataPacket::decodeTlv_FID65_RUzoved(const Bytes& data) {
  Value::Dict out;
  size_t i = 0;
  // A last lone byte has no length byte: reading one would go past the end, so the reading ends.
  while (i + 1 < data.size()) {
    const uint8_t tag = data[i];
    const size_t n = data[i + 1];
    const size_t valuePos = i + 2;
    if (valuePos + n > data.size()) {
      LOG_WARN(kGALogTag, "GALog_65_1: {}_{}", valuePos, n);
      break;
    }
    out[std::to_string(tag)] = GA_hex(Bytes(data.begin() + static_cast<std::ptrdiff_t>(valuePos),
                                            data.begin() + static_cast<std::ptrdiff_t>(valuePos + n)));
    i = valuePos + n;
  }
  return Value(out);
}

std::optional<Bytes> GA_TrackDataPacket::getTempData1(std::string_view hexText) {
  return getTempData2(GA_DataUtility::hexStringToBytes(hexText));
}

std::optional<Bytes> GA_TrackDataPacket::getTempData2(const Bytes& data) {
  return GA_TripleDES_SC::decrypt_CBC(data, GA_ReaderKeys::transportKey());
}

std::optional<Bytes> GA_TrackDataPacket::getTempData3(const Bytes& data) {
  return GA_TripleDES_SC::encrypt_CBC_key(data, GA_ReaderKeys::transportKey());
}

}  // namespace lumo::rivar
