/*
 * Builds the encrypted card blocks of a simulated reader and opens them again. A chip block is a
 * TLV record encrypted under the data key of its KSN, with that KSN in clear in front; a stripe
 * block is the swipe reader's card message, with a PIN section behind it if there is a PIN.
 * Building starts from the initial key and opening from the base key, and both must reach the same
 * transaction key through the KSN. The first byte tells the two kinds apart. Builders report
 * failure by an empty result, while open gives a reason. Nothing is kept between calls.
 */
#include "sim/readers/integrated/EmvCardBlock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/core/Clock.h"
#include "platform/core/SecureRandom.h"
#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo::sim::emvcard {

namespace crypto = platform::crypto;

namespace {

constexpr uint8_t kChipBlockKind = 0x02;
constexpr uint8_t kStripeMessageKind = 0x01;
constexpr size_t kBlockKsnBytes = 10;
// One byte for the kind, then eight single-byte fields; the lengths used for finding the parts are
// bytes 3 to 8.
constexpr size_t kStripeHeader = 9;
constexpr size_t kStripeTail = 4 + 8;  // expiry characters, MAC
// The section is this tag, the length 08 and eight encrypted bytes, ten bytes in all.
constexpr uint8_t kPinSectionTag = 0x99;

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

Bytes zeroPadded(Bytes data) {
  data.resize((data.size() + 7) / 8 * 8, 0x00);
  return data;
}

// Digits packed two to a byte, F-padded.
Bytes packed(std::string digits) {
  // The filler must go at the end: 123 becomes 12 3F here, while bytesOf alone would put a zero in
  // front and give 01 23.
  if (digits.size() % 2) digits += "F";
  return bytesOf(digits).value_or(Bytes{});
}

std::string unpacked(const Bytes& b) {
  std::string text = hex(b);
  while (!text.empty() && text.back() == 'F') text.pop_back();
  return text;
}

// The clear block is wiped as soon as it has been encrypted; a failed encryption gives an empty
// result.
Bytes encryptedPinBlock(const std::string& pin, const std::string& pan, const Bytes& key) {
  Bytes clear = pinBlock(pin, pan);
  Bytes out = crypto::tdesEcbEncrypt(key, clear).value_or(Bytes{});
  crypto::wipe(clear);
  return out;
}

// Hex letters in a field meant to be decimal give -1. Its caller passes 12 digits, far below the
// int64_t limit.
int64_t packedNumber(const std::string& digits) {
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<OpenedBlock> fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return std::nullopt;
}

// The stripe message's length from its header fields, or 0 when the header is short.
size_t stripeMessageLength(const Bytes& b) {
  if (b.size() < kStripeHeader) return 0;
  // With 32 bytes of track 2, 8 of random number, an 18-byte KSN field and a 16-digit PAN this is
  // 9 + 32 + 8 + 18 + 16 + 12 = 95. The block may still be shorter than its header says, so ksnOf
  // compares the two.
  return kStripeHeader + b[3] + b[4] + b[5] + b[6] + b[7] + b[8] + kStripeTail;
}

}  // namespace

// The text has to be upper case: unpacked looks for 'F', open for 'D', and find compares tags such
// as DF21 letter by letter.
std::string hex(const Bytes& bytes) {
  return crypto::hexEncode(bytes, true);
}

// An odd number of digits gets a leading zero, as for a number: ABC becomes 0A BC. Text that is
// not hex gives nullopt.
std::optional<Bytes> bytesOf(const std::string& hexText) {
  return crypto::hexDecode(hexText.size() % 2 ? "0" + hexText : hexText);
}

// The length is counted in bytes, not hex digits. 127 bytes give 7F, 128 give 81 80 and 300 give
// 82 01 2C; two length bytes reach up to 65535. The tag is copied as given.
std::string tlv(const std::string& tag, const std::string& valueHex) {
  const size_t n = (valueHex.size() + 1) / 2;
  std::string length;
  if (n < 0x80)
    length = hex({static_cast<uint8_t>(n)});
  else if (n < 0x100)
    length = "81" + hex({static_cast<uint8_t>(n)});
  else
    length = "82" + hex({static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)});
  return tag + length + (valueHex.size() % 2 ? "0" + valueHex : valueHex);
}

