// The "FA00"/"FB00" session-key blocks: key derivation (known answers), the block reader, the
// PIN block, the MAC and the whole decode against a reader file. Blocks are built here field by
// field the way a reader lays them out, with keys derived here from the master key directly.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>

#include "platform/crypto/Crypto.h"
#include "sim/readers/integrated/EmvCardBlock.h"
#include "sim/readers/ovrin/OvrinCardCrypto.h"
#include "sim/sandbox/cards/SessionKeyBlocks.h"

namespace lumo::sandbox::test {
namespace {

namespace pc = lumo::platform::crypto;

// Used both to derive keys here and as the mainKey in the reader files, so that the decoder
// arrives at the same session keys.
const Bytes kMaster = *fromHex("0123456789ABCDEFFEDCBA9876543210");
constexpr const char* kTerminal = "12345678";
constexpr const char* kPsam = "8800000000000042";
constexpr const char* kPan = "6222600110012345678";
constexpr const char* kOrder = "20261213000000000001";
constexpr const char* kSerial = "000123";

// Takes the characters themselves as bytes, "3012" becoming 33 30 31 32; fromHex would pack the
// same text into two bytes.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// An odd digit count first gets an F to complete the byte, then zeros fill up to the multiple,
// which counts bytes. A 19-digit card number behind its two-digit length is 21 digits, 22 with the
// F, and 32 digits or 16 bytes after filling to 8.
Bytes zeroFilled(std::string text, size_t multiple) {
  if (text.size() % 2) text += "F";
  text.resize((text.size() + 2 * multiple - 1) / (2 * multiple) * (2 * multiple), '0');
  return *fromHex(text);
}
// v as exactly `digits` upper-case hex digits (the blocks' length fields).
std::string hex2(size_t v, int digits) {
  // Digits are written from the right, so 24 in four digits is "0018". A value too large for the
  // width silently loses its high digits.
  std::string out(static_cast<size_t>(digits), '0');
  for (size_t i = out.size(); i-- > 0; v >>= 4) out[i] = "0123456789ABCDEF"[v & 0xF];
  return out;
}

// The session key of a random, computed here: R | FF | serial BCD, then with its complement.
Bytes keyOf(const Bytes& random, const std::string& serial = kSerial) {
  Bytes d = cat({random, {0xFF}, *fromHex(serial.substr(0, 6))});
  // The second half is the first with its bits flipped. Random 1A2B3C4D and serial 000123 give
  // 1A2B3C4DFF000123, then E5D4C3B200FFFEDC, and both halves are encrypted under the master key.
  for (size_t i = 0; i < 8; ++i) d.push_back(static_cast<uint8_t>(~d[i]));
  return *pc::tdesEcbEncrypt(kMaster, d);
}
// The input is zero-filled to whole 8-byte blocks, the blocks are XORed into one, and that one is
// encrypted once; the first four bytes are the MAC. It is not a chained MAC, so the order of whole
// blocks does not affect the result.
Bytes macOf(const Bytes& key, Bytes input) {
  input.resize((input.size() + 7) / 8 * 8, 0);
  Bytes x(8, 0);
  for (size_t i = 0; i < input.size(); ++i) x[i % 8] ^= input[i];
  Bytes e = *pc::tdesEcbEncrypt(key, x);
  return Bytes(e.begin(), e.begin() + 4);
}
// PIN 123456 gives 06123456FFFFFFFF. The twelve digits before the card number's last one,
// 011001234567, are XORed in behind four zeros, giving 06123546FEDCBA98 before encryption. The
// length takes one digit, so PINs of more than nine digits do not fit, and the card number needs
// at least 13 digits.
Bytes pinBlockOf(const Bytes& key, const std::string& pin, const std::string& pan) {
  std::string t = "0" + std::to_string(pin.size()) + pin;
  t.resize(16, 'F');
  Bytes b = *fromHex(t);
  Bytes f = *fromHex("0000" + pan.substr(pan.size() - 13, 12));
  for (size_t i = 0; i < 8; ++i) b[i] ^= f[i];
  return *pc::tdesEcbEncrypt(key, b);
}

// The reader file below gives the test card this same key; the decoder needs it to check the
// cryptogram in field 55.
const Bytes kCardKey = *fromHex("00112233445566778899AABBCCDDEEFF");

// A chip's field 55 as a kernel answers it: amount, currency, unpredictable number, ATC and the
// card's ARQC over them (`arqcFen`: the amount the cryptogram was made for, when another).
std::string field55Of(int64_t fen, uint16_t atc = 7, std::optional<int64_t> arqcFen = std::nullopt) {
  char amount[16], signedAmount[16];
  // Twelve decimal digits, zero-filled on the left, are the form of the amount in tag 9F02: 1234
  // fen is 000000001234.
  std::snprintf(amount, sizeof amount, "%012lld", static_cast<long long>(fen));
  std::snprintf(signedAmount, sizeof signedAmount, "%012lld", static_cast<long long>(arqcFen.value_or(fen)));
  // The transaction counter goes high byte first, so 300 becomes 01 2C.
  const Bytes un = {0x12, 0x34, 0x56, 0x78},
              atcBytes = {static_cast<uint8_t>(atc >> 8), static_cast<uint8_t>(atc)};
  // The cryptogram covers the signed amount, while 9F02 below carries fen. When arqcFen differs,
  // the data claims one amount and is signed for another. 9F26 is written first, and a test below
  // that alters the cryptogram by position relies on that.
  const Bytes arqc = sim::emvcard::arqc(kCardKey, *fromHex(signedAmount), {0x01, 0x56}, un, atcBytes);
  return sim::emvcard::tlv("9F26", toHex(arqc)) + sim::emvcard::tlv("9F27", "80") +
         sim::emvcard::tlv("9F37", toHex(un)) + sim::emvcard::tlv("9F36", toHex(atcBytes)) +
         sim::emvcard::tlv("9F02", amount) + sim::emvcard::tlv("5F2A", "0156");
}

// A card read as a reader writes it.
struct Read {
  bool chip = false;
  std::string pan = kPan;
  std::string track3 = {};     // stripe: track 3 text, "" for none
  std::string pin = "123456";  // "" for a chip read without PIN (eight zero bytes)
  std::string serial = kSerial;
  std::string order = kOrder;
  // Three ASCII digits here; a test also uses two raw bytes. The block header holds no length for
  // this part.
  Bytes sequence = bytesOf("001");
  Bytes identity = *fromHex(std::string(kTerminal) + kPsam);
  // Kept apart from identity so that a test can compute the MAC over a form other than the one the
  // block carries.
  Bytes macIdentity = *fromHex(std::string(kTerminal) + kPsam);
  std::function<void(Bytes&)> spoil = {};  // changes the block after it is made
  std::string field55 = field55Of(1234);   // chip: the kernel's data (hex)
};
// Four different randoms, for track data, card-number block, PIN and MAC, give four different
// session keys. A decoder that mixed them up would not get through.
const Bytes kRd = {0x11, 0x22, 0x33, 0x44}, kRb = {0x55, 0x66, 0x77, 0x88};
const Bytes kRp = {0x99, 0xAA, 0xBB, 0xCC}, kRm = {0xDD, 0xEE, 0x0F, 0x10};

std::string cardInfo(const Read& r) {
  // The card number, a D as separator, expiry 3012, service code 101 and four more digits: 31
  // characters for the 19-digit number.
  const std::string track2 = r.pan + "D3012101" + "0000";
  // Without a PIN the eight zero bytes go in as they are, not encrypted, which is how a reader of
  // the block can tell that none was taken.
  const Bytes pin = r.pin.empty() ? Bytes(8, 0) : pinBlockOf(keyOf(kRp, r.serial), r.pin, r.pan);
  Bytes data, block;
  if (!r.chip) {
    std::string t2 = track2, t3 = r.track3;
    // Track 2 is filled with F to at least 48 digits, 24 bytes, and track 3 to whole 8-byte
    // blocks: 104 digits become 112, or 56 bytes. Both are then encrypted as one piece.
    t2.resize(std::max<size_t>(48, t2.size()), 'F');
    if (!t3.empty()) t3.resize((t3.size() + 15) / 16 * 16, 'F');
    data = *pc::tdesEcbEncrypt(keyOf(kRd, r.serial), *fromHex(t2 + t3));
    // The header gives the track lengths in bytes after filling, so 24 and 0 for track 2 alone,
    // then 12 for the identity and 19 for the card number, which a stripe block carries as plain
    // digits.
    block = cat({{0x00, static_cast<uint8_t>(t2.size() / 2), static_cast<uint8_t>(t3.size() / 2), 0x04,
                  static_cast<uint8_t>(r.identity.size()), static_cast<uint8_t>(r.pan.size())},
                 data, kRd, r.identity, bytesOf(r.pan), {0x0C}, pin, kRp, bytesOf("3012")});
  } else {
    const std::string& field55 = r.field55;
    // Each part is preceded by its length in hex digits, one byte for track 2 and two for field
    // 55. With 22 digits of field 55 that is 2 + 31 + 4 + 22 = 59, filled to 64 digits, or 32
    // bytes.
    data = *pc::tdesEcbEncrypt(keyOf(kRd, r.serial),
                               zeroFilled(hex2(track2.size(), 2) + track2 + hex2(field55.size(), 4) + field55, 8));
    Bytes panBlock = *pc::tdesEcbEncrypt(keyOf(kRb, r.serial), zeroFilled(hex2(r.pan.size(), 2) + r.pan, 8));
    // The chip header spends its first two bytes on the size of the encrypted data, and the card
    // number travels encrypted under its own random instead of in the clear.
    block = cat({{static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size()), 0x04, 0x04,
                  static_cast<uint8_t>(r.identity.size()), static_cast<uint8_t>(panBlock.size())},
                 data, kRd, r.identity, panBlock, kRb, r.sequence, {0x0C}, pin, kRp, bytesOf("3012")});
  }
  // The MAC covers the encrypted data, the PIN block, their randoms, the identity and the order.
  // The order is not carried in the block, so the decoder has to be told it; the serial enters
  // through the key.
  Bytes mac = macOf(keyOf(kRm, r.serial), cat({data, kRd, pin, kRp, r.macIdentity, bytesOf(r.order)}));
  block = cat({block, mac, kRm});
  // Runs after the MAC is in place, so a change is not covered by a fresh MAC. The byte count is
  // written afterwards from the spoilt block.
  if (r.spoil) r.spoil(block);
  return std::string(r.chip ? "FA00" : "FB00") + hex2(block.size(), 4) + toHex(block);
}

// One reader and one card built from the constants above. Passing another family keeps identity
// and keys the same, so that a test can vary the family alone.
sim::ReaderFile readerFile(const std::string& family = "zf200") {
  const std::string json =
      R"({"version":1,"cards":[{"id":"good","pan":")" + std::string(kPan) +
      R"(","expiry":"3012","name":"A/B","serviceCode":"101","pin":"123456","outcome":"approve","cardKey":")" +
      toHex(kCardKey) + R"("}],
    "readers":[{"name":"r1","family":")" +
      family + R"(","typeCode":23,"psam":")" + kPsam + R"(","terminalId":")" + kTerminal +
      R"(","mainKey":")" + toHex(kMaster) + R"("}]})";
  std::string why;
  auto f = sim::ReaderFile::parse(json, &why);
  EXPECT_TRUE(f) << why;
  return *f;
}

