#include "readers/ovrin/ReplyParser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/core/Log.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kParserTag = "ovrin.parser";

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads a reply frame; every read is checked against the frame (its check byte excluded) and
// every copy against the field's width. After the first failed read the cursor stays failed.
class Cursor {
 public:
  Cursor(const uint8_t* f, size_t n) : f_(f), end_(n > 0 ? n - 1 : 0) {}
  bool ok() const { return ok_; }
  size_t end() const { return end_; }
  int byte(size_t at) {
    if (!ok_ || at >= end_) {
      ok_ = false;
      return 0;
    }
    return f_[at];
  }
  template <size_t N>
  void take(ReplyField<N>& field, size_t at, size_t len) {
    if (!ok_ || len > N || at > end_ || len > end_ - at) {
      ok_ = false;
      return;
    }
    std::memcpy(field.bytes.data(), f_ + at, len);
    field.len = static_cast<int>(len);
  }
  // A one-byte length at `p`, then that many bytes; `p` moves past them.
  template <size_t N>
  void lv(ReplyField<N>& field, size_t& p) {
    const auto len = static_cast<size_t>(byte(p));
    take(field, p + 1, len);
    p += 1 + len;
  }
  void skipLv(size_t& p) { p += 1 + static_cast<size_t>(byte(p)); }

 private:
  const uint8_t* f_;
  size_t end_;
  bool ok_ = true;
};

bool passesStatusFilter(int status) {
  switch (status) {
    case 0x00:
    case 0x01:
    case 0x80:
    case 0x81:
    case 0x84:
    case 0x86:
    case 0x87:
    case 0xF2:
    case 0xFC:
      return true;
    default:
      return false;
  }
}

size_t dataLen(const uint8_t* f) {
  return static_cast<size_t>(f[7]) << 8 | f[8];
}

// A chip card's tail of a card-read reply: the card sequence number, the CVM result and the chip
// data with its two-byte length; `p` moves past it.
void chipTail(Cursor& c, ParsedReply& res, size_t& p) {
  c.lv(res.cardSeq, p);
  c.take(res.cvm, p, 3);
  p += 3;
  const auto chipLen = static_cast<size_t>(c.byte(p) << 8 | c.byte(p + 1));
  c.take(res.chipData, p + 2, chipLen);
  p += 2 + chipLen;
}

// What every card-read reply hands the listener: key serial, encrypted tracks and their lengths,
// the reader's random number, the card number and expiry as text, the MAC and the raw reply.
CardReadResult cardReadOf(const ParsedReply& res) {
  CardReadResult r;
  r.ksn = upper(res.ksn.hex());
  r.encTracks = upper(res.cardBlock.hex());
  r.track1Length = res.track1Len;
  r.track2Length = res.track2Len;
  r.track3Length = res.track3Len;
  r.randomNumber = upper(res.random.hex());
  r.cardNumber = res.cardNoText.text();
  r.expiryDate = res.expiry.text().substr(0, 4);
  r.mac = res.mac.hex();
  r.qtPlayReadBuf = res.raw.hex();
  return r;
}

}  // namespace

int GetEnPinData(const uint8_t* buf, size_t bufLen, Bytes& pin) {
  pin.clear();
  if (!buf || bufLen < 9) return 0;
  const size_t len = dataLen(buf);
  if (9 + len > bufLen) return 0;
  pin.assign(buf + 9, buf + 9 + len);
  return static_cast<int>(len);
}

int getEn23CiDao(const uint8_t* buf, size_t bufLen, En23CiDao& out) {
  out = En23CiDao{};
  if (!buf || bufLen < 9) return -1;
  const size_t len = dataLen(buf);
  if (9 + len + 8 > bufLen) return -1;
  out.cdbuf.assign(buf + 9, buf + 9 + len);
  out.pan.assign(buf + 9 + len, buf + 9 + len + 8);
  if (bufLen > len + 18) {
    const size_t at = 9 + len + 8;
    const size_t r = buf[at];
    if (at + 1 + r > bufLen) {
      out = En23CiDao{};
      return -1;
    }
    out.rand.assign(buf + at + 1, buf + at + 1 + r);
  }
  return 0;
}

bool GetExtKsnRetData(const Bytes& retdata, Bytes& psam, Bytes& hardNo) {
  psam.clear();
  hardNo.clear();
  if (retdata.size() < 27) return false;
  psam.assign(retdata.begin() + 9, retdata.begin() + 17);
  hardNo.assign(retdata.begin() + 17, retdata.begin() + 27);
  return true;
}

