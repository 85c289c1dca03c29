// The audio-jack swipe reader's card data: "FF" and the hex text of the message of its 0x61 card
// packet (the packet's "finalMessage"):
//   bytes 0-2   not read
//   3, 4, 5     track 1, 2 and 3 lengths in bytes, as encrypted
//   6, 7, 8     lengths of the random number, the KSN field and the card number
//   9 ...       the encrypted tracks, the random number (what the reader was given with the swipe
//               start), the KSN field (the transaction's 10-byte KSN first), the card number and
//               the expiry date as characters, the MAC
// Each track is 3DES-CBC (zero vector) under the transaction's DUKPT data key, which the sandbox
// derives from the reader's base derivation key ("bdk" of its reader-file entry) and the KSN;
// track 2 reads "PAN=YYMM" + service code + discretionary data, padded with zero bytes.
#include "readers/rivar/link/GA_Ciphers.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/cards/CardDecoders.h"

namespace lumo::sandbox {

namespace {

constexpr const char* kFamily = "rivar-swipe";
constexpr size_t kKsnBytes = 10;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The device part of a KSN: everything but the 21-bit transaction counter.
bool sameDevice(const Bytes& a, const Bytes& b) {
  return a.size() == kKsnBytes && b.size() == kKsnBytes && std::equal(a.begin(), a.begin() + 7, b.begin()) &&
         (a[7] & 0xE0) == (b[7] & 0xE0);
}

// PAN, expiry and service code out of a decrypted track 2.
std::optional<DecodedCard> readTrack2(const Bytes& plain) {
  std::string t;
  for (uint8_t ch : plain) {
    if (ch == 0x00 || ch == 0xFF || ch == '?') break;
    t.push_back(static_cast<char>(ch));
  }
  if (!t.empty() && t.front() == ';') t.erase(0, 1);
  size_t sep = t.find('=');
  if (sep == std::string::npos || sep < 12 || sep > 19 || t.size() < sep + 8) return std::nullopt;
  for (char c : t)
    if (!isDigit(c) && c != '=') return std::nullopt;
  DecodedCard card;
  card.pan = t.substr(0, sep);
  card.expiry = t.substr(sep + 1, 4);
  card.serviceCode = t.substr(sep + 5, 3);
  return card;
}

CardDecode unreadable(const char* why) {
  CardDecode r;
  r.result = CardDecode::Result::Unreadable;
  r.reason = why;
  return r;
}

CardDecode decodeRivarSwipe(std::string_view cardInfo, const sim::ReaderFile& readers) {
  auto bytes = fromHex(cardInfo.substr(2));
  if (!bytes || bytes->size() < 9) return {};
  const Bytes& b = *bytes;
  const size_t t1 = b[3], t2 = b[4], t3 = b[5], randomLength = b[6], ksnLength = b[7];
  const size_t track2At = 9 + t1;
  const size_t randomAt = 9 + t1 + t2 + t3;
  const size_t ksnAt = randomAt + randomLength;
  if (ksnLength < kKsnBytes || ksnAt + ksnLength > b.size()) return {};
  const Bytes ksn(b.begin() + static_cast<std::ptrdiff_t>(ksnAt),
                  b.begin() + static_cast<std::ptrdiff_t>(ksnAt + kKsnBytes));

  // The reader whose initial KSN names this device.
  const sim::ReaderEntry* reader = nullptr;
  for (const auto& e : readers.readers) {
    auto initial = fromHex(e.ksn);
    if (e.family == kFamily && initial && sameDevice(*initial, ksn)) reader = &e;
  }
  if (!reader) return {};

  auto bdk = fromHex(reader->raw.getString("bdk"));
  if (!bdk || bdk->size() != 16) return unreadable("the reader has no base derivation key");
  if (t2 == 0 || t2 % 8 != 0) return unreadable("no encrypted track 2");
  auto key = rivar::GA_DUKPTServer::GetDataKey(ksn, *bdk);
  const Bytes track2(b.begin() + static_cast<std::ptrdiff_t>(track2At),
                     b.begin() + static_cast<std::ptrdiff_t>(track2At + t2));
  auto plain = key ? rivar::GA_TripleDES_SC::decrypt_CBC(track2, *key) : std::nullopt;
  auto card = plain ? readTrack2(*plain) : std::nullopt;
  if (!card) return unreadable("track 2 does not decrypt under the transaction key");
  CardDecode r;
  r.result = CardDecode::Result::Decoded;
  r.card = *card;
  r.card.reader = reader->name;
  r.card.onceKey = "ksn|" + toHex(ksn);
  r.card.randomNumber.assign(b.begin() + static_cast<std::ptrdiff_t>(randomAt),
                             b.begin() + static_cast<std::ptrdiff_t>(randomAt + randomLength));
  return r;
}

}  // namespace

void registerRivarSwipeDecoder(CardDecoderRegistry& registry) {
  registry.add(kFamily, {"FF"}, &decodeRivarSwipe);
}

}  // namespace lumo::sandbox
