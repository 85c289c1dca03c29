// The RuiYu reader's card data: "FF" and the hex text of its encrypted track record:
//   00 00 N | 00 | track-2 block length | track-3 block length | 04 | 12 | P |
//   the encrypted tracks (E bytes, the two blocks) | 4 track random | AA AA | KSN (8) | KSN (8) |
//   P masked card number characters | 4 expiry characters | 4 MAC | 4 MAC random
// with N = 40 + E + P. The KSN is the reader's PSAM number ("psam" of its reader-file entry); the
// tracks and the MAC are as sim/readers/ruiyu/RuiYuCardCrypto.h describes.
#include "sim/readers/ruiyu/RuiYuCardCrypto.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/cards/CardDecoders.h"

namespace lumo::sandbox {

namespace {

using sim::RuiYuCardCrypto;

CardDecode ruiYuUnreadable(const char* why) {
  CardDecode r;
  r.result = CardDecode::Result::Unreadable;
  r.reason = why;
  return r;
}

CardDecode decodeRuiYu(std::string_view cardInfo, const sim::ReaderFile& readers) {
  auto bytes = fromHex(cardInfo.substr(2));
  if (!bytes || bytes->size() < 9) return {};
  const Bytes& b = *bytes;
  const size_t n = b[2];
  const size_t t2 = b[4], t3 = b[5], p = b[8];
  const size_t e = t2 + t3;
  if (b[0] != 0 || b[1] != 0 || n != 40 + e + p || b.size() != n + 3 || b[6] != 0x04 || b[7] != 0x12)
    return {};
  const size_t tracksAt = 9, randomAt = 9 + e, ksnAt = randomAt + 6, panAt = ksnAt + 16;
  const size_t expiryAt = panAt + p, macAt = expiryAt + 4, macRandomAt = macAt + 4;
  auto slice = [&](size_t at, size_t len) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + len));
  };
  if (b[randomAt + 4] != 0xAA || b[randomAt + 5] != 0xAA) return {};
  // From here on the data has the record's shape (which also reads as an "FF00" block with its
  // byte count): a record no RuiYu reader on file made is refused, never taken by its shape.
  const Bytes ksn = slice(ksnAt, 8);
  if (slice(ksnAt + 8, 8) != ksn) return ruiYuUnreadable("the record's two KSN copies differ");
  const sim::ReaderEntry* reader = nullptr;
  for (const auto& entry : readers.readers) {
    auto psam = fromHex(entry.psam);
    if (entry.family == RuiYuCardCrypto::kFamily && psam && *psam == ksn) reader = &entry;
  }
  if (!reader) return ruiYuUnreadable("no RuiYu reader on file has this KSN");
  auto trackKey = fromHex(reader->raw.getString("trackKey"));
  auto macKey = fromHex(reader->raw.getString("macKey"));
  if (!trackKey || trackKey->size() != 16 || !macKey || macKey->size() != 16)
    return ruiYuUnreadable("the reader has no track or MAC key");
  if (t2 == 0 || t2 % 8 != 0 || t3 % 8 != 0) return ruiYuUnreadable("no encrypted track 2");

  const Bytes tracks = slice(tracksAt, e);
  const Bytes trackRandom = slice(randomAt, 4);
  auto plain = RuiYuCardCrypto::decryptTrack(slice(tracksAt, t2), *trackKey, trackRandom);
  if (!plain) return ruiYuUnreadable("track 2 does not decrypt");
  const std::string track2 = RuiYuCardCrypto::unpackTrack(*plain);
  const size_t sep = track2.find('=');
  bool digits = sep != std::string::npos && track2.size() >= sep + 8;
  for (size_t i = 0; digits && i < sep + 8; ++i) digits = i == sep || (track2[i] >= '0' && track2[i] <= '9');
  if (!digits || sep < 12 || sep > 19) return ruiYuUnreadable("track 2 does not decrypt under the reader's key");

  CardDecode r;
  r.result = CardDecode::Result::Decoded;
  r.card.reader = reader->name;
  r.card.pan = track2.substr(0, sep);
  r.card.expiry = track2.substr(sep + 1, 4);
  r.card.serviceCode = track2.substr(sep + 5, 3);
  const Bytes mac = slice(macAt, 4);
  const Bytes macRandom = slice(macRandomAt, 4);
  const Bytes key = *macKey;
  r.card.boundTo = [mac, macRandom, key, tracks, trackRandom](const std::string& orderId,
                                                              const std::string& serial) {
    const Bytes payload = RuiYuCardCrypto::swipePayload(orderId, serial);
    const Bytes expected = RuiYuCardCrypto::mac(payload, tracks, trackRandom, key, macRandom);
    auto text = [](const Bytes& v) {
      return std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
    };
    return constantTimeEquals(text(expected), text(mac));
  };
  return r;
}

}  // namespace

void registerRuiYuDecoder(CardDecoderRegistry& registry) {
  registry.add(RuiYuCardCrypto::kFamily, {"FF"}, &decodeRuiYu);
}

}  // namespace lumo::sandbox