std::string ParsedReply::codeText() const {
  return upper(BinToHex(code.data(), 0, 2));
}

int ReplyParser::ParseResult(const uint8_t* f, size_t n, ParsedReply& res) {
  if (!audio()) {
    // Frames carry card data and keys: their length and command code only.
    LUMO_LOG(platform::LogLevel::Info, kParserTag, "reply frame: {} bytes, command {:02x}{:02x}", n,
             n > 5 ? f[4] : 0, n > 5 ? f[5] : 0);
  }
  res = ParsedReply{};
  // A frame the raw field cannot hold whole is refused, not parsed beside a cut copy of itself.
  if (n > kMaxReplyFrame) return kMalformed;
  if (n > 0) std::memcpy(res.raw.bytes.data(), f, n);
  res.raw.len = static_cast<int>(n);
  if (n < 6) return kMalformed;
  res.code = {f[4], f[5]};
  if (n < 10) return kMalformed;  // no room for STATUS, LEN and the check byte
  res.status = f[6];
  if (!passesStatusFilter(res.status)) return kStored;
  if (res.status == 0x01) return kReaderTimeout;
  const size_t len = dataLen(f);
  if (9 + len > n - 1) return kMalformed;  // overread mended: a LEN past the frame would read beyond it

  const int cls = f[4], sub = f[5], st = res.status;
  // A refusal without data holds nothing to read (reading on would take the check byte for data):
  // the replies read at any status are then stored with the status, which tells the caller.
  const bool refusedEmpty = st != 0 && len == 0;
  Cursor c(f, n);
  int result = kStored;
  const auto code = cls << 8 | sub;
  switch (code) {
    case 0x0200: {
      const bool shortForm = audio() ? modes_.sendMode == 0 : modes_.deviceKind == 5;
      if (shortForm) {
        if (st != 0) break;
        if (len < 7) return kMalformed;  // overread mended: LEN - 7 key bytes would wrap to a huge count
        c.take(res.ksn, 9, len - 7);
        c.take(res.version, 9 + len - 7, 7);
        if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
        host_.ksnReported(res.ksn.hex(), res.version.text());
        if (audio()) {
          modes_.ksnRequested = false;
          host_.stopRecording();
        }
        return kKsnReported;
      }
      if (st != 0) break;
      c.take(res.ksn, 9, 8);
      c.take(res.hardwareSerial, 17, 10);
      if (audio()) host_.stopRecording();
      break;
    }
    case 0x0280:
      // A failure status may come without the 18 data bytes: then nothing is taken (no overread).
      if (st == 0 || len >= 18) {
        c.take(res.psamNo, 9, 8);
        c.take(res.hardwareSerial, 17, 10);
      }
      break;
    case 0x0300:
      if (st != 0) break;
      if (audio()) {
        c.take(res.cardNo, 9, len);
        host_.stopRecording();
      } else {
        c.take(res.cardNoText, 9, len & 0xFF);
      }
      break;
    case 0x0301: {
      c.take(res.plainTrack, 9, len);
      const size_t end = 9 + len;
      size_t p = 9;
      size_t from = p;
      while (p < end && f[p] != 0xFF) ++p;
      c.take(res.trackA, from, p - from);
      while (p < end && f[p] == 0xFF) ++p;
      from = p;
      while (p < end && f[p] != 0xFF) ++p;
      c.take(res.trackB, from, p - from);
      if (audio()) {
        while (p < end && f[p] == 0xFF) ++p;
        // Tracks that fill the data leave no PAN block: nothing past the data is taken for one.
        if (p + 1 + 8 <= end) c.take(res.panBlock, p + 1, 8);
      }
      break;
    }
    case 0x0287:
      c.take(res.userInput, 9, len);
      break;
    case 0x0207:
      if ((!audio() && st != 0) || refusedEmpty) break;  // refusedEmpty: else the check byte is read as data
      if (len < 8) return kMalformed;  // overread mended: LEN - 8 track bytes would wrap to a huge count
      c.take(res.encTrack, 9, len - 8);
      c.take(res.panBlock, 9 + len - 8, 8);
      break;
    case 0x0B01:
      if (st == 0) result = printAck(f, n);
      break;
    case 0x0212: {
      if (refusedEmpty) break;  // else the check byte is read as the vendor id's length
      size_t p = 9;
      c.lv(res.vendorId, p);
      c.lv(res.terminalId, p);
      break;
    }
    case 0x0203:
      if (audio() && modes_.sendMode == 0) result = type1CardRead(f, n, res);
      break;
    case 0x0293:
      result = cardReadWithAmount(f, n, res);
      break;
    case 0x0204:
      c.take(res.dataEnc, 9, len);
      break;
    case 0x0205:
      c.take(res.encPin, 9, len);
      break;
    case 0x0206: {
      c.take(res.mac, 9, len);
      const auto& kept = requests_.kept();
      res.macVerdict = st == 0;
      // A MAC shorter than 8 bytes would be compared with the zeroed field after it (wrong verdict mended).
      if (kept.hasExpectedMac())
        res.macVerdict = res.mac.len >= 8 &&
                         std::equal(kept.expectedMac.begin(), kept.expectedMac.end(), res.mac.bytes.begin());
      if (audio()) host_.macReceived(res.mac.hex());
      break;
    }
    case 0x02FF:
      if (st != 0) break;
      if (len < 1) return kMalformed;  // overread mended: no first byte, byte 9 is the check byte
      res.passLen = static_cast<int>(len);
      res.passFirst = f[9];
      // LEN counts the first byte too: LEN bytes from byte 10 would take the link's check byte.
      c.take(res.passData, 10, len - 1);
      break;
    case 0x02A0:
      result = cardTransaction(f, n, res);
      break;
    case 0x091B:
      // A refusal without data: byte 9 is the check byte, not a kind (wrong result mended).
      if (!audio() && refusedEmpty) break;
      result = deviceKindReply(f, n, res);
      break;
    case 0x0922:
      result = terminalParameters(f, n, res);
      break;
    case 0x0923:
      result = issuerScript(f, n, res);
      break;
    default:
      break;
  }
  if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
  return result;
}

