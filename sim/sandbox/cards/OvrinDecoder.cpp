// The Ovrin audio readers' card data.
//  - "FF00" (type 1): the inner block's byte count (2 bytes), then 00 18, the encrypted block's
//    length minus 24, 04 12, the card number's length P, the encrypted track block, the 3-byte
//    random, the reader's KSN (10 bytes), P card number characters, 4 expiry characters, the 8-byte
//    MAC. The reader is found by its KSN ("ksn" of its entry).
//  - "FE00" (type 2) and "FD00" (type 3): the reply's data length (2 bytes) and its data: flags,
//    then length-prefixed encrypted track block, PIN block, PSAM number, hardware serial and MAC.
//    The reader is found by its PSAM number; the PIN comes from the block, not from the phone.
//  - "FF00" from the Ovrin Bluetooth reader of device kind 5 (its encrypted block): the type 1
//    layout with a 4-byte random and its hardware serial as the KSN; track 2 under the session
//    key (SessionKeyBlocks.h) of the random and the serial, the MAC (type 1's, over the block and
//    the order id's bytes with the serial's 3 bytes) under the session key of the complemented
//    random.
// Track, PIN and MAC protection as sim/readers/ovrin/OvrinCardCrypto.h describes.
#include "sim/readers/ovrin/OvrinCardCrypto.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/cards/CardDecoders.h"
#include "sim/sandbox/cards/SessionKeyBlocks.h"

