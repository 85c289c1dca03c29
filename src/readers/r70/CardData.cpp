#include "readers/r70/CardData.h"

#include <cstdio>
#include <vector>

#include "platform/core/SecureRandom.h"

namespace lumo::r70 {

namespace {

std::string fmt02(size_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%02zx", v);
  return b;
}

std::string fmt04(size_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%04zx", v);
  return b;
}

bool allDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Packs hex text (zero bytes up to a multiple of 8), encrypts it with the key, unpacks it.
std::string encryptText(const std::string& text, const Bytes& key) {
  Bytes plain = packHex(text);
  while (plain.size() % 8 != 0) plain.push_back(0);
  Bytes cipher(plain.size(), 0);
  int n = Des3_2(key.data(), plain.data(), static_cast<int>(plain.size()), cipher.data(), 0);
  wipe(plain);  // the clear card data is not left in freed memory
  // The cipher refused (a master key it cannot take): no text rather than unencrypted zeros.
  if (n < 0) return {};
  return toHex(cipher);
}

}  // namespace

std::string GenUnpredictableNumber(size_t count) {
  static const char kChars[] = "1234567890abcdef";
  std::string r(count, '0');
  std::vector<uint8_t> bytes(count);
  if (count > 0) platform::SecureRandom::fill(bytes.data(), count);
  for (size_t i = 0; i < count; ++i) r[i] = kChars[bytes[i] & 0x0F];
  return r;
}

std::string GetTrack(const std::string& text) {
  auto bar = text.find('|');
  return bar == std::string::npos ? std::string() : text.substr(0, bar);
}

void GetTrack2AndTrack3(const std::string& text, std::string& track2, std::string& track3) {
  track2.clear();
  track3.clear();
  auto cut = [&](size_t from, std::string& out) -> size_t {
    auto start = text.find(';', from);
    if (start == std::string::npos) return std::string::npos;
    // The end mark is looked for after the start mark: one before it would give a negative length.
    auto end = text.find('?', start + 1);
    if (end == std::string::npos) end = text.find('|', start + 1);
    if (end == std::string::npos) return std::string::npos;
    out = text.substr(start + 1, end - start - 1);
    return end;
  };
  auto end2 = cut(0, track2);
  if (end2 != std::string::npos) cut(end2 + 1, track3);
}

int GetCardInfo(const std::string& track2, std::string& cardNo, std::string& expiry) {
  auto sep = track2.find('=');
  if (sep == std::string::npos) sep = track2.find('D');
  if (sep == std::string::npos) return 1;
  cardNo = track2.substr(0, sep);
  expiry = track2.substr(sep + 1, 4);
  return 0;
}

Bytes CreateDiscreteFactor(const std::string& random, const std::string& serial, const Bytes& masterKey) {
  std::string text = random.substr(0, 8) + "FF" + serial.substr(0, 6);
  Bytes d = packHex(text);
  // A serial under six characters packs short: the rest of D is zero, not read past the text's end.
  d.resize(8, 0);
  Bytes block = d;
  for (uint8_t b : d) block.push_back(static_cast<uint8_t>(b ^ 0xFF));
  Bytes key(16, 0);
  // A shorter key would be read past its end: the key stays all zero and nothing decrypts with it.
  if (masterKey.size() >= 16) Des3_2(masterKey.data(), block.data(), 16, key.data(), 0);
  wipe(block);
  wipe(d);
  return key;
}

std::string ProcessMagsData(const std::string& track) {
  size_t len = track.size() <= 38 ? 48 : (track.size() / 16 + 1) * 16;
  std::string out = track;
  out.resize(len, 'F');
  return out;
}

int GetEncryptMagsData(const std::string& track2, const std::string& track3, const std::string& random,
                       const std::string& serial, const Bytes& masterKey, std::string& cardNo,
                       std::string& expiry, std::string& out) {
  // A track longer than its 140-byte area cannot come from the reader: refused, nothing is written.
  if (track2.size() > kMaxTrackChars || track3.size() > kMaxTrackChars) return 2;
  std::string text;
  if (!track2.empty()) {
    GetCardInfo(track2, cardNo, expiry);
    text += ProcessMagsData(track2);
  }
  if (!track3.empty()) text += ProcessMagsData(track3);
  if (text.empty()) return 1;
  // The encrypted tracks go into a 160-character area: more would overrun it, so nothing is written.
  if (text.size() > kMaxEncTrackChars) {
    wipe(text);
    return 2;
  }
  Bytes key = CreateDiscreteFactor(random, serial, masterKey);
  out = encryptText(text, key);
  wipe(text);
  wipe(key);
  // A failed encryption (no text) is refused, not reported as protected card data.
  return out.empty() ? 2 : 0;
}

int GetEncryptPinData(const std::string& pin, const std::string& random, const std::string& serial,
                      const Bytes& masterKey, const std::string& cardNo, std::string& out) {
  // The PIN field takes six PIN characters as nibbles: a shorter PIN would be read past its end and a
  // non-digit would pack into a wrong PIN block, so both are refused instead of encrypted.
  // A card number under 13 digits has no 12 digits before its last one for the PAN field: refused too.
  if (pin.size() < 6 || !allDigits(pin.substr(0, 6)) || cardNo.size() < 13) return 1;
  std::string panField = "0000" + cardNo.substr(cardNo.size() - 13, 12);
  std::string pinField = "06" + pin.substr(0, 6) + "FFFFFFFF";
  Bytes a = packHex(panField), b = packHex(pinField);
  Bytes block(8, 0);
  CalcXor(block.data(), a.data(), b.data(), 8);
  wipe(pinField);
  wipe(b);
  Bytes key = CreateDiscreteFactor(random, serial, masterKey);
  Bytes cipher(8, 0);
  Des3_2(key.data(), block.data(), 8, cipher.data(), 0);
  wipe(block);
  wipe(key);
  out = toHex(cipher);
  return 0;
}

std::string hexOfCodes(const std::string& text) {
  return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string macInputText(const std::string& data, const std::string& random1, const std::string& encPin,
                         const std::string& random2, const std::string& terminalId, const std::string& psamId,
                         const std::string& orderId) {
  std::string terminal = terminalId.substr(0, 20);
  terminal.resize(20, '\0');
  std::string psam = psamId.substr(0, 16);
  psam.resize(16, '\0');
  return data + random1.substr(0, 8) + encPin + random2.substr(0, 8) + terminal + psam + hexOfCodes(orderId);
}

int GetEncryptMacData(const std::string& data, const std::string& random1, const std::string& encPin,
                      const std::string& random2, const std::string& terminalId, const std::string& psamId,
                      const std::string& orderId, const std::string& macRandom, const std::string& serial,
                      const Bytes& masterKey, std::string& out) {
  Bytes packed = packHex(macInputText(data, random1, encPin, random2, terminalId, psamId, orderId));
  while (packed.size() % 8 != 0) packed.push_back(0);
  Bytes x(8, 0);
  for (size_t i = 0; i < packed.size(); i += 8) CalcXor(x.data(), x.data(), packed.data() + i, 8);
  Bytes key = CreateDiscreteFactor(macRandom, serial, masterKey);
  Bytes cipher(8, 0);
  Des3_2(key.data(), x.data(), 8, cipher.data(), 0);
  wipe(key);
  out = toHex(cipher).substr(0, 8);
  return 0;
}

int ProcessICMagsData(std::string& text) {
  for (char& c : text)
    if (c == '=') c = 'd';
  return static_cast<int>(text.size());
}

int GetEncryptICCData(const std::string& track2, const std::string& de55Hex, const std::string& random,
                      const std::string& serial, const Bytes& masterKey, std::string& cardNo,
                      std::string& expiry, std::string& out) {
  // "%02x" of a longer length takes three characters and shifts every field after it: refused.
  if (track2.size() > 0xFF) return 2;
  GetCardInfo(track2, cardNo, expiry);
  std::string t2 = track2;
  ProcessICMagsData(t2);
  std::string text = fmt02(track2.size()) + t2 + fmt04(de55Hex.size()) + de55Hex;
  if (text.size() % 2 == 1) text += "F";
  // The encrypted chip data goes into a 512-character area: more would overrun it, so nothing is written.
  if ((text.size() / 2 + 7) / 8 * 16 > kMaxEncIccChars) {
    wipe(text);
    wipe(t2);
    return 2;
  }
  Bytes key = CreateDiscreteFactor(random, serial, masterKey);
  out = encryptText(text, key);
  wipe(text);
  wipe(t2);
  wipe(key);
  // A failed encryption (no text) is refused, not reported as protected card data.
  return out.empty() ? 2 : 0;
}

int GetEncryptCardNo(const std::string& cardNo, const std::string& random, const std::string& serial,
                     const Bytes& masterKey, std::string& out) {
  // A card number longer than its 50-byte area cannot come from the card: refused, nothing is written.
  if (cardNo.size() > kMaxChipPanDigits) return 2;
  std::string text = fmt02(cardNo.size()) + cardNo;
  if (text.size() % 2 == 1) text += "F";
  Bytes key = CreateDiscreteFactor(random, serial, masterKey);
  out = encryptText(text, key);
  wipe(text);
  wipe(key);
  // A failed encryption (no text) is refused, not reported as protected card data.
  return out.empty() ? 2 : 0;
}

std::string buildSwipeBlock(const SwipeBlockParts& p) {
  size_t track3Bytes = p.track3Chars == 0 ? 0 : (p.track3Chars + 16 - p.track3Chars % 16) / 2;
  std::string body = "00" + std::string("18") + fmt02(track3Bytes) + fmt02(p.trackRandom.size() / 2) +
                     fmt02(p.terminalId.size() / 2 + p.psamId.size() / 2) + fmt02(p.cardNo.size()) +
                     p.encTrack + p.trackRandom + p.terminalId + p.psamId + hexOfCodes(p.cardNo) +
                     fmt02((8 + 16) / 2) + p.encPin + p.pinRandom + hexOfCodes(p.expiry) + p.mac +
                     p.macRandom;
  return fmt04(body.size() / 2) + body;
}

std::string cardSeqNoHex(const Bytes& reply) {
  std::string hex;
  // A reply without bytes or whose first byte is zero names no sequence number: nothing is counted.
  if (reply.empty() || reply[0] == 0) return hex;
  for (size_t i = 1; i < reply.size() && reply[i] != 0; ++i) hex += toHex(&reply[i], 1);
  return hex;
}

std::string buildChipBlock(const ChipBlockParts& p) {
  std::string body = fmt04(p.encIcc.size() / 2) + fmt02(p.iccRandom.size() / 2) +
                     fmt02(p.cardNoRandom.size() / 2) + fmt02(p.terminalId.size() / 2 + p.psamId.size() / 2) +
                     fmt02(p.encCardNo.size() / 2) + p.encIcc + p.iccRandom + p.terminalId + p.psamId +
                     p.encCardNo + p.cardNoRandom + p.seqNoHex + fmt02((8 + 16) / 2) + p.encPin +
                     p.pinRandom + hexOfCodes(p.expiry) + p.mac + p.macRandom;
  return fmt04(body.size() / 2) + body;
}

}  // namespace lumo::r70