// Reads one level only: the value of a nested tag stays hex text, and the caller parses it again.
// A cut element makes the whole result nullopt, while empty input gives an empty list.
std::optional<std::vector<std::pair<std::string, std::string>>> parseTlv(const Bytes& d) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at < d.size()) {
    const size_t tagAt = at;
    // Low five bits all set mean that the tag goes on, and each further byte with its top bit set
    // adds another. So 9F 26 is one tag, while 95 stands alone.
    if ((d[at++] & 0x1F) == 0x1F)
      while (at < d.size() && (d[at++] & 0x80)) {
      }
    const size_t tagEnd = at;
    if (at >= d.size()) return std::nullopt;
    size_t length = d[at++];
    if (length == 0x81 || length == 0x82) {
      const size_t bytes = length - 0x80;
      if (at + bytes > d.size()) return std::nullopt;
      // The length bytes come high byte first: 82 01 2C gives 1 * 256 + 44 = 300.
      length = 0;
      for (size_t i = 0; i < bytes; ++i) length = length << 8 | d[at++];
    } else if (length > 0x80) {
      return std::nullopt;
    }
    if (at + length > d.size()) return std::nullopt;
    const auto from = [&d](size_t i) { return d.begin() + static_cast<std::ptrdiff_t>(i); };
    out.emplace_back(hex(Bytes(from(tagAt), from(tagEnd))), hex(Bytes(from(at), from(at + length))));
    at += length;
  }
  return out;
}

// The first match wins. A tag present with no value gives an empty string, which differs from
// nullopt for a missing tag.
std::optional<std::string> find(const std::vector<std::pair<std::string, std::string>>& tlvs, const std::string& tag) {
  for (const auto& [t, v] : tlvs)
    if (t == tag) return v;
  return std::nullopt;
}

// Unlike the data key, the variant is used as it is, without encrypting it under itself. It has to
// equal what GetPinKeyVar derives from the base key, or pinOf cannot read the PIN.
Bytes pinKey(const Bytes& ipek, const Bytes& ksn) {
  Bytes key = SimSwipeReader::transactionKey(ipek, ksn);
  if (key.size() == 16) {
    key[7] ^= 0xFF;
    key[15] ^= 0xFF;
  }
  return key;
}

// XORs a PIN field with an account field. PIN 1234 gives 041234FFFFFFFFFF; PAN 4111111111111111
// gives 0000111111111111, the twelve digits before the last one; the result is 041225EEEEEEEEEE.
Bytes pinBlock(const std::string& pin, const std::string& pan) {
  std::string field = "0" + std::to_string(pin.size() % 16) + pin;
  field.resize(16, 'F');
  std::string account = pan.size() > 13 ? pan.substr(pan.size() - 13, 12) : std::string(12, '0');
  account = "0000" + account;
  Bytes a = bytesOf(field).value_or(Bytes(8, 0xFF));
  const Bytes b = bytesOf(account).value_or(Bytes(8, 0x00));
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] ^= b[i];
  crypto::wipe(field);
  return a;
}

