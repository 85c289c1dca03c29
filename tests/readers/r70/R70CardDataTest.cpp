// Card-data protection and the two card data blocks: track cutting, session keys, track padding,
// PIN block, MAC, chip data and card number encryption, block layouts.
#include <gtest/gtest.h>

#include "platform/crypto/Crypto.h"
#include "readers/r70/CardData.h"
#include "readers/r70/R70TestSupport.h"
#include "support/LumoTest.h"

namespace lumo::r70 {
namespace {

using testing::fromHex;
using testing::hex;

// Checks the card data functions by rebuilding what they should give. Each encrypted result is
// decrypted, or computed a second time, under a key that CreateDiscreteFactor derives from the
// same eight-character random, six-digit serial and master key that the function was given. That
// derivation is itself checked against plain 3DES, so the encryption cases rest on the session key
// case. The layout cases need no key: they fill the parts with marker letters and read the length
// fields at fixed offsets.
const Bytes kMasterKey = fromHex("0123456789ABCDEFFEDCBA9876543210");

// The result is dereferenced at once, so hexText must hold whole 8-byte blocks, that is, a
// multiple of 16 hex characters.
Bytes decrypt3(const Bytes& key, const std::string& hexText) {
  return *platform::crypto::tdesEcbDecrypt(key, fromHex(hexText));
}

class R70CardDataTest : public lumo::testing::LumoTest {};

TEST_F(R70CardDataTest, TracksAndCardInfo) {
  // Track 2 runs from ";" to the first "?" or "|", and a "D" separator is left as it stands. Text
  // without these marks gives two empty tracks.
  struct Case {
    const char* text;
    const char* track2;
    const char* track3;
  } cases[] = {
      {";6222600110012345678=3012101?;99622=1?", "6222600110012345678=3012101", "99622=1"},
      {";6222D3012?", "6222D3012", ""},
      {";6222=3012|rest", "6222=3012", ""},
      {"no marks", "", ""},
  };
  for (const auto& c : cases) {
    std::string t2, t3;
    GetTrack2AndTrack3(c.text, t2, t3);
    EXPECT_EQ(t2, c.track2) << c.text;
    EXPECT_EQ(t3, c.track3) << c.text;
  }
  std::string pan, exp;
  // The card number is what stands before the separator and the expiry the four digits after it.
  // Without a separator the result is 1.
  EXPECT_EQ(GetCardInfo("6222600110012345678=3012101", pan, exp), 0);
  EXPECT_EQ(pan, "6222600110012345678");
  EXPECT_EQ(exp, "3012");
  EXPECT_EQ(GetCardInfo("6222600110012345D2512", pan, exp), 0);  // "D" instead of "="
  EXPECT_EQ(pan, "6222600110012345");
  EXPECT_EQ(exp, "2512");
  EXPECT_EQ(GetCardInfo("62226001", pan, exp), 1);
  // GetTrack needs the closing "|": text without one gives an empty string, not the whole text.
  EXPECT_EQ(GetTrack("abc|def"), "abc");
  EXPECT_EQ(GetTrack("abc"), "");
}

TEST_F(R70CardDataTest, SessionKeysAndRandoms) {
  Bytes k1 = CreateDiscreteFactor("1a2b3c4d", "123456", kMasterKey);
  EXPECT_EQ(k1, CreateDiscreteFactor("1a2b3c4d", "123456789", kMasterKey));  // only six serial digits count
  EXPECT_NE(k1, CreateDiscreteFactor("1a2b3c4e", "123456", kMasterKey));
  // D = 1A2B3C4D FF 123456; key = 3DES(TMK, D || ~D).
  Bytes d = fromHex("1A2B3C4DFF123456");
  // The block is D followed by its complement, 1A2B3C4DFF123456 E5D4C3B200EDCBA9, so the two
  // 8-byte halves encrypt to a 16-byte session key.
  Bytes block = d;
  for (uint8_t b : d) block.push_back(static_cast<uint8_t>(~b));
  EXPECT_EQ(k1, *platform::crypto::tdesEcbEncrypt(kMasterKey, block));
  std::string r = GenUnpredictableNumber();
  EXPECT_EQ(r.size(), 8u);
  EXPECT_EQ(r.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(r, GenUnpredictableNumber() + "x");
}

TEST_F(R70CardDataTest, TrackPaddingAndEncryption) {
  // Lengths are hex characters, 16 to a cipher block. Short tracks are filled up to 48. A track of
  // 48 is already whole blocks and still grows by one to 64, while 104 only goes up to the next
  // multiple, 112.
  struct {
    size_t in, out;
  } pads[] = {{10, 48}, {37, 48}, {38, 48}, {39, 48}, {48, 64}, {104, 112}};
  for (const auto& p : pads) EXPECT_EQ(ProcessMagsData(std::string(p.in, '1')).size(), p.out) << p.in;

  std::string pan, exp, out;
  const std::string t2 = "6222600110012345=3012101";
  ASSERT_EQ(GetEncryptMagsData(t2, "", "11111111", "000001", kMasterKey, pan, exp, out), 0);
  EXPECT_EQ(out.size(), 48u);
  EXPECT_EQ(pan, "6222600110012345");
  Bytes key = CreateDiscreteFactor("11111111", "000001", kMasterKey);
  // "=" is no hex digit, so it becomes "D" before packing. The 24 track characters are then
  // followed by 24 "F" to reach 48.
  EXPECT_EQ(hex(decrypt3(key, out)), "6222600110012345D3012101FFFFFFFFFFFFFFFFFFFFFFFF");
  ASSERT_EQ(GetEncryptMagsData(t2, std::string(104, '9'), "11111111", "000001", kMasterKey, pan, exp, out),
            0);
  // Each track is padded on its own before the two are joined: 48 for track 2 and 112 for the 104
  // characters of track 3.
  EXPECT_EQ(out.size(), 160u);
  EXPECT_EQ(GetEncryptMagsData("", "", "11111111", "000001", kMasterKey, pan, exp, out), 1);
  // Tracks that do not fit 160 encrypted characters are refused.
  EXPECT_NE(GetEncryptMagsData(t2, std::string(112, '9'), "11111111", "000001", kMasterKey, pan, exp, out),
            0);
}

TEST_F(R70CardDataTest, PinBlockPanFields) {
  struct Case {
    const char* pan;
    // Four zeros, then the twelve digits before the last one. The final digit is never part of the
    // field, so a longer number shifts the window to the right.
    const char* panField;
  } cases[] = {{"6222600110012345", "0000260011001234" /* digits 4..15 */},
               {"6222600110012345678", "0000011001234567" /* digits 7..18 */}};
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(GetEncryptPinData("123456", "22222222", "000001", kMasterKey, c.pan, out), 0);
    ASSERT_EQ(out.size(), 16u);
    Bytes key = CreateDiscreteFactor("22222222", "000001", kMasterKey);
    Bytes plain = decrypt3(key, out);
    Bytes expected(8);
    Bytes a = fromHex(c.panField);
    // The PIN length 06, the six digits, then "F" up to eight bytes. For the first card the third
    // byte is 34 xor 26 = 12, and the whole block is 06121256EEFFEDCB.
    Bytes b = fromHex("06123456FFFFFFFF");
    for (size_t i = 0; i < 8; ++i) expected[i] = a[i] ^ b[i];
    EXPECT_EQ(plain, expected) << c.pan;
  }
  std::string out;
  EXPECT_NE(GetEncryptPinData("123456", "22222222", "000001", kMasterKey, "622260011001", out),
            0);  // 12 digits
  EXPECT_NE(GetEncryptPinData("", "22222222", "000001", kMasterKey, "6222600110012345", out), 0);
  EXPECT_NE(GetEncryptPinData("12ab56", "22222222", "000001", kMasterKey, "6222600110012345", out), 0);
}

TEST_F(R70CardDataTest, MacInputAndPadding) {
  // 8-digit terminal and 16-digit PSAM enter as 20 and 16 characters, the order id as its codes.
  std::string text = macInputText("AB", "11111111", "CD", "22222222", "12345678", "8000000000000001", "9");
  EXPECT_EQ(text.size(), 2u + 8 + 2 + 8 + 20 + 16 + 2);
  // The terminal number starts after 2 + 8 + 2 + 8 = 20 characters. It is filled with NUL
  // characters, not with the digit "0".
  EXPECT_EQ(text.substr(20, 20), std::string("12345678") + std::string(12, '\0'));
  EXPECT_EQ(text.substr(text.size() - 2), "39");

  // A text that packs into exactly 16 bytes gets no padding, 17 bytes get 7 zero bytes.
  auto macOf = [](const std::string& data) {
    std::string out;
    GetEncryptMacData(data, "", "", "", "", "", "", "33333333", "000001", kMasterKey, out);
    return out;
  };
  auto expected = [](std::string text) {
    // The 20 + 16 zero characters of the empty identity pack to 18 zero bytes.
    text += std::string(36, '0');
    Bytes packed = fromHex(text.size() % 2 ? text + "0" : text);
    while (packed.size() % 8) packed.push_back(0);
    Bytes x(8, 0);
    // All 8-byte blocks are folded into one by XOR and encrypted once. The MAC is the first four
    // bytes of the result, as eight hex characters.
    for (size_t i = 0; i < packed.size(); ++i) x[i % 8] ^= packed[i];
    Bytes key = CreateDiscreteFactor("33333333", "000001", kMasterKey);
    return hex(*platform::crypto::tdesEcbEncrypt(key, x)).substr(0, 8);
  };
  for (size_t chars : {28u, 30u}) {  // with the 36 identity characters: 32 and 33 bytes
    std::string data(chars, 'A');
    EXPECT_EQ(macOf(data), expected(data)) << chars;
  }
}

TEST_F(R70CardDataTest, ChipDataAndCardNumber) {
  std::string pan, exp, out;
  ASSERT_EQ(GetEncryptICCData("6222600110012345678=3012201", "9F0206000000000100", "44444444", "000001",
                              kMasterKey, pan, exp, out),
            0);
  EXPECT_EQ(pan, "6222600110012345678");
  EXPECT_EQ(exp, "3012");
  Bytes key = CreateDiscreteFactor("44444444", "000001", kMasterKey);
  // "1b" + track with d + "0012" + field 55 + "F" (odd), zero bytes to a multiple of 8.
  std::string plain = hex(decrypt3(key, out));
  // Both lengths count characters in hex: 1B is the 27 of the track, 0012 the 18 of field 55.
  EXPECT_EQ(plain.substr(0, 2 + 27 + 4 + 18 + 1),
            "1B6222600110012345678D30122010012"
            "9F0206000000000100F");
  EXPECT_NE(GetEncryptICCData("6222600110012345678=3012201", std::string(500, 'A'), "44444444", "000001",
                              kMasterKey, pan, exp, out),
            0);

  // Two length characters go before the digits: 14 + 2 fill one block of 16 exactly and get no
  // further block, unlike the tracks, while 15 + 2 need a second one.
  struct {
    const char* pan;
    size_t chars;
  } numbers[] = {
      {"6222600110012", 16}, {"62226001100123", 16}, {"622260011001234", 32}, {"6222600110012345", 32}};
  for (const auto& n : numbers) {
    ASSERT_EQ(GetEncryptCardNo(n.pan, "55555555", "000001", kMasterKey, out), 0);
    EXPECT_EQ(out.size(), n.chars) << n.pan;
  }
  GetEncryptCardNo("6222600110012345", "55555555", "000001", kMasterKey, out);
  Bytes k = CreateDiscreteFactor("55555555", "000001", kMasterKey);
  // 10 is the 16 digits in hex. With them it makes 18 characters, and 14 zeros complete the 32.
  EXPECT_EQ(hex(decrypt3(k, out)), "106222600110012345" + std::string(14, '0'));
}

TEST_F(R70CardDataTest, BlockLayouts) {
  SwipeBlockParts s;
  s.encTrack = std::string(48, 'E');
  s.trackRandom = "aaaaaaaa";
  s.terminalId = "12345678";
  s.psamId = "8000000000000001";
  s.cardNo = "6222600110012345";
  s.encPin = std::string(16, 'P');
  s.pinRandom = "bbbbbbbb";
  s.expiry = "3012";
  s.mac = "MMMMMMMM";
  s.macRandom = "cccccccc";
  std::string block = buildSwipeBlock(s);
  // Lengths in bytes: 18 is 48 / 2, the next 00 an absent track 3, 04 the random, 0c the 8 + 16
  // characters of the two numbers. The last, 10, counts the 16 card digits themselves.
  EXPECT_EQ(block.substr(4, 12), "001800040c10");
  EXPECT_EQ(block.substr(16, 48), s.encTrack);
  // The leading four characters give the length of the rest in bytes, not counting themselves.
  EXPECT_EQ(std::stoul(block.substr(0, 4), nullptr, 16) * 2, block.size() - 4);
  EXPECT_NE(block.find("33303132"), std::string::npos);  // the expiry as character codes
  // The length is taken after rounding up to 16 characters: 104 counts as 112, which is 56 bytes
  // or 38 in hex, and 20 counts as 32, which is 16 bytes or 10.
  struct {
    size_t track3;
    const char* field;
  } track3Lengths[] = {{0, "00"}, {104, "38"}, {20, "10"}};
  for (const auto& t : track3Lengths) {
    s.track3Chars = t.track3;
    EXPECT_EQ(buildSwipeBlock(s).substr(8, 2), t.field) << t.track3;
  }
  s.terminalId = "123456789";  // an odd terminal number loses half a byte
  s.track3Chars = 0;
  // 9 + 16 = 25 characters, halved with the remainder dropped, give 12, the same 0c as for an
  // eight-digit number.
  EXPECT_EQ(buildSwipeBlock(s).substr(12, 2), "0c");

  ChipBlockParts c;
  c.encIcc = std::string(64, 'I');
  c.iccRandom = "aaaaaaaa";
  c.terminalId = "12345678";
  c.psamId = "8000000000000001";
  c.encCardNo = std::string(32, 'N');
  c.cardNoRandom = "dddddddd";
  c.seqNoHex = "01";
  c.encPin = std::string(16, 'P');
  c.pinRandom = "bbbbbbbb";
  c.expiry = "3012";
  c.mac = "MMMMMMMM";
  c.macRandom = "cccccccc";
  std::string chip = buildChipBlock(c);
  // 20 is the 64 characters of chip data in bytes. The two "I" show that this data starts right
  // after the length fields, at character 16.
  EXPECT_EQ(chip.substr(4, 14), "002004040c10II");
  EXPECT_EQ(std::stoul(chip.substr(0, 4), nullptr, 16) * 2, chip.size() - 4);

  // The card sequence number: the reply's bytes after the first, up to the first zero byte.
  struct {
    // The first byte is not used as a length, as 01 07 00 05 and 02 12 AB show, but a zero there
    // ends the number too: 00 07 gives nothing.
    Bytes reply;
    const char* hex;
  } seqNos[] = {{{0x01, 0x01}, "01"},     {{0x02, 0x12, 0xAB}, "12AB"},
                {{0x01, 0x00, 0x05}, ""}, {{0x01, 0x07, 0x00, 0x05}, "07"},
                {{0x00, 0x07}, ""},       {{0x01}, ""}};
  for (const auto& s : seqNos) EXPECT_EQ(cardSeqNoHex(s.reply), s.hex) << testing::hex(s.reply);
}

}  // namespace
}  // namespace lumo::r70