namespace lumo::sandbox {

namespace {

using sim::OvrinCardCrypto;

constexpr size_t kOvrinKsnBytes = 10;

CardDecode ovrinUnreadable(const char* why) {
  CardDecode r;
  r.result = CardDecode::Result::Unreadable;
  r.reason = why;
  return r;
}

std::optional<Bytes> entryKey(const sim::ReaderEntry& entry, const char* name) {
  auto key = fromHex(entry.raw.getString(name));
  if (!key || key->size() != 16) return std::nullopt;
  return key;
}

// Pan, expiry and service code from the track, when it reads as one.
bool readTrack(const std::string& track2, DecodedCard& card) {
  const size_t sep = track2.find('=');
  if (sep == std::string::npos || sep < 12 || sep > 19 || track2.size() < sep + 8) return false;
  for (size_t i = 0; i < sep + 8; ++i)
    if (i != sep && (track2[i] < '0' || track2[i] > '9')) return false;
  card.pan = track2.substr(0, sep);
  card.expiry = track2.substr(sep + 1, 4);
  card.serviceCode = track2.substr(sep + 5, 3);
  return true;
}

std::function<bool(const std::string&, const std::string&)> macBinding(Bytes mac, Bytes enc, Bytes pinBlock,
                                                                       Bytes key, size_t randomBytes) {
  return [mac, enc, pinBlock, key, randomBytes](const std::string& orderId, const std::string& serial) {
    const Bytes expected =
        OvrinCardCrypto::mac(OvrinCardCrypto::binding(orderId, serial, randomBytes), enc, pinBlock, key);
    auto text = [](const Bytes& v) { return std::string_view(reinterpret_cast<const char*>(v.data()), v.size()); };
    return !expected.empty() && constantTimeEquals(text(expected), text(mac));
  };
}

CardDecode decodeType1(const Bytes& b, const sim::ReaderFile& readers) {
  if (b.size() < 8 || (static_cast<size_t>(b[0]) << 8 | b[1]) + 2 != b.size()) return {};
  const Bytes inner(b.begin() + 2, b.end());
  if (inner[0] != 0x00 || inner[1] != 0x18 || inner[3] != 0x04 || inner[4] != 0x12) return {};
  const size_t enc = inner[2] + 24u, p = inner[5];
  if (inner.size() != 6 + enc + 3 + kOvrinKsnBytes + p + 4 + 8) return {};
  auto slice = [&](size_t at, size_t len) {
    return Bytes(inner.begin() + static_cast<long>(at), inner.begin() + static_cast<long>(at + len));
  };
  const Bytes ksn = slice(6 + enc + 3, kOvrinKsnBytes);
  const sim::ReaderEntry* reader = nullptr;
  for (const auto& e : readers.readers) {
    auto k = fromHex(e.ksn);
    if (e.family == OvrinCardCrypto::kFamily && e.typeCode == 1 && k && *k == ksn) reader = &e;
  }
  if (!reader) return {};
  const auto trackKey = entryKey(*reader, "trackKey"), macKey = entryKey(*reader, "macKey");
  if (!trackKey || !macKey) return ovrinUnreadable("the reader has no track or MAC key");
  const Bytes block = slice(6, enc);
  const auto track = OvrinCardCrypto::decryptTrack(block, *trackKey);
  CardDecode r;
  if (!track || !readTrack(*track, r.card)) return ovrinUnreadable("the track does not decrypt under the reader's key");
  r.result = CardDecode::Result::Decoded;
  r.card.family = OvrinCardCrypto::kFamily;
  r.card.reader = reader->name;
  r.card.boundTo = macBinding(slice(inner.size() - 8, 8), block, {}, *macKey, 3);
  return r;
}

CardDecode decodeKeypad(const Bytes& b, int typeCode, const sim::ReaderFile& readers) {
  if (b.size() < 3 || (static_cast<size_t>(b[0]) << 8 | b[1]) + 2 != b.size()) return {};
  size_t p = 3;  // after the length and the flags byte
  std::vector<Bytes> fields;
  while (p < b.size() && fields.size() < 5) {
    const size_t n = b[p];
    if (p + 1 + n > b.size()) return {};
    fields.emplace_back(b.begin() + static_cast<long>(p + 1), b.begin() + static_cast<long>(p + 1 + n));
    p += 1 + n;
  }
  if (fields.size() != 5 || p != b.size() || (b[2] & 0x08)) return {};
  const Bytes& enc = fields[0];
  const Bytes& pinBlock = fields[1];
  const Bytes& psam = fields[2];
  const sim::ReaderEntry* reader = nullptr;
  for (const auto& e : readers.readers) {
    auto k = fromHex(e.psam);
    if (e.family == OvrinCardCrypto::kFamily && k && *k == psam) reader = &e;
  }
  if (!reader) return {};
  if (reader->typeCode != typeCode) return ovrinUnreadable("the card data's reader type is not the reader's");
  const auto trackKey = entryKey(*reader, "trackKey"), pinKey = entryKey(*reader, "pinKey"),
             macKey = entryKey(*reader, "macKey");
  if (!trackKey || !pinKey || !macKey) return ovrinUnreadable("the reader has no track, PIN or MAC key");
  const auto track = OvrinCardCrypto::decryptTrack(enc, *trackKey);
  CardDecode r;
  if (!track || !readTrack(*track, r.card)) return ovrinUnreadable("the track does not decrypt under the reader's key");
  const auto pin = OvrinCardCrypto::openPinBlock(pinBlock, r.card.pan, *pinKey);
  if (!pin) return ovrinUnreadable("the PIN block does not open under the reader's key");
  r.result = CardDecode::Result::Decoded;
  r.card.family = OvrinCardCrypto::kFamily;
  r.card.reader = reader->name;
  r.card.pin = *pin;
  r.card.boundTo = macBinding(fields[4], enc, pinBlock, *macKey, 10);
  return r;
}

Bytes complemented(Bytes b) {  // the random's complement, for the MAC key
  for (auto& v : b) v = static_cast<uint8_t>(~v);
  return b;
}

}  // namespace

CardDecode decodeOvrinBtBlock(std::string_view cardInfo, const sim::ReaderFile& readers,
                              std::string_view transLogNo) {
  constexpr size_t kRandomBytes = 4, kMacBytes = 8;
  if (cardInfo.size() < 8 || cardInfo.substr(0, 4) != "FF00") return {};
  auto b = fromHex(cardInfo.substr(4));
  if (!b || b->size() < 8 || (static_cast<size_t>((*b)[0]) << 8 | (*b)[1]) + 2 != b->size()) return {};
  const Bytes inner(b->begin() + 2, b->end());
  if (inner[0] != 0x00 || inner[1] != 0x18 || inner[3] != 0x04 || inner[4] != 0x12) return {};
  const size_t enc = inner[2] + 24u, p = inner[5];
  if (inner.size() != 6 + enc + kRandomBytes + kOvrinKsnBytes + p + 4 + kMacBytes) return {};
  auto slice = [&](size_t at, size_t len) {
    return Bytes(inner.begin() + static_cast<long>(at), inner.begin() + static_cast<long>(at + len));
  };
  const Bytes block = slice(6, enc), random = slice(6 + enc, kRandomBytes);
  const Bytes ksn = slice(6 + enc + kRandomBytes, kOvrinKsnBytes);
  const Bytes number = slice(6 + enc + kRandomBytes + kOvrinKsnBytes, p);
  const Bytes mac = slice(inner.size() - kMacBytes, kMacBytes);
  const sim::ReaderEntry* reader = nullptr;
  for (const auto& e : readers.readers) {
    auto serial = fromHex(e.raw.getString("hardwareSerial"));
    if (e.family == "ovrin-bt" && serial && *serial == ksn) reader = &e;
  }
  if (!reader) return {};
  const auto master = entryKey(*reader, "mainKey");
  if (!master) return ovrinUnreadable("the reader has no master key");
  const auto trackKey = sessionKey(*master, random, transLogNo);
  if (!trackKey) return ovrinUnreadable("no session key for this serial");
  const auto track = OvrinCardCrypto::decryptTrack(block, *trackKey);
  CardDecode r;
  if (!track || !readTrack(*track, r.card))
    return ovrinUnreadable("the track does not decrypt under the reader's key");
  if (std::string(number.begin(), number.end()) != r.card.pan)
    return ovrinUnreadable("the card number is not the track's");
  r.result = CardDecode::Result::Decoded;
  r.card.family = "ovrin-bt";
  r.card.reader = reader->name;
  // Bound to its order by the MAC under the session key of the complemented random.
  r.card.boundTo = [mac, block, random, masterKey = *master](const std::string& orderId,
                                                             const std::string& serial) {
    const auto key = sessionKey(masterKey, complemented(random), serial);
    if (!key) return false;
    Bytes binding(orderId.begin(), orderId.end());
    const Bytes serialBytes = OvrinCardCrypto::serialRandom(serial, 3);
    binding.insert(binding.end(), serialBytes.begin(), serialBytes.end());
    const Bytes expected = OvrinCardCrypto::mac(binding, block, {}, *key);
    auto text = [](const Bytes& v) {
      return std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
    };
    return !expected.empty() && constantTimeEquals(text(expected), text(mac));
  };
  r.card.onceKey = "ovrin-bt-block|" + toHex(random) + "|" + toHex(mac);
  return r;
}

namespace {

CardDecode decodeOvrin(std::string_view cardInfo, const sim::ReaderFile& readers) {
  if (cardInfo.size() < 8) return {};
  const std::string_view prefix = cardInfo.substr(0, 4);
  auto bytes = fromHex(cardInfo.substr(4));
  if (!bytes) return {};
  if (prefix == "FF00") return decodeType1(*bytes, readers);
  if (prefix == "FE00") return decodeKeypad(*bytes, 2, readers);
  if (prefix == "FD00") return decodeKeypad(*bytes, 3, readers);
  return {};
}

}  // namespace

void registerOvrinDecoder(CardDecoderRegistry& registry) {
  registry.add(OvrinCardCrypto::kFamily, {"FF00", "FE00", "FD00"}, &decodeOvrin);
}

}  // namespace lumo::sandbox