std::string pinOf(const Bytes& clearBlock, const std::string& pan) {
  if (clearBlock.size() != 8) return {};
  Bytes field = pinBlock("", pan);  // the account part with an empty PIN field
  Bytes emptyField = bytesOf("00FFFFFFFFFFFFFF").value_or(Bytes{});
  // pinBlock with no PIN is 00FFFFFFFFFFFFFF XOR the account part. XORing the constant again
  // leaves the account part alone, and that takes the PAN out of the clear block.
  for (size_t i = 0; i < 8; ++i) field[i] = static_cast<uint8_t>(clearBlock[i] ^ field[i] ^ emptyField[i]);
  std::string text = hex(field);
  crypto::wipe(field);
  // A first digit other than 0 is no PIN field of this form; 99 then falls outside 4 to 12 and
  // leads to an empty PIN.
  const size_t n = text[0] == '0' ? static_cast<size_t>(std::stoi(text.substr(1, 1), nullptr, 16)) : 99;
  std::string pin = n >= 4 && n <= 12 ? text.substr(2, n) : std::string();
  crypto::wipe(text);
  // With a wrong key or PAN the field is mostly noise, so a letter among the supposed digits also
  // means no PIN.
  if (!std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  return pin;
}

// The order of the fields is part of the result, so whoever checks the cryptogram must join them
// the same way. Sizes of 6, 2, 4 and 2 bytes make 14, padded to 16; the second cipher block is the
// cryptogram.
Bytes arqc(const Bytes& cardKey, const Bytes& amount, const Bytes& currency, const Bytes& unpredictable,
           const Bytes& atc) {
  if (cardKey.size() != 16) return {};
  Bytes data = amount;
  append(data, currency);
  append(data, unpredictable);
  append(data, atc);
  const auto chain = crypto::tdesCbcEncrypt(cardKey, Bytes(8, 0), zeroPadded(data));
  if (!chain || chain->size() < 8) return {};
  return Bytes(chain->end() - 8, chain->end());
}

// A key of the wrong length counts as no key, the same as a missing one.
std::optional<Bytes> cardKeyOf(const TestCard& card) {
  auto key = bytesOf(card.raw.getString("cardKey"));
  if (!key || key->size() != 16) return std::nullopt;
  return key;
}

// Prefers cardKey and falls back to emvKey. chipBlock does not use this fallback: it needs
// cardKey.
std::optional<Bytes> anyChipKeyOf(const TestCard& card) {
  if (auto key = cardKeyOf(card)) return key;
  auto key = bytesOf(card.raw.getString("emvKey"));
  if (!key || key->size() != 16) return std::nullopt;
  return key;
}

Bytes kernelFieldFiftyFive(const TestCard& card, int64_t amount, const std::string& serial, uint16_t atc,
                           const std::string& psam) {
  char amountDigits[24];
  // The clamp keeps the text at exactly 12 digits, which is why the decoded value is used below
  // without a check. An amount of 1234 becomes 00 00 00 00 12 34, and a negative one becomes 0.
  std::snprintf(amountDigits, sizeof amountDigits, "%012lld",
                static_cast<long long>(std::clamp<int64_t>(amount, 0, 999999999999LL)));
  const Bytes amountBcd = *crypto::hexDecode(amountDigits);
  // Short serials are filled at the end: 123 becomes 12 30 00 00. Characters after the eighth are
  // ignored.
  std::string serialDigits = serial.substr(0, 8);
  serialDigits.resize(8, '0');
  const Bytes serialBcd = crypto::hexDecode(serialDigits).value_or(Bytes(4, 0));
  const Bytes atcBytes{static_cast<uint8_t>(atc >> 8), static_cast<uint8_t>(atc)};
  // The card's ARQC under its own key over amount, currency, unpredictable number (the serial the
  // phone gave) and ATC; a card without a key of its own answers one nobody can verify.
  const auto key = anyChipKeyOf(card);
  Bytes cryptogram = key ? arqc(*key, amountBcd, {0x01, 0x56}, serialBcd, atcBytes) : Bytes{};
  if (cryptogram.empty()) cryptogram = platform::SecureRandom::bytes(8);
  char date[8];
  const time_t now =
      std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::wallNow().time_since_epoch()).count();
  // The date is taken in UTC, so around midnight it can differ from the local one.
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(date, sizeof date, "%y%m%d", &tm);
  char sequence[16];
  // The counter is written here as decimal digits, while tag 9F36 holds it in binary: ATC 258 is
  // 00000258 here and 01 02 there.
  std::snprintf(sequence, sizeof sequence, "%08u", static_cast<unsigned>(atc));
  // The last eight characters go out as character codes, not as packed digits; a shorter psam is
  // replaced by eight '0' characters.
  const std::string ifd = psam.size() >= 8 ? psam.substr(psam.size() - 8) : std::string(8, '0');
  // The amount, currency, serial number and ATC must be the same values that went into the
  // cryptogram, or it cannot be recomputed from this field. A change of currency has to be made
  // both here and in the arqc call.
  std::string f =
      tlv("9F26", hex(cryptogram)) + tlv("9F27", "80") + tlv("9F10", "07010103A0A000010A010000000000") +
      tlv("9F37", hex(serialBcd)) + tlv("9F36", hex(atcBytes)) + tlv("95", "0000000000") + tlv("9A", date) +
      tlv("9C", "00") + tlv("9F02", hex(amountBcd)) + tlv("5F2A", "0156") + tlv("82", "7C00") +
      tlv("9F1A", "0156") + tlv("9F03", "000000000000") + tlv("9F33", "E0E1C8") + tlv("9F34", "420300") +
      tlv("9F35", "22") + tlv("9F1E", hex(Bytes(ifd.begin(), ifd.end()))) + tlv("84", "A000000333010101") +
      tlv("9F09", "0020") + tlv("9F41", sequence) + tlv("5F34", "01");
  return bytesOf(f).value_or(Bytes{});
}