TEST(SessionKeyBlocks, KeysComeFromTheMasterKeyTheRandomAndSixDigitsOfTheSerial) {
  const Bytes random = {0x1A, 0x2B, 0x3C, 0x4D};
  // A fixed answer keeps this test independent of keyOf, which would repeat any misunderstanding
  // of the derivation.
  const Bytes known = *fromHex("72F11B3C83522F92D992F60C2F27D980");
  struct Case {
    const char* name;
    Bytes master;
    Bytes random;
    const char* serial;
    std::optional<Bytes> key;
  };
  const Case cases[] = {
      {"known answer", kMaster, random, "000123", known},
      {"only the first six digits count", kMaster, random, "0001239999", known},
      {"another random, another key", kMaster, {0x1A, 0x2B, 0x3C, 0x4E}, "000123", keyOf({0x1A, 0x2B, 0x3C, 0x4E})},
      {"serial of five digits", kMaster, random, "00012", std::nullopt},
      {"serial not digits", kMaster, random, "00A123", std::nullopt},
      {"random of three bytes", kMaster, {1, 2, 3}, "000123", std::nullopt},
      {"master key of 8 bytes", Bytes(8, 1), random, "000123", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sessionKey(c.master, c.random, c.serial), c.key);
  }
}

TEST(SessionKeyBlocks, PinBlockIsFormatZeroAndOpensOnlyForItsCard) {
  const Bytes key = keyOf(kRp);
  auto block = encryptSessionKeyPin(key, "1234", "4111111111111111");
  ASSERT_TRUE(block);
  // 041234FFFFFFFFFF XOR 0000111111111111 is 041225EEEEEEEEEE.
  EXPECT_EQ(toHex(*pc::tdesEcbDecrypt(key, *block)), "041225EEEEEEEEEE");
  EXPECT_EQ(decryptSessionKeyPin(key, *block, "4111111111111111"), "1234");
  // The twelve digits used now end in 2 instead of 1, so the last filler digit comes out as C
  // rather than F and the block is rejected.
  EXPECT_EQ(decryptSessionKeyPin(key, *block, "4111111111111129"), std::nullopt);  // another card
  // An empty PIN and a refusal are different answers: "" means that no PIN was entered, nullopt
  // that the block does not open.
  EXPECT_EQ(decryptSessionKeyPin(key, Bytes(8, 0), "4111111111111111"), "");      // no PIN taken
  EXPECT_EQ(encryptSessionKeyPin(key, "1234", "411111111111"), std::nullopt);       // 12 digits
  EXPECT_EQ(encryptSessionKeyPin(key, "123", "4111111111111111"), std::nullopt);
}