int ReplyParser::printAck(const uint8_t* f, size_t n) {
  if (n < 11) return kMalformed;  // overread mended: no byte 9 before the check byte
  const int asked = f[9] >> 4;
  const int total = f[9] & 0x0F;
  if (asked < total || (asked == total && asked != 0)) {
    // Sent at once, without a 200-µs pause: a pause would have to be a clock timer, and the package
    // must be out before this reply is handled, or the receive path ends the print job with it.
    auto pkt = asked > 0 ? requests_.printPackage(static_cast<size_t>(asked - 1), asked,
                                                  asked < total ? total : asked)
                         : std::nullopt;
    // A package the job does not have: nothing can be sent, and the job has failed. Taken as a
    // package sent, the job waited for ever for an answer to it; taken as the last, it was told
    // printed.
    if (!pkt) return kPrintPackageMissing;
    host_.sendPacket(*pkt);
    return asked < total ? kPrintMore : kStored;
  }
  return kStored;
}

int ReplyParser::type1CardRead(const uint8_t* f, size_t n, ParsedReply& res) {
  const int st = res.status;
  if (st == 0xF2) {
    host_.stopRecording();
    return kUnknownSub;
  }
  if (st == 0x80) return kWaitingForCard;
  if (st == 0x81) return kReadFailed;
  if (st != 0) return kStored;
  Cursor c(f, n);
  const int cm = requests_.kept().controlMode;
  const bool late = (cm & 0x08) != 0;
  res.track1Len = c.byte(late ? 15 : 9);
  res.track2Len = c.byte(late ? 16 : 10);
  res.track3Len = c.byte(late ? 17 : 11);
  const size_t encLen = static_cast<size_t>(c.byte(9) + c.byte(10) + c.byte(11));
  const auto randLen = static_cast<size_t>(c.byte(12));
  const auto ksnLen = static_cast<size_t>(c.byte(13));
  const auto cardLen = static_cast<size_t>(c.byte(14));
  size_t p = late ? 18 : 15;
  if (encLen) c.take(res.cardBlock, p, encLen);
  p += encLen;
  if (randLen) c.take(res.random, p, randLen);
  p += randLen;
  if (ksnLen) c.take(res.ksn, p, ksnLen);
  p += ksnLen;
  if (cardLen) {
    c.take(res.cardNoText, p, cardLen);
    c.take(res.expiry, p + cardLen, 4);
  }
  p += cardLen + 4;
  if (cm & 0x02) c.take(res.mac, p, 8);
  if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
  CardReadResult r = cardReadOf(res);
  r.cardType = -1;
  host_.cardRead(r);
  host_.stopRecording();
  return kReported;
}

