// The password-block module: its MD5, the multi-precision layer, the padding generator and
// PKCS#1 v1.5 encryption, checked against the platform crypto library.
#include <gtest/gtest.h>

#include "foundation/blocks/BlockMd5.h"
#include "foundation/blocks/BlockRsa.h"
#include "foundation/blocks/Natural.h"
#include "foundation/protocol/GlobalInfo.h"
#include "platform/core/SecureRandom.h"
#include "platform/crypto/Crypto.h"
#include "support/LumoTest.h"
#include "support/ProtocolEnvironment.h"

namespace lumo {
namespace {

namespace crypto = platform::crypto;

// MD5 works on 64-byte blocks, and 64 is not a multiple of 7, so some pieces straddle a block
// edge: the one at offset 63 gives one byte to the first block and six to the second. Empty text
// skips the loop, which leaves MD5Final to work on a freshly initialised context.
std::string moduleMd5(const std::string& text) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  // Feed in uneven pieces to exercise the buffering.
  for (size_t i = 0; i < text.size(); i += 7)
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text.data()) + i,
              std::min<size_t>(7, text.size() - i));
  unsigned char digest[16];
  MD5Final(digest, &ctx);
  return crypto::hexEncode(crypto::Bytes(digest, digest + 16));
}

TEST(BlockMd5, MatchesTheReferenceDigest) {
  EXPECT_EQ(moduleMd5(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(moduleMd5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // The lengths sit around the edges of MD5 padding, which adds one marker byte and an eight-byte
  // length. 55 + 1 + 8 = 64 just fits in one block, while 56 spills into a second; 63, 64, 65, 127
  // and 128 do the same for full blocks.
  for (size_t len : {55, 56, 63, 64, 65, 127, 128, 1000}) {
    std::string text(len, 'x');
    for (size_t i = 0; i < len; ++i) text[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(moduleMd5(text), crypto::hexEncode(crypto::md5(text))) << len;
  }
}

// An odd number of digits gets a leading zero, since two digits make a byte: "3" is decoded as
// "03". The decoded value is dereferenced without a check, so pass valid hex.
nn::Natural fromHex(const std::string& hex) {
  auto b = *crypto::hexDecode(hex.size() % 2 ? "0" + hex : hex);
  return nn::decode(b.data(), b.size());
}

// The length counts bytes, so the result has twice as many digits, with leading zeros kept. A
// number too large for it fails the running test but still returns a string.
std::string toHex(const nn::Natural& a, size_t len) {
  crypto::Bytes out(len);
  EXPECT_TRUE(nn::encode(out.data(), len, a));
  return crypto::hexEncode(out);
}

TEST(Natural, RemainderAndPowerAgreeWithKnownValues) {
  // The short rows can be checked by hand. In the second, 2^32 is 5 modulo 2^32-5, so 2^64-1
  // becomes 25-1 = 24, and 24^2 = 576 = 0x240. In the third the exponent is 1 and the modulus
  // 2^80+1, so the result is the low 80 bits minus the rest: CDEF0123456789ABCDEF - 0123456789AB.
  struct Case {
    const char *a, *b, *m, *expected;  // a^b mod m
  } cases[] = {
      {"03", "05", "07", "05"},                        // 243 mod 7
      {"FFFFFFFFFFFFFFFF", "02", "FFFFFFFB", "0240"},  // (2^64-1)^2 mod (2^32-5) = 24^2
      {"0123456789ABCDEF0123456789ABCDEF", "01", "0100000000000000000001", "CDEF0123444444444444"},
      {"02", "0100", "00FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "01"},  // 2^256 mod (2^128-1)
      {"D2128B2F330C5C7FD0A6A3A4506513270E", "3", "A69E0D37F2A74DE452E6B439", "635DEEC9771DAA0F262E02C3"},
      {"DB8E81973E0BECD7B03898D190F9EBDACC0CB1E29C658CDA1495E60AF593BD04CF0FD630F1F29D0DA9953F48F1A09F76B5A17"
       "0B33839263059F28C105D1FB17C2390C192CF",
       "3",
       "D3AC94AF0F21DDB66CAD4A268D116ECE1738F7D93D9C172411E20B8F6B0D549B6F03675A1600A35A099950D836F675CC81E74"
       "EF5E8E25D940ED904759531985D",
       "6C92963117DABA5E13691B88EC80CBF6F4F80031BD8B257995D0AFD336319EF4C7A24015B6CF312AA405B298F7C59D115A7E2"
       "11AE804CEAB0E7064EF339EA77D"},
      {"F60A097C976BF46C697D2CAF82EEEACBE226E875555790F82EC1D3FCFF2A3AF4D46B0A18E8830E07BC1E398F1012BD4ACEFAE"
       "CBD389BE4BCFC49B64A0872E6CC3ABABCED2057EE05CDE00902C77EBFF206867347214CDD2055930D6EAF14F4733F3E7D1BFB"
       "C7A2EA20B2F14C942E05319ACB5C74273F98E2774CBD87AD5C90A9587403E430",
       "13DEEF86AB1031D0",
       "EC66A78795E761D17731AF10506BF2EFC6F877186D76B07E881ED162AE2EB1547F15052434B9B5DF9E7769B10F4205B4907A7"
       "0C31012F037B64CE4228C38FB2918F135D25F557203301850C5A38FD547923A736994E3BF911A61DBE22E44158BAE97BA94D0"
       "EDA82F8F6D05584EF8AA38922766581E27A1C08A6A63EC24EDE6A5",
       "90BCB3109DA7CF858665CEB4F02585A2132E2EC913638329B1A56A056564021580BB4C818A4C7D499036310865DF8CBC78782"
       "4C334456CA40226C3F05909E4AEB3E05A1BED2FA7114AAD88EFBE65DFFB1890D924AA6DD2533BE60E73F7F06D89EA4D348B70"
       "ECFC3540C1609DCA8E7B6CDD593DA525F9BA4F134A2BCDE7AA6A1B"},
  };
  for (const auto& c : cases) {
    // toHex is asked for 128 bytes, which is 256 digits, so the expected value is padded to that
    // width. A row with a longer value would wrap the unsigned subtraction.
    std::string expected = std::string(256 - std::string(c.expected).size(), '0') + c.expected;
    EXPECT_EQ(toHex(nn::modExp(fromHex(c.a), fromHex(c.b), fromHex(c.m)), 128), expected)
        << c.a << "^" << c.b << " mod " << c.m;
  }
  // 0x0100000000 is 2^32 and needs five bytes, one more than the buffer has. encode must report
  // this instead of dropping the top byte.
  crypto::Bytes small(4, 0);
  EXPECT_FALSE(nn::encode(small.data(), 4, fromHex("0100000000")));  // does not fit
}

TEST(PaddingGenerator, RefusesOutputUntilSeeded) {
  R_RANDOM_STRUCT r;
  R_RandomInit(&r);
  unsigned char out[4];
  unsigned int needed = 0;
  R_GetRandomBytesNeeded(&needed, &r);
  // A new generator asks for 256 bytes of seed. The calls below supply 200, which leaves it 56
  // short, and then 100 more.
  EXPECT_EQ(needed, 256u);
  EXPECT_EQ(R_GenerateBytes(out, 4, &r), RE_NEED_RANDOM);
  unsigned char seed[200] = {1};
  R_RandomUpdate(&r, seed, 200);
  EXPECT_EQ(R_GenerateBytes(out, 4, &r), RE_NEED_RANDOM);
  R_RandomUpdate(&r, seed, 100);
  R_GetRandomBytesNeeded(&needed, &r);
  // 300 bytes have now gone in against 256 wanted. The unsigned count has to stop at zero, not
  // wrap below it.
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(R_GenerateBytes(out, 4, &r), 0);
}

TEST(PaddingGenerator, SameSeedSameStreamWhateverTheChunking) {
  unsigned char seed[256];
  for (int i = 0; i < 256; ++i) seed[i] = static_cast<unsigned char>(i * 7);
  R_RANDOM_STRUCT a, b;
  R_RandomInit(&a);
  R_RandomInit(&b);
  R_RandomUpdate(&a, seed, 256);
  R_RandomUpdate(&b, seed, 256);
  unsigned char whole[100], pieces[100];
  ASSERT_EQ(R_GenerateBytes(whole, 100, &a), 0);
  // Output comes in 16-byte MD5 blocks, so pieces of three cross block edges: the one at offset 15
  // takes the last byte of one block and two of the next. Unused bytes must therefore carry over
  // between calls. The last piece, at offset 99, is a single byte.
  for (int i = 0; i < 100; i += 3) ASSERT_EQ(R_GenerateBytes(pieces + i, std::min(3, 100 - i), &b), 0);
  EXPECT_EQ(0, memcmp(whole, pieces, 100));
  // The first block is the MD5 of the seeded state (state = MD5(seed), the state starting at zero).
  auto state = crypto::md5(crypto::Bytes(seed, seed + 256));
  EXPECT_EQ(crypto::hexEncode(crypto::Bytes(whole, whole + 16)), crypto::hexEncode(crypto::md5(state)));
}

class BlockRsa : public testing::LumoTest {};

TEST_F(BlockRsa, BlocksDecryptWithThePrivateKeyUpTo117Bytes) {
  const auto& keys = testing::testKeys();
  auto key = publicKeyRecordFromPem(keys.user.publicPem);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->bits, 1024);
  // A 1024-bit key gives 128-byte blocks, and PKCS#1 v1.5 takes at least 11 of them for padding.
  // That leaves 117 for the text, so 117 is the last length accepted and 118 must return RE_LEN.
  // Zero is a valid length.
  for (size_t len : {0, 1, 16, 116, 117, 118}) {
    std::string plain(len, 'p');
    R_RANDOM_STRUCT r;
    R_RandomInit(&r);
    // The generator refuses output until it has had 256 bytes, and encryption draws its padding
    // from it, so the seeding must come first.
    auto seed = platform::SecureRandom::bytes(256);
    R_RandomUpdate(&r, seed.data(), 256);
    unsigned char out[128];
    unsigned int outLen = 0;
    int status = RSAPublicEncrypt(out, &outLen, reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<unsigned>(len), &*key, &r);
    if (len > 117) {
      EXPECT_EQ(status, RE_LEN);
      continue;
    }
    ASSERT_EQ(status, 0) << len;
    ASSERT_EQ(outLen, 128u);
    // The padding is random, so the ciphertext cannot be compared with a fixed value; opening it
    // with the platform library proves the format instead.
    auto opened = crypto::rsaPrivateDecrypt(keys.user.privatePem, crypto::Bytes(out, out + 128));
    ASSERT_TRUE(opened) << len;
    EXPECT_EQ(crypto::toString(*opened), plain);
  }
}

TEST_F(BlockRsa, BlockTextIsLowerHexOrEmpty) {
  const auto& keys = testing::testKeys();
  auto block = GlobalInfo::passwordBlock(keys.card.publicPem, "FFFFFFFF0000000000000000123456");
  // One 128-byte block written as hex gives 256 digits.
  EXPECT_EQ(block.size(), 256u);
  EXPECT_EQ(block.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Each refusal comes back as an empty string: a text one byte over the limit, a short text that
  // is not ASCII, and a key that cannot be read.
  EXPECT_EQ(GlobalInfo::passwordBlock(keys.card.publicPem, std::string(118, '1')), "");
  EXPECT_EQ(GlobalInfo::passwordBlock(keys.card.publicPem, "密码"), "");
  EXPECT_EQ(GlobalInfo::passwordBlock("not a key", "1"), "");
  EXPECT_EQ(GlobalInfo::RSA("x"), "");
  // Eight bytes are 16 hex digits, so the short form is the first half of the full digest text.
  EXPECT_EQ(GlobalInfo::MD5Eightbytes("abc"), GlobalInfo::MD5("abc").substr(0, 16));
}

}  // namespace
}  // namespace lumo