TEST(SessionKeyBlocks, MacIsTheCipherOfTheXorOfTheBlocks) {
  const Bytes key = keyOf(kRm);
  const Bytes a = *fromHex("0102030405060708"), b = *fromHex("1020304050607080");
  Bytes x(8);
  // The XOR is 1122334455667788, so one encryption of that must give the MAC of both blocks
  // together.
  for (size_t i = 0; i < 8; ++i) x[i] = a[i] ^ b[i];
  const Bytes e = *pc::tdesEcbEncrypt(key, x);
  EXPECT_EQ(sessionKeyMac(key, cat({a, b})), Bytes(e.begin(), e.begin() + 4));
  // An input of 9 bytes is zero-filled to 16.
  EXPECT_EQ(sessionKeyMac(key, cat({a, {0x10}})), sessionKeyMac(key, cat({a, {0x10}, Bytes(7, 0)})));
}

TEST(SessionKeyBlocks, ReaderTakesBothLayoutsAndRefusesBadShapes) {
  const std::string track3(104, '9');
  struct Case {
    const char* name;
    Read read;
    // Unlike spoil, which changes bytes before the count is written, edit changes the finished
    // text including prefix and byte count.
    std::function<std::string(std::string)> edit;  // on the card-data text
    bool ok;
    size_t dataBytes = 0;
    size_t sequenceBytes = 0;
  };
  // From the end of a block come the MAC random, MAC, expiry and PIN random of 4 bytes each, then
  // the 8-byte PIN block, which puts the 0C marker 25 bytes from the end. The plain card number of
  // a stripe block starts at 6 + 24 + 4 + 12 = 46. A track length of 20 is refused because it is
  // no multiple of 8.
  const Case cases[] = {
      {"stripe, track 2 only", {}, nullptr, true, 24},
      {"stripe with a track 3 of 104", {.track3 = track3}, nullptr, true, 24 + 56},
      {"chip, three-digit sequence number",
       {.chip = true, .field55 = "9F2608A1B2C3D4E5F60718"},
       nullptr,
       true,
       32,
       3},
      {"chip, two-byte sequence number",
       {.chip = true, .sequence = {0x00, 0x01}, .field55 = "9F2608A1B2C3D4E5F60718"},
       nullptr,
       true,
       32,
       2},
      {"lower case",
       {},
       [](std::string s) {
         for (char& c : s) c = static_cast<char>(std::tolower(c));
         return s;
       },
       true,
       24},
      {"byte count one short",
       {},
       [](std::string s) {
         s[7] = static_cast<char>(s[7] - 1);
         return s;
       },
       false},
      {"cut short",
       {},
       [](std::string s) {
         // Two digits are one whole byte, so the text is still valid hexadecimal and just the byte
         // count gives it away.
         s.resize(s.size() - 2);
         return s;
       },
       false},
      {"not hexadecimal", {}, [](std::string s) { return s.replace(20, 1, "G"); }, false},
      {"other prefix",
       {},
       [](std::string s) {
         s[1] = 'C';
         return s;
       },
       false},
      {"no PIN part marker", {.spoil = [](Bytes& b) { b[b.size() - 25] = 0x0D; }}, nullptr, false},
      {"track data not whole blocks", {.spoil = [](Bytes& b) { b[1] = 20; }}, nullptr, false},
      {"card number not digits", {.spoil = [](Bytes& b) { b[6 + 24 + 4 + 12] = 'x'; }}, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string info = cardInfo(c.read);
    if (c.edit) info = c.edit(info);
    std::string why;
    auto block = parseSessionKeyBlock(info, &why);
    ASSERT_EQ(block.has_value(), c.ok) << why;
    // For a refused block there is nothing to look at, and reading through the empty optional
    // would be undefined.
    if (!block) continue;
    EXPECT_EQ(block->data.size(), c.dataBytes);
    EXPECT_EQ(block->sequence.size(), c.sequenceBytes);
    EXPECT_EQ(block->identity, c.read.identity);
    EXPECT_EQ(block->pinRandom, kRp);
    EXPECT_EQ(block->macRandom, kRm);
    EXPECT_EQ(block->expiry, "3012");
  }
}

TEST(SessionKeyBlocks, DecodeOpensTheCardAndBindsItToItsOrderAndSerial) {
  const sim::ReaderFile file = readerFile();
  // The padded identity: terminal number in 20 and PSAM number in 16 characters.
  const Bytes padded = *fromHex(std::string(kTerminal) + std::string(12, '0') + kPsam);
  struct Case {
    const char* name;
    Read read;
    SessionKeyMacIdentity identity = SessionKeyMacIdentity::AsCarried;
    std::string decodeSerial = kSerial;
    CardDecode::Result result = CardDecode::Result::Decoded;
    const char* pin = "123456";
    // Whether the card answers for kOrder and kSerial. It is separate from result because a block
    // whose MAC does not fit still decodes.
    bool bound = true;
  };
  // A wrong MAC, order or MAC identity leaves the card Decoded but not bound, so callers must ask
  // boundTo as well. A changed serial or PIN random gives a wrong key and ends as Unreadable. In
  // the stripe case the last card digit turns from 8 to 9, still a digit, so it is the comparison
  // with the track that fails.
  const Case cases[] = {
      {"stripe", {}},
      {"stripe with track 3", {.track3 = std::string(104, '9')}},
      {"chip", {.chip = true}},
      {"chip without PIN", {.chip = true, .pin = ""}, SessionKeyMacIdentity::AsCarried, kSerial,
       CardDecode::Result::Decoded, ""},
      {"padded identity in the MAC", {.macIdentity = padded}, SessionKeyMacIdentity::PaddedFields},
      {"MAC made with the other identity", {.macIdentity = padded}, SessionKeyMacIdentity::AsCarried, kSerial,
       CardDecode::Result::Decoded, "123456", false},
      {"read for another order", {.order = "20261213000000000002"}, SessionKeyMacIdentity::AsCarried, kSerial,
       CardDecode::Result::Decoded, "123456", false},
      {"MAC altered", {.spoil = [](Bytes& b) { b[b.size() - 6] ^= 1; }}, SessionKeyMacIdentity::AsCarried, kSerial,
       CardDecode::Result::Decoded, "123456", false},
      {"PIN random altered (under the MAC)", {.spoil = [](Bytes& b) { b[b.size() - 14] ^= 1; }},
       SessionKeyMacIdentity::AsCarried, kSerial, CardDecode::Result::Unreadable},
      {"another serial", {}, SessionKeyMacIdentity::AsCarried, "000124", CardDecode::Result::Unreadable},
      {"chip, another serial", {.chip = true}, SessionKeyMacIdentity::AsCarried, "000124",
       CardDecode::Result::Unreadable},
      {"stripe card number not the track's", {.spoil = [](Bytes& b) { b[6 + 24 + 4 + 12 + 18] ^= 1; }},
       SessionKeyMacIdentity::AsCarried, kSerial, CardDecode::Result::Unreadable},
      {"chip card-number block altered", {.chip = true, .spoil = [](Bytes& b) { b[6 + 32 + 4 + 12] ^= 1; }},
       SessionKeyMacIdentity::AsCarried, kSerial, CardDecode::Result::Unreadable},
      {"reader not on file", {.identity = *fromHex(std::string(kTerminal) + "8800000000000043")},
       SessionKeyMacIdentity::AsCarried, kSerial, CardDecode::Result::NotMine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardDecode d = decodeSessionKeyBlock(cardInfo(c.read), file, c.decodeSerial, "zf200", c.identity);
    ASSERT_EQ(d.result, c.result) << d.reason;
    if (d.result != CardDecode::Result::Decoded) continue;
    EXPECT_EQ(d.card.reader, "r1");
    EXPECT_EQ(d.card.pan, kPan);
    EXPECT_EQ(d.card.expiry, "3012");
    EXPECT_EQ(d.card.serviceCode, "101");
    EXPECT_EQ(d.card.pin, c.pin);
    // Must be fatal, because calling an empty std::function throws.
    ASSERT_TRUE(d.card.boundTo);
    EXPECT_EQ(d.card.boundTo(kOrder, kSerial), c.bound);
    // Holds for each decoded row: a serial other than the one the block was made with must not
    // match, even when the MAC is right.
    EXPECT_FALSE(d.card.boundTo(kOrder, "000999"));
  }
  // Another family's reader with the same identity does not decode it; the registry does by prefix.
  EXPECT_EQ(decodeSessionKeyBlock(cardInfo({}), readerFile("r70"), kSerial, "zf200", SessionKeyMacIdentity::AsCarried)
                .result,
            CardDecode::Result::NotMine);
  // No family is passed here; the registry picks the decoder by the prefix and the card reports
  // the family of the reader it was found under.
  CardDecode viaRegistry = standardCardDecoders().decode(cardInfo({.chip = true}), file, kSerial);
  EXPECT_EQ(viaRegistry.result, CardDecode::Result::Decoded);
  EXPECT_EQ(viaRegistry.card.family, "zf200");
}

// The amount a chip card authorised (tag 9F02, fen) comes with the card, for the payment to be
// checked against, and only under a cryptogram of the card's own key over it: chip data without
// one, or whose amount is not the one the card signed, is refused as such.
TEST(SessionKeyBlocks, ChipDataCarriesTheAmountItsCryptogramCovers) {
  const sim::ReaderFile file = readerFile();
  std::string spoiltCryptogram = field55Of(1234);
  // The text starts with 9F2608, so position 8 lies in the second byte of the cryptogram. Choosing
  // between 0 and 1 ensures that the digit really changes.
  spoiltCryptogram[8] = spoiltCryptogram[8] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string field55;
    // The amount row field55Of(1, 7, 1234) claims 1 fen under a cryptogram made for 1234. Its tags
    // are well formed, so recomputing the cryptogram is what exposes it.
    std::optional<int64_t> fen;  // nullopt: refused for its cryptogram
  } cases[] = {
      {"small amount", field55Of(1234), 1234},
      {"large amount", field55Of(100000, 300), 100000},
      {"no amount", "9F2608A1B2C3D4E5F60718", std::nullopt},
      {"random cryptogram", "9F02060000000012349F2608A1B2C3D4E5F60718", std::nullopt},
      {"cryptogram altered", spoiltCryptogram, std::nullopt},
      {"amount not the one signed", field55Of(1, 7, 1234), std::nullopt},
      {"amount not BCD", "9F0206000000001A34", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardDecode d = decodeSessionKeyBlock(cardInfo({.chip = true, .field55 = c.field55}), file, kSerial, "zf200",
                                         SessionKeyMacIdentity::AsCarried);
    if (!c.fen) {
      EXPECT_EQ(d.result, CardDecode::Result::Unreadable);
      // Unreadable alone also covers wrong keys and mismatched numbers; this flag tells a refused
      // cryptogram from those.
      EXPECT_TRUE(d.badCryptogram) << d.reason;
      continue;
    }
    ASSERT_EQ(d.result, CardDecode::Result::Decoded) << d.reason;
    EXPECT_EQ(d.card.chipAmountFen, c.fen);
    EXPECT_NE(d.card.onceKey.find(kPan), std::string::npos);
  }
  // Two reads of the card differ by their ATC; a stripe block carries no amount.
  EXPECT_NE(decodeSessionKeyBlock(cardInfo({.chip = true, .field55 = field55Of(5, 8)}), file, kSerial,
                                  "zf200", SessionKeyMacIdentity::AsCarried)
                .card.onceKey,
            decodeSessionKeyBlock(cardInfo({.chip = true, .field55 = field55Of(5, 9)}), file, kSerial,
                                  "zf200", SessionKeyMacIdentity::AsCarried)
                .card.onceKey);
  EXPECT_EQ(decodeSessionKeyBlock(cardInfo({}), file, kSerial, "zf200", SessionKeyMacIdentity::AsCarried)
                .card.chipAmountFen,
            std::nullopt);
}

// Every chip family's kernel data is held to its cryptogram: the Ovrin Bluetooth reader's as the
// ZF200's. A random cryptogram is refused as such.
TEST(SessionKeyBlocks, EveryChipFamilyIsHeldToItsCryptogram) {
  for (const char* family : {"zf200", "ovrin-bt"}) {
    SCOPED_TRACE(family);
    // The block is the same for both families; the family in the reader file alone decides which
    // one the card is reported under.
    const sim::ReaderFile file = readerFile(family);
    CardDecode good = standardCardDecoders().decode(cardInfo({.chip = true}), file, kSerial);
    ASSERT_EQ(good.result, CardDecode::Result::Decoded) << good.reason;
    EXPECT_EQ(good.card.family, family);
    EXPECT_EQ(good.card.chipAmountFen, 1234);
    // The amount in this data is well formed, so the refusal rests on the cryptogram and not on a
    // missing tag.
    CardDecode random = standardCardDecoders().decode(
        cardInfo({.chip = true, .field55 = "9F02060000000012349F2608A1B2C3D4E5F60718"}), file, kSerial);
    EXPECT_EQ(random.result, CardDecode::Result::Unreadable);
    EXPECT_TRUE(random.badCryptogram);
  }
}

// The encrypted block of the Ovrin Bluetooth reader of device kind 5, as the phone passes it on
// ("FF00", the type 1 layout with a 4-byte random): track 2 under the session key of the random,
// the MAC under the one of the complemented random, its hardware serial as the KSN.
TEST(SessionKeyBlocks, EncryptedBlockOfTheKindFiveReader) {
  const Bytes kHardware = {0x01, 0x02, 0x24, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  // The card list is empty, so the decoded card has to come entirely from the block and the
  // reader's entry. The reader is found by its hardwareSerial, which must equal the KSN in the
  // block.
  const std::string json =
      R"({"version":1,"cards":[],"readers":[{"name":"bt","family":"ovrin-bt","typeCode":24,)"
      R"("psam":")" +
      std::string(kPsam) + R"(","hardwareSerial":")" + toHex(kHardware) + R"(","mainKey":")" +
      toHex(kMaster) + R"("}]})";
  std::string why;
  auto file = sim::ReaderFile::parse(json, &why);
  ASSERT_TRUE(file) << why;
  struct Block {
    std::string number = kPan;
    // Empty stands for the reader's own hardware serial, which blockInfo fills in.
    Bytes ksn = {};
    std::string serial = kSerial;
    std::function<void(Bytes&)> spoilMac = {};
  };
  auto blockInfo = [&](const Block& b) {
    const Bytes random = {0x5A, 0x6B, 0x7C, 0x8D};
    // For 5A6B7C8D the complement is A5948372. Just the random itself travels in the block; the
    // receiving side works the complement out again for the MAC key.
    Bytes complement = random;
    for (auto& v : complement) v = static_cast<uint8_t>(~v);
    const std::string track = sim::OvrinCardCrypto::track2(kPan, "3012", "101");
    const Bytes block = *sim::OvrinCardCrypto::encryptTrack(track, keyOf(random, b.serial));
    // The MAC starts from the order's characters and the serial's three packed bytes, followed by
    // the encrypted track. The serial thus counts twice, here and in the key.
    Bytes mac = sim::OvrinCardCrypto::mac(cat({bytesOf(kOrder), *fromHex(b.serial.substr(0, 6))}), block, {},
                                          keyOf(complement, b.serial));
    if (b.spoilMac) b.spoilMac(mac);
    // The leading 0018 is 24, and the next length is whatever the encrypted block has beyond 24
    // bytes, so the block must not be shorter than that.
    const std::string inner = "0018" + hex2(block.size() - 24, 2) + "0412" + hex2(b.number.size(), 2) +
                              toHex(block) + toHex(random) + toHex(b.ksn.empty() ? kHardware : b.ksn) +
                              toHex(bytesOf(b.number)) + toHex(bytesOf("3012")) + toHex(mac);
    return "FF00" + hex2(inner.size() / 2, 4) + inner;
  };
  // The number differing in its last digit is sent in the clear while the track still holds kPan,
  // so the two disagree. An altered MAC again decodes but is not bound.
  const struct {
    const char* name;
    Block block;
    std::string decodeSerial;
    CardDecode::Result result;
    bool bound;
  } cases[] = {
      {"as the reader makes it", {}, kSerial, CardDecode::Result::Decoded, true},
      {"MAC altered", {.spoilMac = [](Bytes& m) { m[0] ^= 1; }}, kSerial, CardDecode::Result::Decoded, false},
      {"another serial", {}, "000124", CardDecode::Result::Unreadable, false},
      {"card number not the track's",
       {.number = "6222600110012345679"},
       kSerial,
       CardDecode::Result::Unreadable,
       false},
      {"reader not on file", {.ksn = Bytes(10, 0x33)}, kSerial, CardDecode::Result::NotMine, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardDecode d = standardCardDecoders().decode(blockInfo(c.block), *file, c.decodeSerial);
    ASSERT_EQ(d.result, c.result) << d.reason;
    if (d.result != CardDecode::Result::Decoded) continue;
    EXPECT_EQ(d.card.family, "ovrin-bt");
    EXPECT_EQ(d.card.reader, "bt");
    EXPECT_EQ(d.card.pan, kPan);
    EXPECT_EQ(d.card.expiry, "3012");
    // The PIN is absent altogether, unlike the empty string a chip block without PIN gives.
    EXPECT_FALSE(d.card.pin);  // typed on the phone
    ASSERT_TRUE(d.card.boundTo);
    EXPECT_EQ(d.card.boundTo(kOrder, kSerial), c.bound);
    // Must be false for each decoded row, since the order is part of what the MAC covers.
    EXPECT_FALSE(d.card.boundTo("20261213000000000002", kSerial));
    EXPECT_FALSE(d.card.onceKey.empty());
  }
}

}  // namespace
}  // namespace lumo::sandbox::test