int ReplyParser::cardReadWithAmount(const uint8_t* f, size_t n, ParsedReply& res) {
  const int st = res.status;
  if (st == 0x0A) {
    res.status = 10;
    return kStored;
  }
  if (st == 0x81) return kReaderTimeout;
  if (st == 0x80) {
    res.status = 0;
    return kWaitingForCard;
  }
  // A failure status with no data has nothing to walk: the status tells the caller.
  if (st != 0 && dataLen(f) == 0) return kStored;
  Cursor c(f, n);
  const int flags = c.byte(9);
  size_t p = 10;
  const int mode = requests_.kept().mode0293;
  if (mode == 3) {
    if (flags & 0x08) c.lv(res.cardNo, p);
    c.lv(res.plainTrack, p);
    return c.ok() ? kStored : kMalformed;  // overread mended: a field past the frame or its width
  }
  if (mode != 1 && mode != 2)
    return c.ok() ? kStored : kMalformed;  // overread mended: a field past the frame or its width
  if (flags & 0x08) c.lv(res.encCardNo, p);
  if (flags & 0x20)
    c.lv(res.plainTrack, p);
  else
    c.lv(res.encTrack, p);
  c.lv(res.encPin, p);
  c.lv(res.psamNo, p);
  if (c.ok() && p < c.end()) {
    c.lv(res.hardwareSerial, p);
    c.lv(res.mac, p);
  }
  return c.ok() ? kStored : kMalformed;  // overread mended: a field past the frame or its width
}

int ReplyParser::cardTransaction(const uint8_t* f, size_t n, ParsedReply& res) {
  // The audio controller reads 02 A0 only in communication modes 1 (long form) and 2 (encrypted
  // block); the Bluetooth controller reads the encrypted block from a reader of kind 5.
  if (audio() ? modes_.communicationMode == 2 : modes_.deviceKind == 5) return encryptedBlock(f, n, res);
  if (audio() && modes_.communicationMode != 1) return kStored;
  const int st = res.status;
  if (st == 0x80) return kWaitingForCard;
  if (st == 0x84) return audio() ? kWaitingForUser : kReported;
  if (st == 0x86) return kStepHandled;
  if (st != 0) return kStored;
  Cursor c(f, n);
  const int A = c.byte(9), B = c.byte(10), C = c.byte(11);
  res.status = 0;
  c.take(res.cardType, 13, 1);
  size_t p = 14;
  const int mode = requests_.kept().modeA0;
  if (mode == 2 || mode == 3) c.lv(res.cardNo, p);
  if (B & 0x08) {
    if (!audio() && (C & 0x40)) {
      p += 1;
      c.lv(res.encCardNo, p);
    }
    c.lv(res.cardNoText, p);
  }
  const auto trackLen = static_cast<size_t>(c.byte(p));
  p += 1;
  const size_t dateLen = (C & 0x04) ? 4 : 0;
  const size_t panLen = (A & 0x20) ? 0 : 8;
  size_t tracks = trackLen;
  if (audio() || !(C & 0x10)) {
    if (trackLen < dateLen + panLen)
      return kMalformed;  // overread mended: the count would wrap to a huge one
    tracks = trackLen - dateLen - panLen;
  }
  if (A & 0x10)
    c.take(res.plainTrack, p, tracks);
  else
    c.take(res.encTrack, p, tracks);
  p += tracks;
  if (panLen) c.take(res.panBlock, p, panLen);
  p += panLen;
  if (dateLen) c.take(res.expiry, p, dateLen);
  p += dateLen;
  if (mode == 1) c.lv(res.encPin, p);
  if (c.ok() && res.cardType.bytes[0] == 0x01) {
    p += 2;
    chipTail(c, res, p);
  }
  if (B & 0x10) c.lv(res.psamNo, p);
  if (B & 0x20) c.lv(res.hardwareSerial, p);
  if (A & 0x02) c.take(res.mac, p + 1, 8);
  return c.ok() ? kStored : kMalformed;  // overread mended: a field past the frame or its width
}