Bytes chipBlock(const TestCard& card, const ChipInput& in) {
  const auto key = cardKeyOf(card);
  // Without the card's own key there is no cryptogram to build, and the KSN must fill its fixed
  // ten bytes, as ksnOf and open count on that offset.
  if (!key || in.ksn.size() != kBlockKsnBytes) return {};
  const Bytes atc{static_cast<uint8_t>(in.atc >> 8), static_cast<uint8_t>(in.atc & 0xFF)};
  // Everything the cryptogram was computed over travels beside it, so the receiver can compute it
  // again.
  std::string field55 = tlv("9F02", hex(in.amount)) + tlv("5F2A", hex(in.currency)) + tlv("9C", hex({in.type})) +
                        tlv("9F37", hex(in.unpredictable)) + tlv("9F36", hex(atc)) + tlv("9F27", "80") +
                        tlv("9F26", hex(arqc(*key, in.amount, in.currency, in.unpredictable, atc)));
  std::string record = tlv("5A", hex(packed(card.pan))) +
                       tlv("57", hex(packed(card.pan + "D" + card.expiry + card.serviceCode))) +
                       tlv("DF21", hex(in.orderId)) + tlv("55", field55);
  // The PIN is encrypted twice: first under the PIN key, then with the whole record under the data
  // key. Opening the record therefore does not reveal the PIN.
  if (in.pin) record += tlv("99", hex(encryptedPinBlock(*in.pin, card.pan, pinKey(in.ipek, in.ksn))));
  // The number of padding bytes is not stored; open finds it by trial.
  Bytes plain = zeroPadded(bytesOf(record).value_or(Bytes{}));
  crypto::wipe(record);
  const auto sealed = crypto::tdesCbcEncrypt(SimSwipeReader::dataKey(in.ipek, in.ksn), Bytes(8, 0), plain);
  crypto::wipe(plain);
  if (!sealed) return {};
  // In clear stand the kind, ten KSN bytes and a two-byte length, high byte first, 13 bytes in
  // all; 160 encrypted bytes are announced as 00 A0.
  Bytes out{kChipBlockKind};
  append(out, in.ksn);
  out.push_back(static_cast<uint8_t>(sealed->size() >> 8));
  out.push_back(static_cast<uint8_t>(sealed->size() & 0xFF));
  append(out, *sealed);
  return out;
}

// A 16-digit PAN keeps its first six and last four digits with six stars between, so its length
// stays visible.
std::string maskedPan(const std::string& pan) {
  if (pan.size() < 10) return pan;
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

// Amount and currency appear here in clear as well as inside the encrypted block, for a receiver
// without the key. A failed block gives an empty string rather than a part without card data.
std::string onlineCardPart(const TestCard& card, const ChipInput& in, const std::string& blockTag, bool wrap70) {
  const Bytes block = chipBlock(card, in);
  if (block.empty()) return {};
  const std::string masked = maskedPan(card.pan);
  const std::string inner = tlv("C4", hex(Bytes(masked.begin(), masked.end()))) + tlv(blockTag, hex(block)) +
                            tlv("9F02", hex(in.amount)) + tlv("5F2A", hex(in.currency));
  return wrap70 ? tlv("70", inner) : inner;
}

Bytes stripeBlock(const TestCard& card, const Bytes& ksn, const Bytes& ipek, const Bytes& randomNumber,
                  const std::optional<std::string>& pin) {
  auto message = SimSwipeReader::cardMessage(card, ksn, SimSwipeReader::dataKey(ipek, ksn), randomNumber);
  if (!message) return {};
  // The section goes behind the finished message, so neither the header lengths nor the MAC cover
  // it, and the message's size limit does not count its ten bytes.
  if (pin) {
    message->push_back(kPinSectionTag);
    message->push_back(0x08);
    append(*message, encryptedPinBlock(*pin, card.pan, pinKey(ipek, ksn)));
  }
  return *message;
}

// For a chip block only the kind and KSN have to be present, and open checks the rest. A stripe
// block must be as long as its header says, which open relies on when it cuts out fields.
std::optional<Bytes> ksnOf(const Bytes& b) {
  if (!b.empty() && b[0] == kChipBlockKind && b.size() >= 1 + kBlockKsnBytes)
    return Bytes(b.begin() + 1, b.begin() + 1 + kBlockKsnBytes);
  const size_t length = stripeMessageLength(b);
  if (b.empty() || b[0] != kStripeMessageKind || length == 0 || b.size() < length || b[7] < kBlockKsnBytes)
    return std::nullopt;
  // The KSN field follows the header, the three tracks and the random number; only its first ten
  // bytes are the KSN, the rest is filler.
  const size_t at = kStripeHeader + b[3] + b[4] + b[5] + b[6];
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + kBlockKsnBytes));
}

