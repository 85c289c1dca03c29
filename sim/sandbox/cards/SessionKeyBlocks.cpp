/*
 * Opens hexadecimal card blocks, chip ("FA00") or stripe ("FB00"), whose parts are encrypted under
 * separate keys. Each key comes from the reader's master key, a four-byte random in the block and
 * the first six digits of the transaction serial. decodeSessionKeyBlock runs the whole path:
 * parse, find the reader by identity, derive the keys, decrypt and cross-check the card number,
 * then open the PIN. The MAC is left to the boundTo function it returns, since the order id is
 * known only there. A block that does not parse or has no matching reader gets an empty result,
 * while one from a known reader that fails to open is marked unreadable.
 */
#include "sim/sandbox/cards/SessionKeyBlocks.h"

#include "platform/crypto/Crypto.h"
#include "sim/readers/integrated/EmvCardBlock.h"

namespace lumo::sandbox {

namespace {

namespace pc = platform::crypto;

constexpr size_t kSkbRandom = 4;
constexpr size_t kSkbPinPart = 0x0C;  // PIN block and its random
// After the sequence number of a chip block: 0C, PIN block, PIN random, expiry, MAC, MAC random.
constexpr size_t kSkbTail = 1 + 8 + 4 + 4 + 4 + 4;

// An empty text passes, so callers check the length themselves where it matters.
bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Returns false so that a parser can record its reason and leave in one statement; functions
// returning an optional follow the call with a comma and nullopt.
bool fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// A forward cursor without bounds checks of its own: the parsers must prove the total size before
// the first read. It holds a reference, so the bytes must outlive it.
class Reader {
 public:
  explicit Reader(const Bytes& b) : b_(b) {}
  size_t left() const { return b_.size() - at_; }
  uint8_t byte() { return b_[at_++]; }
  Bytes take(size_t n) {
    Bytes out(b_.begin() + static_cast<std::ptrdiff_t>(at_), b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  std::string text(size_t n) {
    Bytes t = take(n);
    return std::string(t.begin(), t.end());
  }

 private:
  const Bytes& b_;
  size_t at_ = 0;
};

// Both kinds end in these same 25 bytes, and the reads must stay in this order because each one
// moves the cursor.
bool readTail(Reader& r, SessionKeyBlock& k, std::string* why) {
  if (r.byte() != kSkbPinPart) return fail(why, "no PIN part");
  k.pinBlock = r.take(8);
  k.pinRandom = r.take(kSkbRandom);
  k.expiry = r.text(4);
  k.mac = r.take(4);
  k.macRandom = r.take(kSkbRandom);
  return true;
}

bool parseStripe(const Bytes& b, SessionKeyBlock& k, std::string* why) {
  if (b.size() < 6 || b[0] != 0x00 || b[3] != kSkbRandom) return fail(why, "not a stripe block");
  const size_t t2 = b[1], t3 = b[2], d = b[4], n = b[5];
  // Each part of a stripe block has a known length, so the sum must be exact. With a 24-byte track
  // 2, no track 3, an 18-byte identity and a 19-digit card number it is 6 + 24 + 0 + 4 + 18 + 19 +
  // 25 = 96 bytes.
  if (b.size() != 6 + t2 + t3 + kSkbRandom + d + n + kSkbTail) return fail(why, "the stripe block's sizes do not add up");
  // Track 3 may be empty, track 2 may not.
  if (t2 == 0 || t2 % 8 != 0 || t3 % 8 != 0) return fail(why, "the track data is not whole blocks");
  Reader r(b);
  r.take(6);
  k.kind = SessionKeyBlock::Kind::Stripe;
  k.data = r.take(t2 + t3);
  // Both tracks are kept as one run of data, so this length is what lets the decoder cut track 2
  // out again after decryption.
  k.track2Bytes = t2;
  k.dataRandom = r.take(kSkbRandom);
  k.identity = r.take(d);
  k.pan = r.text(n);
  if (!allDigits(k.pan) || n < 12 || n > 19) return fail(why, "the card number is not 12 to 19 digits");
  return readTail(r, k, why);
}

bool parseChip(const Bytes& b, SessionKeyBlock& k, std::string* why) {
  if (b.size() < 6 || b[2] != kSkbRandom || b[3] != kSkbRandom) return fail(why, "not a chip block");
  // The chip data length takes two bytes, high byte first: 01 20 is 288.
  const size_t c = static_cast<size_t>(b[0]) << 8 | b[1], d = b[4], p = b[5];
  const size_t head = 6 + c + kSkbRandom + d + p + kSkbRandom;
  // Only a minimum is checked here because the sequence number has no length field; whatever the
  // other parts leave over is taken as the sequence below. This check also keeps that subtraction
  // from wrapping.
  if (b.size() < head + kSkbTail) return fail(why, "the chip block's sizes do not add up");
  if (c == 0 || c % 8 != 0 || p == 0 || p % 8 != 0) return fail(why, "the chip data is not whole blocks");
  Reader r(b);
  r.take(6);
  k.kind = SessionKeyBlock::Kind::Chip;
  k.data = r.take(c);
  k.dataRandom = r.take(kSkbRandom);
  k.identity = r.take(d);
  k.panBlock = r.take(p);
  k.panRandom = r.take(kSkbRandom);
  k.sequence = r.take(r.left() - kSkbTail);
  return readTail(r, k, why);
}

// The digits of a card number, its expiry and service code read from a track-2 text whose
// separator is "D" or "=" (trailing "F" filler removed).
struct Track2 {
  std::string pan, expiry, serviceCode;
};
std::optional<Track2> readTrack2(std::string text) {
  while (!text.empty() && text.back() == 'F') text.pop_back();
  // The separator must be followed by at least seven characters, four of expiry and three of
  // service code. In "6222600110012345678D3012101" it is at 19, which gives expiry 3012 and
  // service code 101.
  const size_t sep = text.find_first_of("D=");
  if (sep == std::string::npos || sep < 12 || sep > 19 || text.size() < sep + 8) return std::nullopt;
  Track2 t{text.substr(0, sep), text.substr(sep + 1, 4), text.substr(sep + 5, 3)};
  if (!allDigits(t.pan) || !allDigits(t.expiry) || !allDigits(t.serviceCode)) return std::nullopt;
  return t;
}

// A hexadecimal length field of `digits` digits at `at` of a text.
std::optional<size_t> hexLength(const std::string& text, size_t at, size_t digits) {
  if (text.size() < at + digits) return std::nullopt;
  size_t v = 0;
  for (size_t i = at; i < at + digits; ++i) {
    const int h = hexDigitValue(text[i]);
    if (h < 0) return std::nullopt;
    // Builds the value high digit first, so the four digits "0118" give 280.
    v = v * 16 + static_cast<size_t>(h);
  }
  return v;
}

// The "0000" and 12 digits before the last one of a card number, packed.
std::optional<Bytes> panField(std::string_view pan) {
  // The last digit is left out and the 12 before it are used: 6222600110012345678 gives
  // 0000011001234567, eight bytes. A 12-digit card number has too few digits and yields nothing.
  if (pan.size() < 13 || !allDigits(pan)) return std::nullopt;
  return fromHex("0000" + std::string(pan.substr(pan.size() - 13, 12)));
}

// The zero-filled packed form of a digit text in `chars` characters.
std::optional<Bytes> paddedDigits(std::string text, size_t chars) {
  if (text.size() > chars || !allDigits(text)) return std::nullopt;
  // The zeros go on the right: "123" in 20 characters becomes "123" and 17 zeros. An empty text
  // becomes all zeros.
  text.resize(chars, '0');
  return fromHex(text);
}

// Says that the block is not one for this decoder, as opposed to a block of a known reader that
// fails to open.
CardDecode notMine() { return {}; }

CardDecode unreadable(const char* why) {
  CardDecode r;
  r.result = CardDecode::Result::Unreadable;
  r.reason = why;
  return r;
}

// An unreadable result that is also flagged, so that a failed chip check can be told from other
// failures.
CardDecode badCryptogram(const char* why) {
  CardDecode r = unreadable(why);
  r.badCryptogram = true;
  return r;
}

}  // namespace

// Expands the random and the serial to 16 bytes and encrypts them under the master key. Random
// 01020304 with serial 123456 gives 01020304FF123456, followed by its complement FEFDFCFB00EDCBA9.
// Digits of the serial after the sixth have no effect on the key.
std::optional<Bytes> sessionKey(const Bytes& masterKey, const Bytes& random, std::string_view transLogNo) {
  // Checking six digits here is what allows the hex conversion below to be dereferenced without a
  // test.
  if (masterKey.size() != 16 || random.size() != kSkbRandom || transLogNo.size() < 6 ||
      !allDigits(transLogNo.substr(0, 6)))
    return std::nullopt;
  Bytes d = random;
  d.push_back(0xFF);
  const Bytes serial = *fromHex(transLogNo.substr(0, 6));
  d.insert(d.end(), serial.begin(), serial.end());
  for (size_t i = 0; i < 8; ++i) d.push_back(static_cast<uint8_t>(~d[i]));
  return pc::tdesEcbEncrypt(masterKey, d);
}

std::optional<SessionKeys> sessionKeys(const Bytes& masterKey, const SessionKeyBlock& block,
                                       std::string_view transLogNo) {
  SessionKeys keys;
  auto data = sessionKey(masterKey, block.dataRandom, transLogNo);
  auto pin = sessionKey(masterKey, block.pinRandom, transLogNo);
  auto mac = sessionKey(masterKey, block.macRandom, transLogNo);
  if (!data || !pin || !mac) return std::nullopt;
  keys.data = *data;
  keys.pin = *pin;
  keys.mac = *mac;
  // A stripe block has no card-number random, and deriving a key from the empty one would fail the
  // whole set.
  if (block.kind == SessionKeyBlock::Kind::Chip) {
    auto pan = sessionKey(masterKey, block.panRandom, transLogNo);
    if (!pan) return std::nullopt;
    keys.pan = *pan;
  }
  return keys;
}

std::optional<SessionKeyBlock> parseSessionKeyBlock(std::string_view cardInfo, std::string* why) {
  // Four characters of prefix and four of byte count must be there before they are cut out.
  if (cardInfo.size() < 8) return fail(why, "too short"), std::nullopt;
  std::string prefix(cardInfo.substr(0, 4));
  for (char& c : prefix)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (prefix != "FA00" && prefix != "FB00") return fail(why, "not an FA00 or FB00 block"), std::nullopt;
  auto count = fromHex(cardInfo.substr(4, 4));
  auto body = fromHex(cardInfo.substr(8));
  if (!count || !body) return fail(why, "not hexadecimal"), std::nullopt;
  // The count is big-endian and covers only the bytes after it: "0060" announces 96 bytes, or 192
  // hex characters.
  if ((static_cast<size_t>((*count)[0]) << 8 | (*count)[1]) != body->size())
    return fail(why, "the byte count is not the block's"), std::nullopt;
  SessionKeyBlock k;
  const bool ok = prefix == "FB00" ? parseStripe(*body, k, why) : parseChip(*body, k, why);
  if (!ok) return std::nullopt;
  return k;
}

// The order of the parts is fixed, since another order would give another MAC. The order id goes
// in as its characters, not packed; the transaction serial is absent because it already counts
// through the MAC key.
Bytes sessionKeyMacInput(const SessionKeyBlock& block, const Bytes& macIdentity, std::string_view orderId) {
  Bytes in;
  for (const Bytes* part : {&block.data, &block.dataRandom, &block.pinBlock, &block.pinRandom, &macIdentity})
    in.insert(in.end(), part->begin(), part->end());
  in.insert(in.end(), orderId.begin(), orderId.end());
  // Fills with zeros to a multiple of eight: 61 bytes become 64, and 64 stay 64.
  in.resize((in.size() + 7) / 8 * 8, 0x00);
  return in;
}

// Folds the input into eight bytes by XOR, encrypts that one block and keeps the first four bytes
// of the result.
std::optional<Bytes> sessionKeyMac(const Bytes& key, const Bytes& input) {
  Bytes x(8, 0x00);
  for (size_t i = 0; i < input.size(); ++i) x[i % 8] ^= input[i];
  auto e = pc::tdesEcbEncrypt(key, x);
  if (!e) return std::nullopt;
  return Bytes(e->begin(), e->begin() + 4);
}

bool sessionKeyMacMatches(const SessionKeyBlock& block, const Bytes& masterKey, std::string_view transLogNo,
                          std::string_view orderId, const Bytes& macIdentity) {
  auto key = sessionKey(masterKey, block.macRandom, transLogNo);
  if (!key) return false;
  auto mac = sessionKeyMac(*key, sessionKeyMacInput(block, macIdentity, orderId));
  // The length must be checked before the comparison, which reads four bytes from each side.
  if (!mac || block.mac.size() != 4) return false;
  return constantTimeEquals(std::string_view(reinterpret_cast<const char*>(mac->data()), 4),
                            std::string_view(reinterpret_cast<const char*>(block.mac.data()), 4));
}

std::optional<Bytes> decryptSessionKeyData(const Bytes& key, const Bytes& encrypted) {
  // ECB works on whole eight-byte blocks, so a partial or empty input is refused instead of
  // padded.
  if (encrypted.empty() || encrypted.size() % 8 != 0) return std::nullopt;
  return pc::tdesEcbDecrypt(key, encrypted);
}

std::optional<Bytes> encryptSessionKeyData(const Bytes& key, const Bytes& plain) {
  if (plain.empty() || plain.size() % 8 != 0) return std::nullopt;
  return pc::tdesEcbEncrypt(key, plain);
}

std::optional<Bytes> encryptSessionKeyPin(const Bytes& key, std::string_view pin, std::string_view pan) {
  auto field = panField(pan);
  if (!field || pin.size() < 4 || pin.size() > 12 || !allDigits(pin)) return std::nullopt;
  // Format digit 0, the PIN length as one hex digit, the PIN, then F up to 16 digits: PIN 123456
  // gives 06123456FFFFFFFF. The length check above keeps the index within the 13 characters of the
  // table.
  std::string text = "0" + std::string(1, "0123456789ABC"[pin.size()]) + std::string(pin);
  text.resize(16, 'F');
  Bytes block = *fromHex(text);
  // XOR with the card number field ties the block to the card: with 0000011001234567 the example
  // becomes 06123546FEDCBA98 before encryption.
  for (size_t i = 0; i < 8; ++i) block[i] ^= (*field)[i];
  return pc::tdesEcbEncrypt(key, block);
}

std::optional<std::string> decryptSessionKeyPin(const Bytes& key, const Bytes& pinBlock, std::string_view pan) {
  if (pinBlock.size() != 8) return std::nullopt;
  // An all-zero block means that no PIN was entered and gives an empty text, which callers must
  // tell from nullopt, a block that does not open. It is tested before the card number field, so a
  // 12-digit card without a PIN still passes.
  if (pinBlock == Bytes(8, 0x00)) return std::string();
  auto field = panField(pan);
  auto plain = pc::tdesEcbDecrypt(key, pinBlock);
  if (!field || !plain) return std::nullopt;
  for (size_t i = 0; i < 8; ++i) (*plain)[i] ^= (*field)[i];
  const std::string text = toHex(*plain);
  const size_t n = static_cast<size_t>(hexDigitValue(text[1]));
  if (text[0] != '0' || n < 4 || n > 12) return std::nullopt;
  const std::string pin = text.substr(2, n);
  // The digits and the F filler after them serve as the check on the key: a wrong key or card
  // number will rarely leave both intact.
  if (!allDigits(pin) || text.find_first_not_of('F', 2 + n) != std::string::npos) return std::nullopt;
  return pin;
}

const sim::ReaderEntry* readerWithIdentity(const sim::ReaderFile& readers, std::string_view family,
                                           const Bytes& identity) {
  for (const auto& entry : readers.readers) {
    if (entry.family != family) continue;
    // Readers without a terminal number carry their hardware serial in its place.
    std::string terminal = entry.raw.getString("terminalId");
    if (terminal.empty()) terminal = entry.raw.getString("hardwareSerial");
    // Terminal number and PSAM number are joined as text and then packed, so the result must equal
    // the block's identity in length as well as content. The first matching entry is returned as a
    // pointer into the reader file.
    auto packed = fromHex(terminal + entry.psam);
    if (packed && *packed == identity) return &entry;
  }
  return nullptr;
}

namespace {

// The amount authorised (tag 9F02, twelve BCD digits of fen) among the chip's TLV data given as
// hexadecimal text; nullopt when the data holds none or is not well formed.
std::optional<int64_t> chipAmount(std::string_view tlv) {
  auto bytes = fromHex(std::string(tlv));
  if (!bytes) return std::nullopt;
  const Bytes& b = *bytes;
  size_t p = 0;
  while (p < b.size()) {
    unsigned tag = b[p++];
    // Five set low bits mean that the tag goes on in further bytes, as long as each has its top
    // bit set: 9F is followed by 02, which ends the tag 9F02.
    if ((tag & 0x1F) == 0x1F) {
      do {
        // Stops before a fifth tag byte, which would shift the first one out of the 32-bit value.
        if (p >= b.size() || tag > 0xFFFFFF) return std::nullopt;
        tag = tag << 8 | b[p];
      } while (b[p++] & 0x80);
    }
    if (p >= b.size()) return std::nullopt;
    size_t length = b[p++];
    // A set top bit makes the low seven bits the number of length bytes that follow: 81 80 is 128
    // and 82 01 00 is 256. The indefinite form (80) and more than two length bytes are refused.
    if (length & 0x80) {
      const size_t count = length & 0x7F;
      if (count == 0 || count > 2 || p + count > b.size()) return std::nullopt;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = length << 8 | b[p++];
    }
    if (length > b.size() - p) return std::nullopt;
    if (tag == 0x9F02) {
      if (length != 6) return std::nullopt;
      int64_t fen = 0;
      for (size_t i = 0; i < 6; ++i) {
        const unsigned hi = b[p + i] >> 4, lo = b[p + i] & 0x0F;
        if (hi > 9 || lo > 9) return std::nullopt;
        // Each byte adds two decimal digits, so 00 00 00 01 23 45 is 12345 fen, or 123.45 yuan.
        // Twelve digits fit easily in 64 bits.
        fen = fen * 100 + hi * 10 + lo;
      }
      return fen;
    }
    // Values are stepped over whole, without looking inside constructed tags, so the amount is
    // found only at the top level.
    p += length;
  }
  return std::nullopt;
}

}  // namespace

CardDecode decodeSessionKeyBlock(std::string_view cardInfo, const sim::ReaderFile& readers,
                                 std::string_view transLogNo, std::string_view family,
                                 SessionKeyMacIdentity macIdentity, bool verifyCryptogram) {
  auto block = parseSessionKeyBlock(cardInfo);
  if (!block) return notMine();
  const sim::ReaderEntry* reader = readerWithIdentity(readers, family, block->identity);
  if (!reader) return notMine();
  auto master = fromHex(reader->raw.getString("mainKey"));
  if (!master || master->size() != 16) return unreadable("the reader has no master key");
  auto keys = sessionKeys(*master, *block, transLogNo);
  if (!keys) return unreadable("no session keys for this serial");
  auto plain = decryptSessionKeyData(keys->data, block->data);
  if (!plain) return unreadable("the card data does not decrypt");
  // From here on lengths count hex characters, two to a byte, which is why the track 2 byte length
  // is doubled below.
  const std::string text = toHex(*plain);

  std::optional<Track2> track;
  std::optional<int64_t> amount;
  std::string chipOnce;
  if (block->kind == SessionKeyBlock::Kind::Stripe) {
    track = readTrack2(text.substr(0, 2 * block->track2Bytes));
    // The card number carried in the clear must match the decrypted one; a wrong serial or master
    // key normally shows up here.
    if (!track || track->pan != block->pan) return unreadable("track 2 does not decrypt under the reader's key");
  } else {
    // The decrypted text is a two-digit length, track 2, a four-digit length and field 55, with
    // lengths in characters. For "25" track 2 has 37 characters, its successor's length starts at
    // 39 and field 55 at 43. Anything after field 55 is ignored.
    auto l2 = hexLength(text, 0, 2);
    if (!l2 || text.size() < 2 + *l2) return unreadable("the chip data does not decrypt under the reader's key");
    track = readTrack2(text.substr(2, *l2));
    auto l55 = hexLength(text, 2 + *l2, 4);
    if (!track || !l55 || text.size() < 6 + *l2 + *l55)
      return unreadable("the chip data does not decrypt under the reader's key");
    auto panPlain = decryptSessionKeyData(keys->pan, block->panBlock);
    const std::string panText = panPlain ? toHex(*panPlain) : std::string();
    // The card number has its own two-digit hex length in front, "13" for 19 digits, and must
    // equal the one in track 2.
    auto digits = hexLength(panText, 0, 2);
    if (!digits || panText.size() < 2 + *digits || panText.substr(2, *digits) != track->pan)
      return unreadable("the card-number block does not decrypt to the chip's card number");
    const std::string field55 = text.substr(6 + *l2, *l55);
    amount = chipAmount(field55);
    // The chip's cryptogram, under the card's own key, over the amount, currency, unpredictable
    // number and ATC its field 55 carries.
    const auto field55Bytes = sim::emvcard::bytesOf(field55);
    const auto tlvs = field55Bytes ? sim::emvcard::parseTlv(*field55Bytes) : std::nullopt;
    // Gives nullopt alike for field 55 that does not parse, a tag that is absent and a value that
    // does not convert to bytes.
    const auto tag = [&](const char* name) -> std::optional<Bytes> {
      const auto value = tlvs ? sim::emvcard::find(*tlvs, name) : std::nullopt;
      return value ? sim::emvcard::bytesOf(*value) : std::nullopt;
    };
    const auto cryptogram = tag("9F26"), amountField = tag("9F02"), currency = tag("5F2A"),
               unpredictable = tag("9F37"), atc = tag("9F36");
    // Without this check the amount is still passed on, possibly as nullopt, and the once key
    // falls back to the block's randoms.
    if (verifyCryptogram) {
      if (!cryptogram || !amountField || !currency || !unpredictable || !atc || !amount)
        return badCryptogram("the chip data lacks its cryptogram or what it covers");
      const sim::TestCard* card = nullptr;
      for (const auto& c : readers.cards)
        if (c.pan == track->pan) card = &c;
      const auto cardKey = card ? sim::emvcard::anyChipKeyOf(*card) : std::nullopt;
      const Bytes expected =
          cardKey ? sim::emvcard::arqc(*cardKey, *amountField, *currency, *unpredictable, *atc) : Bytes{};
      // A card that is not on file or has no chip key leaves the expected value empty and is
      // refused here too.
      if (expected.empty() || !constantTimeEquals(toHex(expected), toHex(*cryptogram)))
        return badCryptogram("the chip's cryptogram does not verify");
      // 0156 is the ISO 4217 number of the yuan, padded to two bytes. Testing it after the
      // cryptogram means that the currency is one the cryptogram covers.
      if (toHex(*currency) != "0156") return badCryptogram("not an amount in yuan");
      // Made from the chip's own values, so the same cryptogram sent again in a block with new
      // randoms still gets the same once key.
      chipOnce = "chip|" + track->pan + "|" + toHex(*atc) + "|" + toHex(*cryptogram);
    }
  }
  // The card number must come from the decrypted track, because a chip block has none in the
  // clear.
  auto pin = decryptSessionKeyPin(keys->pin, block->pinBlock, track->pan);
  if (!pin) return unreadable("the PIN block does not open");

  Bytes identity = block->identity;
  // In this mode the MAC covers the two numbers each zero-filled to a fixed width, 10 and 8 bytes,
  // instead of the identity as the block carries it. The hardware serial does not stand in for a
  // missing terminal number here, which gives ten zero bytes.
  if (macIdentity == SessionKeyMacIdentity::PaddedFields) {
    auto terminal = paddedDigits(reader->raw.getString("terminalId"), 20);
    auto psam = paddedDigits(reader->psam, 16);
    if (!terminal || !psam) return unreadable("the reader's terminal or PSAM number is too long");
    identity = *terminal;
    identity.insert(identity.end(), psam->begin(), psam->end());
  }
  CardDecode r;
  r.result = CardDecode::Result::Decoded;
  r.card.reader = reader->name;
  r.card.pan = track->pan;
  r.card.expiry = track->expiry;
  r.card.serviceCode = track->serviceCode;
  r.card.pin = *pin;
  r.card.chipAmountFen = amount;
  // A stripe block is bound to its order by its MAC; its randoms make it unique all the same.
  r.card.onceKey = !chipOnce.empty() ? chipOnce
                                     : "skb|" + std::string(family) + "|" + toHex(block->dataRandom) + "|" +
                                           toHex(block->pinRandom) + "|" + toHex(block->macRandom);
  // The function runs after this one has returned, so it holds copies of the block, the master key
  // and the identity. A decoded result alone does not show that the MAC matches; that is known
  // only once this is called with the order id and serial.
  r.card.boundTo = [b = *block, m = *master, identity](const std::string& orderId, const std::string& serial) {
    return sessionKeyMacMatches(b, m, serial, orderId, identity);
  };
  return r;
}

}  // namespace lumo::sandbox