int ReplyParser::encryptedBlock(const uint8_t* f, size_t n, ParsedReply& res) {
  const int st = res.status;
  switch (st) {
    case 0x00:
      break;
    case 0x80:
      return kWaitingForCard;
    case 0x81:
      return kReadFailed;
    case 0x84:
      if (audio()) host_.emvWaiting();
      return kReported;
    case 0x86:
      LUMO_LOG(platform::LogLevel::Info, kParserTag, "chip-card operation failed at the reader");
      return kChipFailed;
    case 0xF2:
      if (audio()) host_.stopRecording();
      return kUnknownSub;
    default:
      return kStored;
  }
  Cursor c(f, n);
  res.status = 0;
  const auto blockLen = static_cast<size_t>(c.byte(14));
  if (blockLen) c.take(res.cardBlock, 15, blockLen);
  const int A = c.byte(9);
  if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
  if (!(A & 0x10)) {
    // The block ends with the random number the reader mixed in.
    const int randomLen = (A & 0x01) ? 7 - requests_.kept().randomLenA0 : 8;
    // Overread mended: a random longer than the block (or negative) would be taken from before the block.
    if (randomLen < 0 || static_cast<size_t>(randomLen) > blockLen) return kMalformed;
    const size_t at = blockLen - static_cast<size_t>(randomLen);
    c.take(res.random, 15 + at, static_cast<size_t>(randomLen));
    res.cardBlock.len = static_cast<int>(at);
  }
  size_t p = 15 + blockLen;
  if (A & 0x80) {
    res.track1Len = c.byte(p);
    res.track2Len = c.byte(p + 1);
    res.track3Len = c.byte(p + 2);
    p += 3;
  }
  if (A & 0x08) {
    res.track1Len = c.byte(p);
    res.track2Len = c.byte(p + 1);
    res.track3Len = c.byte(p + 2);
    p += 3;
  }
  c.take(res.expiry, p, 4);
  p += 4;
  c.lv(res.cardNoText, p);
  if (!(A & 0x20)) {
    c.take(res.panBlock, p, 8);
    p += 8;
  }
  c.take(res.cardType, 13, 1);
  if (c.ok() && res.cardType.bytes[0] == 0x01) {
    chipTail(c, res, p);
  }
  c.lv(res.ksn, p);
  if (A & 0x02) c.take(res.mac, p, 8);
  if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width

  CardReadResult r = cardReadOf(res);
  r.pan = upper(res.panBlock.hex());
  // The card type's two hexadecimal digits read as a number, as the listener takes it.
  r.cardType = std::atoi(BinToHex(res.cardType.bytes.data(), 0, 1).c_str());
  r.cardSerial = res.cardSeq.hex();
  r.emvDataInfo = res.chipData.hex();
  r.cvmData = res.cvm.hex();
  host_.cardRead(r);
  if (audio()) host_.stopRecording();
  return kBlockReported;
}

int ReplyParser::deviceKindReply(const uint8_t* f, size_t n, ParsedReply& res) {
  auto kindValue = [](int kind) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", kind & 0xFF);
    return std::isdigit(static_cast<unsigned char>(buf[0])) ? std::atoi(buf) : 0;
  };
  Cursor c(f, n);
  const int st = res.status;
  if (audio()) {
    if (st == 0) {
      const size_t len = dataLen(f);
      // Length 1, not LEN: the kind is the one byte 9, and a longer length would claim bytes never taken.
      if (len) c.take(res.deviceKind, 9, 1);
      if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
      host_.deviceKind(len ? kindValue(res.deviceKind.bytes[0]) : 0);
      return kReported;
    }
    if (st == 0xF2) {
      if (modes_.communicationMode == 2) host_.deviceKind(-1);
      return kStored;
    }
    if (modes_.communicationMode == 2) {
      host_.stopRecording();
      return kOtherFailure;
    }
    return kStored;
  }
  c.take(res.deviceKind, 9, 1);
  if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
  const int kind = kindValue(res.deviceKind.bytes[0]);
  // The kind is told only with a reply that ends its command: told before a part of the reply
  // was found missing, the command got the kind and then its reply time-out as well. A reply
  // holding the kind alone (no flags byte after it) is whole: it has nothing more to tell.
  if (dataLen(f) < 3) {
    host_.deviceKind(kind);
    return kStored;
  }
  const int g = c.byte(11);
  size_t p = 13;
  if (g & 0x01) {
    c.lv(res.hardwareSerial, p);
    res.ksn.len = 0;
    c.take(res.ksn, 14, static_cast<size_t>(res.hardwareSerial.len));
  }
  if (g & 0x02) c.lv(res.version, p);
  if (g & 0x04) c.lv(res.btName, p);
  if (g & 0x08) c.lv(res.btFirmware, p);
  if (g & 0x10) c.lv(res.btMac, p);
  if (g & 0x20) c.lv(res.versionDate, p);
  if (g & 0x40) {
    const auto r = static_cast<size_t>(c.byte(p));
    if (r >= 2 && c.byte(p + 1) == 0x90 && c.byte(p + 2) == 0x00) c.take(res.psamNo, p + 3, r - 2);
    p += 1 + r;
  }
  const int keys = c.byte(p);
  res.masterKeyLoaded = keys & 1;
  res.pinKeyLoaded = keys >> 1 & 1;
  res.dataKeyLoaded = keys >> 2 & 1;
  res.macKeyLoaded = keys >> 3 & 1;
  if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
  host_.deviceKind(kind);
  return kStored;
}