// `why` may be null and is written only on failure. A wrong base key shows up as data that makes
// no sense after decryption, not as an error of its own.
std::optional<OpenedBlock> open(const Bytes& b, const Bytes& bdk, std::string* why) {
  const auto ksn = ksnOf(b);
  if (!ksn) return fail(why, "not a card block");
  const auto dataKey = rivar::GA_DUKPTServer::GetDataKey(*ksn, bdk);
  if (!dataKey) return fail(why, "no transaction key");
  OpenedBlock o;
  o.ksn = *ksn;
  if (b[0] == kChipBlockKind) {
    o.chip = true;
    const size_t at = 1 + kBlockKsnBytes;
    if (b.size() < at + 2) return fail(why, "short chip block");
    const size_t n = static_cast<size_t>(b[at] << 8 | b[at + 1]);
    // The length must be whole cipher blocks and match the block exactly, so trailing bytes are
    // refused here, unlike after a stripe message.
    if (n == 0 || n % 8 || b.size() != at + 2 + n) return fail(why, "chip block length");
    auto plain = crypto::tdesCbcDecrypt(*dataKey, Bytes(8, 0),
                                        Bytes(b.begin() + static_cast<std::ptrdiff_t>(at + 2), b.end()));
    if (!plain) return fail(why, "the chip record does not decrypt");
    // The record, then up to 7 zero bytes of padding (its own last byte may be zero too).
    std::optional<std::vector<std::pair<std::string, std::string>>> record;
    // Tries with 0, 1, 2 and more bytes dropped until the rest parses. With three zero bytes of
    // padding, the first try reads 00 00 as an empty element and fails on the single 00 left;
    // dropping one byte then succeeds.
    for (size_t pad = 0; pad < 8 && pad < plain->size() && !record; ++pad) {
      // A byte may be dropped only if it is zero, so real data is not cut away to make the record
      // parse.
      if (pad > 0 && (*plain)[plain->size() - pad] != 0x00) break;
      record = parseTlv(Bytes(plain->begin(), plain->end() - static_cast<std::ptrdiff_t>(pad)));
      // Noise from a wrong key can parse by chance; asking for tag 55 makes that far less likely
      // to pass.
      if (record && !find(*record, "55")) record.reset();
    }
    crypto::wipe(*plain);
    if (!record) return fail(why, "the chip record does not decrypt under the transaction key");
    const auto track2 = find(*record, "57");
    const auto f55 = find(*record, "55");
    const auto inner = f55 ? parseTlv(bytesOf(*f55).value_or(Bytes{})) : std::nullopt;
    if (!track2 || !inner) return fail(why, "the chip record lacks track 2 or field 55");
    const std::string t2 = unpacked(bytesOf(*track2).value_or(Bytes{}));
    const size_t sep = t2.find('D');
    // After the separator come four expiry and three service code digits, so the text must reach
    // at least sep + 8 characters.
    if (sep == std::string::npos || sep < 12 || t2.size() < sep + 8) return fail(why, "bad track 2 equivalent");
    o.pan = t2.substr(0, sep);
    o.expiry = t2.substr(sep + 1, 4);
    o.serviceCode = t2.substr(sep + 5, 3);
    // A missing tag and unreadable hex both give empty bytes, so a caller has to check the sizes.
    const auto field = [&](const char* tag) { return bytesOf(find(*inner, tag).value_or("")).value_or(Bytes{}); };
    o.amount = field("9F02");
    o.currency = hex(field("5F2A"));
    o.unpredictable = field("9F37");
    o.atc = field("9F36");
    o.arqc = field("9F26");
    // The chip's unpredictable number takes the place of the stripe's random number, so callers
    // can read one field for both kinds.
    o.randomNumber = o.unpredictable;
    o.orderId = bytesOf(find(*record, "DF21").value_or("")).value_or(Bytes{});
    // 00 00 00 00 12 34 gives 1234. With another size or a hex letter inside, amountMinor stays as
    // it was while the raw bytes are still returned.
    if (o.amount.size() == 6) {
      const int64_t amount = packedNumber(hex(o.amount));
      if (amount >= 0) o.amountMinor = amount;
    }
    if (const auto pin = find(*record, "99")) o.encryptedPin = bytesOf(*pin);
    return o;
  }
  // A stripe message: track 2 under the data key, then the fields after the tracks.
  const size_t t1 = b[3], t2 = b[4], t3 = b[5], randomLength = b[6];
  if (t2 == 0 || t2 % 8) return fail(why, "no encrypted track 2");
  const auto plain = crypto::tdesCbcDecrypt(*dataKey, Bytes(8, 0),
                                            Bytes(b.begin() + static_cast<std::ptrdiff_t>(kStripeHeader + t1),
                                                  b.begin() + static_cast<std::ptrdiff_t>(kStripeHeader + t1 + t2)));
  std::string track;
  if (plain)
    for (uint8_t ch : *plain) {
      // Ends at zero padding, at 0xFF or at the end sentinel '?'. cardMessage writes no sentinels,
      // but a track that has them is read as well.
      if (ch == 0x00 || ch == 0xFF || ch == '?') break;
      track.push_back(static_cast<char>(ch));
    }
  if (!track.empty() && track.front() == ';') track.erase(0, 1);
  const size_t sep = track.find('=');
  // This is the test for a wrong key: only digits and '=' may appear, with 12 to 19 digits before
  // the first '=' and at least seven characters after it.
  if (sep == std::string::npos || sep < 12 || sep > 19 || track.size() < sep + 8 ||
      !std::all_of(track.begin(), track.end(), [](char c) { return (c >= '0' && c <= '9') || c == '='; }))
    return fail(why, "track 2 does not decrypt under the transaction key");
  o.pan = track.substr(0, sep);
  o.expiry = track.substr(sep + 1, 4);
  o.serviceCode = track.substr(sep + 5, 3);
  crypto::wipe(track);
  // The random number starts after all three tracks, so their lengths count even though only track
  // 2 is decrypted.
  const size_t randomAt = kStripeHeader + t1 + t2 + t3;
  o.randomNumber.assign(b.begin() + static_cast<std::ptrdiff_t>(randomAt),
                        b.begin() + static_cast<std::ptrdiff_t>(randomAt + randomLength));
  const size_t end = stripeMessageLength(b);
  // The PIN section is recognised by its tag and length right behind the MAC. Other trailing bytes
  // are ignored and leave encryptedPin unset.
  if (b.size() >= end + 10 && b[end] == kPinSectionTag && b[end + 1] == 0x08)
    o.encryptedPin = Bytes(b.begin() + static_cast<std::ptrdiff_t>(end + 2), b.begin() + static_cast<std::ptrdiff_t>(end + 10));
  return o;
}

// Needs a block that open has filled, because the KSN selects the key and the PAN is part of the
// PIN block. A missing PIN and one that does not decrypt to 4 to 12 digits both give nullopt.
std::optional<std::string> pinOf(const OpenedBlock& opened, const Bytes& bdk) {
  if (!opened.encryptedPin || opened.encryptedPin->size() != 8) return std::nullopt;
  const auto key = rivar::GA_DUKPTServer::GetPinKeyVar(opened.ksn, bdk);
  if (!key) return std::nullopt;
  auto clear = crypto::tdesEcbDecrypt(*key, *opened.encryptedPin);
  if (!clear) return std::nullopt;
  std::string pin = pinOf(*clear, opened.pan);
  crypto::wipe(*clear);
  if (pin.empty()) return std::nullopt;
  return pin;
}

}  // namespace lumo::sim::emvcard