int ReplyParser::terminalParameters(const uint8_t* f, size_t n, ParsedReply& res) {
  const int st = res.status;
  const size_t len = dataLen(f);
  Cursor c(f, n);
  if (modes_.repairRunning) {
    if (st != 0) {
      LUMO_LOG(platform::LogLevel::Info, kParserTag, "terminal parameter page refused: status {:02x}", st);
      return kStepHandled;
    }
    c.take(res.param, 9, len);
    if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
    // The reply's hexadecimal text read as a number, from its leading digits on: "02", "0002" and
    // "02ab" all say the repair is done.
    const std::string text = res.param.hex();
    const size_t digits = std::min<size_t>(text.find_first_not_of("0123456789"), text.size());
    const std::string lead = text.substr(0, digits);
    const bool done =
        lead.find_first_not_of('0') != std::string::npos && lead.substr(lead.find_first_not_of('0')) == "2";
    if (done) {
      host_.finishICUpdate();
      if (audio()) host_.stopRecording();
      modes_.repairRunning = false;
      modes_.repairPage = 0;
    } else {
      host_.nextRepairPage();
    }
    return kStepHandled;
  }
  if (st == 0) {
    c.take(res.param, 9, len);
    if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
    host_.loadParam(res.param.hex());
    if (audio()) {
      host_.stopRecording();
      return kReported;
    }
    return kStepHandled;
  }
  if (!audio()) {
    host_.loadParam(st == 0xF2 ? "-2" : "-1");
    return kStepHandled;
  }
  if (modes_.communicationMode != 2) return kStored;
  host_.stopRecording();
  return st == 0xF2 ? kUnknownSub : kOtherFailure;
}

int ReplyParser::issuerScript(const uint8_t* f, size_t n, ParsedReply& res) {
  const int st = res.status;
  Cursor c(f, n);
  if (st == 0) {
    const size_t len = dataLen(f);
    std::string script, data;
    if (len) {
      res.issuerResult = c.byte(9);
      const auto s = static_cast<size_t>(c.byte(10));
      if (len < 2 + s)
        return kMalformed;  // overread mended: LEN - 2 - s data bytes would wrap to a huge count
      if (s) c.take(res.issuerScript, 10, s + 1);
      c.take(res.issuerData, 11 + s, len - 2 - s);
      if (!c.ok()) return kMalformed;  // overread mended: a field past the frame or its width
      script = s ? BinToHex(res.issuerScript.bytes.data(), 0, s) : "";
      data = res.issuerData.hex();
    }
    if (audio()) {
      host_.icResponseLater(len ? res.issuerResult : 0, script, data);
      host_.stopRecording();
      return kStepHandled;
    }
    host_.icResponse(len ? res.issuerResult : 0, script, data);
    return kChipFailed;
  }
  if (!audio()) {
    host_.icResponse(st == 0x86 ? -1 : st == 0xF2 ? -2 : -3, "", "");
    return kChipFailed;
  }
  if (st == 0x86) {
    host_.icResponse(-1, "", "");
    host_.stopRecording();
    return kStepHandled;
  }
  if (st == 0xF2) {
    host_.stopRecording();
    return kUnknownSub;
  }
  if (modes_.communicationMode == 2) {
    host_.stopRecording();
    return kOtherFailure;
  }
  return kStored;
}

}  // namespace lumo::ovrin
