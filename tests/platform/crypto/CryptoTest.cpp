/*
 * Checks the digests, block ciphers, RSA functions and text encodings against published answers,
 * and checks that malformed input is refused. Ciphers and RSA report failure through an empty
 * optional, so the tests assert on the result before they read it wherever success is needed to go
 * on. Most inputs are written as hex text and turned into bytes by hex(), and results are turned
 * back with hexEncode() for comparison. The cipher table runs through encrypt() and decrypt(),
 * which map a mode to the matching library call.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/crypto/Crypto.h"
#include "support/LumoTest.h"

namespace lumo::platform::crypto {
namespace {

// A typing mistake in a test vector fails the test at this point and names the text. The empty
// result lets the test carry on, so further failures may follow from the same mistake.
Bytes hex(std::string_view s) {
  auto b = hexDecode(s);
  EXPECT_TRUE(b.has_value()) << s;
  return b.value_or(Bytes{});
}

class CryptoTest : public lumo::testing::LumoTest {};

// ---- digests ----

struct DigestCase {
  // The parameter type selects the text overload of each digest for the table; the byte overloads
  // are compared with these separately below.
  Bytes (*fn)(std::string_view);
  const char* name;
  std::string input;
  const char* expected;
};

TEST_F(CryptoTest, DigestsGivePublishedAnswers) {
  const DigestCase cases[] = {
      {md5, "md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {md5, "md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {md5, "md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {md5, "md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {md5, "md5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {md5, "md5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {md5, "md5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {sha1, "sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {sha1, "sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {sha1, "sha1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {sha256, "sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {sha256, "sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    // The false asks for lower-case digits, the form in which the table holds its answers.
    EXPECT_EQ(hexEncode(c.fn(c.input), false), c.expected) << c.name << "(\"" << c.input << "\")";
  }
  // The byte overloads agree with the text ones.
  EXPECT_EQ(md5(toBytes("abc")), md5(std::string_view("abc")));
  EXPECT_EQ(sha1(toBytes("abc")), sha1(std::string_view("abc")));
  EXPECT_EQ(sha256(toBytes("abc")), sha256(std::string_view("abc")));
}

// ---- block ciphers ----

enum class Mode { DesEcb, DesCbc, TdesEcb, TdesCbc, Aes };

// All values are hex text. The expected ones must be in upper case, as they are compared with the
// output of hexEncode() as text. The ECB modes have no initialization vector and leave iv empty.
struct CipherCase {
  const char* name;
  Mode mode;
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};

// The iv is ignored in the ECB modes. AES is called with padding switched off, because the
// published vectors are whole blocks and padding would add a further one to the output.
std::optional<Bytes> encrypt(Mode m, const Bytes& k, const Bytes& iv, const Bytes& d) {
  switch (m) {
    case Mode::DesEcb:
      return desEcbEncrypt(k, d);
    case Mode::DesCbc:
      return desCbcEncrypt(k, iv, d);
    case Mode::TdesEcb:
      return tdesEcbEncrypt(k, d);
    case Mode::TdesCbc:
      return tdesCbcEncrypt(k, iv, d);
    case Mode::Aes:
      return aes256CbcEncrypt(k, iv, d, false);
  }
  // Reached for a value that is no member of Mode; a new mode without a case ends here and fails
  // the assertion in the table test.
  return std::nullopt;
}

std::optional<Bytes> decrypt(Mode m, const Bytes& k, const Bytes& iv, const Bytes& d) {
  switch (m) {
    case Mode::DesEcb:
      return desEcbDecrypt(k, d);
    case Mode::DesCbc:
      return desCbcDecrypt(k, iv, d);
    case Mode::TdesEcb:
      return tdesEcbDecrypt(k, d);
    case Mode::TdesCbc:
      return tdesCbcDecrypt(k, iv, d);
    case Mode::Aes:
      return aes256CbcDecrypt(k, iv, d, false);
  }
  // Same fallback as in encrypt(), so a mode has to be added in both functions.
  return std::nullopt;
}

// Triple DES encrypts, decrypts and encrypts again. With equal keys the first two steps cancel
// out, so the result must be that of single DES, and the rows marked so reuse the DES answers.
// Long values are split into adjacent literals, which the compiler joins.
const CipherCase kCipherCases[] = {
    // FIPS 81 / FIPS 46 worked examples.
    {"des-ecb fips81", Mode::DesEcb, "0123456789ABCDEF", "",
     "4E6F77206973207468652074696D6520666F7220616C6C20", "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
    {"des-cbc fips81", Mode::DesCbc, "0123456789ABCDEF", "1234567890ABCDEF",
     "4E6F77206973207468652074696D6520666F7220616C6C20", "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"},
    {"des-ecb textbook", Mode::DesEcb, "133457799BBCDFF1", "", "0123456789ABCDEF", "85E813540F0AB405"},
    // NIST SP 800-67 three-key example.
    {"tdes-ecb sp800-67", Mode::TdesEcb, "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "",
     "54686520717566636B2062726F776E20666F78206A756D70", "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"},
    // Three equal keys collapse to single DES.
    {"tdes-ecb = des", Mode::TdesEcb, "133457799BBCDFF1133457799BBCDFF1", "", "0123456789ABCDEF",
     "85E813540F0AB405"},
    {"tdes-cbc = des-cbc", Mode::TdesCbc, "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
     "1234567890ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
     "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"},
    // NIST SP 800-38A F.2.5 (AES-256-CBC).
    {"aes256-cbc sp800-38a", Mode::Aes, "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4",
     "000102030405060708090A0B0C0D0E0F",
     "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E5130C81C46A35CE411E5FBC1191A0A52EFF69F244"
     "5DF4F9B17AD2B417BE66C3710",
     "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D39F23369A9D9BACFA530E26304231461B2EB05E"
     "2C39BE9FCDA6C19078C6A9D1B"},
};

TEST_F(CryptoTest, CiphersGivePublishedAnswersBothWays) {
  for (const auto& c : kCipherCases) {
    const Bytes k = hex(c.key), iv = hex(c.iv), p = hex(c.plain), x = hex(c.cipher);
    auto e = encrypt(c.mode, k, iv, p);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(hexEncode(*e), c.cipher) << c.name;
    // Decryption starts from the published cipher text, not from the result above. An error made
    // the same way in both directions would cancel out in a plain round trip, but not here.
    auto d = decrypt(c.mode, k, iv, x);
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(hexEncode(*d), c.plain) << c.name;
  }
}

TEST_F(CryptoTest, TwoKeyTripleDesIsK1K2K1) {
  // A 16-byte key holds K1 and K2, and K1 is used again for the third step. The 24-byte key spells
  // this out, so both must give the same result.
  const Bytes k1k2 = hex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes k1k2k1 = hex("0123456789ABCDEFFEDCBA98765432100123456789ABCDEF");
  const Bytes data = hex("0011223344556677889900AABBCCDDEE");
  EXPECT_EQ(tdesEcbEncrypt(k1k2, data), tdesEcbEncrypt(k1k2k1, data));
  // E(K1) D(K2) E(K1) by hand with single DES.
  auto a = desEcbEncrypt(hex("0123456789ABCDEF"), data);
  // The middle step decrypts with K2 what K1 encrypted. The 16 data bytes remain two whole blocks
  // through all three steps, as these functions add no padding.
  auto b = desEcbDecrypt(hex("FEDCBA9876543210"), *a);
  auto c = desEcbEncrypt(hex("0123456789ABCDEF"), *b);
  EXPECT_EQ(tdesEcbEncrypt(k1k2, data), c);
}

TEST_F(CryptoTest, CiphersRefuseWrongSizesInsteadOfCutting) {
  // The lengths are what counts here; the fill values play no part in the refusals.
  const Bytes k8(8, 1), k16(16, 2), k24(24, 3), k32(32, 4), iv8(8), iv16(16);
  const Bytes seven(7), nine(9), fifteen(15);
  EXPECT_FALSE(desEcbEncrypt(k8, seven));
  EXPECT_FALSE(desEcbDecrypt(k8, nine));
  EXPECT_FALSE(desCbcEncrypt(k8, iv8, nine));
  EXPECT_FALSE(desCbcEncrypt(k8, iv16, Bytes(8)));  // wrong iv size
  EXPECT_FALSE(desEcbEncrypt(k16, Bytes(8)));       // wrong key size
  // An 8-byte key is refused and not quietly repeated to fill three keys, which would amount to
  // single DES.
  EXPECT_FALSE(tdesEcbEncrypt(k8, Bytes(8)));
  EXPECT_FALSE(tdesEcbEncrypt(k16, nine));
  EXPECT_FALSE(tdesCbcDecrypt(k24, iv8, fifteen));
  EXPECT_FALSE(aes256CbcEncrypt(k32, iv16, fifteen, false));
  EXPECT_FALSE(aes256CbcEncrypt(k16, iv16, Bytes(16), false));
  // Fifteen bytes cannot come from a block cipher, so the size is refused with padding switched on
  // as well.
  EXPECT_FALSE(aes256CbcDecrypt(k32, iv16, fifteen, true));
  // Empty input is zero whole blocks.
  EXPECT_EQ(desEcbEncrypt(k8, {}), Bytes{});
}

TEST_F(CryptoTest, AesPkcs7RoundTripsAndRejectsBadPadding) {
  const Bytes key(32, 0x11), iv(16, 0x22);
  // The sizes lie on both sides of a block boundary, where padding mistakes show.
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 33u}) {
    Bytes data(n, 0x5A);
    auto e = aes256CbcEncrypt(key, iv, data);
    ASSERT_TRUE(e);
    // Padding adds 1 to 16 bytes, never none: 15 bytes become 16, but 16 become 32 and an empty
    // input becomes 16. Callers must reserve room for that extra block.
    EXPECT_EQ(e->size(), (n / 16 + 1) * 16);
    EXPECT_EQ(aes256CbcDecrypt(key, iv, *e), data) << n;
  }
  // A block whose padding is wrong is refused.
  auto raw = aes256CbcEncrypt(key, iv, Bytes(16, 0x00), false);
  // The block was encrypted without padding and ends in a zero byte. PKCS #7 padding ends in its
  // own length, 1 to 16, so a zero cannot be valid.
  EXPECT_FALSE(aes256CbcDecrypt(key, iv, *raw, true));
}

// ---- RSA ----

TEST_F(CryptoTest, RsaRoundTripsWithRandomPadding) {
  auto pair = rsaGenerate(1024);
  ASSERT_TRUE(pair);
  EXPECT_NE(pair->publicPem.find("BEGIN PUBLIC KEY"), std::string::npos);
  const Bytes plain = toBytes("123456");
  auto a = rsaPublicEncrypt(pair->publicPem, plain);
  auto b = rsaPublicEncrypt(pair->publicPem, plain);
  ASSERT_TRUE(a && b);
  // A block is as long as the modulus: 1024 bits make 128 bytes. The 118 bytes tried further down
  // are refused, so the padding needs more than 10 bytes of each block.
  EXPECT_EQ(a->size(), 128u);
  // Equal texts give different blocks, so encrypted values cannot be compared to find out whether
  // their texts are equal.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(rsaPrivateDecrypt(pair->privatePem, *a), plain);
  EXPECT_EQ(rsaPrivateDecrypt(pair->privatePem, *b), plain);

  auto comps = rsaPublicComponents(pair->publicPem);
  ASSERT_TRUE(comps);
  EXPECT_EQ(comps->first.size(), 128u);
  // 010001 is 65537, the public exponent, in three bytes without leading zeros.
  EXPECT_EQ(hexEncode(comps->second), "010001");

  // Too long for one block, a tampered block, and keys that are not keys are refused.
  EXPECT_FALSE(rsaPublicEncrypt(pair->publicPem, Bytes(128 - 10, 1)));
  Bytes tampered = *a;
  // XOR with 0xFF flips all bits, so the byte differs from before whatever its value was.
  tampered[5] ^= 0xFF;
  EXPECT_FALSE(rsaPrivateDecrypt(pair->privatePem, tampered));
  EXPECT_FALSE(rsaPublicEncrypt("not a key", plain));
  EXPECT_FALSE(rsaPrivateDecrypt("not a key", *a));
  EXPECT_FALSE(rsaPublicComponents(""));

  // A block is exactly one modulus long: one whose leading zero byte was dropped is refused,
  // although its number (and so its padding) is the same.
  std::optional<Bytes> leadingZero;
  // Such a block turns up about once in 128 to 256 tries, depending on the modulus. After 5000
  // tries the chance of having found none is at most a few in a billion, so the assertion below is
  // not a matter of luck in practice.
  for (int i = 0; i < 5000 && !leadingZero; ++i) {
    auto block = rsaPublicEncrypt(pair->publicPem, plain);
    if (block && (*block)[0] == 0) leadingZero = block;
  }
  ASSERT_TRUE(leadingZero);
  // The full block must still open, which shows that the refusal of the shorter one comes from its
  // length.
  EXPECT_EQ(rsaPrivateDecrypt(pair->privatePem, *leadingZero), plain);
  EXPECT_FALSE(rsaPrivateDecrypt(pair->privatePem, Bytes(leadingZero->begin() + 1, leadingZero->end())));
}

TEST_F(CryptoTest, RsaPrivateKeyReadOnceDecryptsFromSeveralThreads) {
  auto pair = rsaGenerate(1024);
  ASSERT_TRUE(pair);
  EXPECT_FALSE(RsaPrivateKey::parse("not a key"));
  // One parsed key is shared by all threads below, which saves reading the PEM text for each
  // block.
  auto key = RsaPrivateKey::parse(pair->privatePem);
  ASSERT_TRUE(key);
  std::vector<Bytes> plains, blocks;
  for (int i = 0; i < 8; ++i) {
    plains.push_back(toBytes("pin-" + std::to_string(i)));
    auto block = rsaPublicEncrypt(pair->publicPem, plains.back());
    // Every assertion that can leave the test early comes before the threads start. Returning
    // while a thread is still joinable would end the whole program.
    ASSERT_TRUE(block);
    blocks.push_back(*block);
  }
  // Sized before the threads start, so each one writes to its own element and no lock is needed.
  // Growing the vector meanwhile would move the elements under the running threads.
  std::vector<std::optional<Bytes>> opened(blocks.size());
  std::vector<std::thread> threads;
  // The index is captured by value, because the loop goes on changing i while the threads run.
  for (size_t i = 0; i < blocks.size(); ++i)
    threads.emplace_back([&, i] { opened[i] = key->decrypt(blocks[i]); });
  // The results may be read after all threads have been joined, not earlier.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(opened[i], plains[i]);
  // The parsed key keeps the same rule as rsaPrivateDecrypt(): a block one byte short is refused.
  EXPECT_FALSE(key->decrypt(Bytes(blocks[0].begin() + 1, blocks[0].end())));
}

TEST_F(CryptoTest, RsaAcceptsPkcs1PublicKeyText) {
  // A 512-bit key in PKCS#1 "RSA PUBLIC KEY" form; only its parsing is checked here.
  const std::string pkcs1 =
      "-----BEGIN RSA PUBLIC KEY-----\n"
      "MEgCQQDEWHg3fUU48wJwGc9u4BvfMMhQ0P894k7YlwN5hSWQF6uLCz+LaNMa1/ef\n"
      "Q6CpzULrnctK5hws7Go5wr2MGfEnAgMBAAE=\n"
      "-----END RSA PUBLIC KEY-----\n";
  // This form holds just the modulus and the exponent, without the algorithm identifier found in a
  // "PUBLIC KEY" block, so the reader has to recognise both.
  auto comps = rsaPublicComponents(pkcs1);
  ASSERT_TRUE(comps);
  EXPECT_EQ(comps->first.size(), 64u);
  EXPECT_EQ(hexEncode(comps->second), "010001");
  auto block = rsaPublicEncrypt(pkcs1, toBytes("1"));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 64u);
}

// ---- encodings ----

TEST_F(CryptoTest, Base64MatchesRfc4648) {
  // The inputs grow by one byte at a time, so each remainder after division by three occurs twice,
  // and with it each possible ending: none, "==" and "=".
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, enc] : cases) {
    EXPECT_EQ(base64Encode(std::string_view(plain)), enc);
    EXPECT_EQ(base64Decode(enc), toBytes(plain)) << enc;
  }
  // The bits of FB FF split into 62, 63 and 60, which gives "+", "/" and "8". This pins the
  // standard alphabet, as the URL variant has "-" and "_" in these places.
  EXPECT_EQ(base64Encode(Bytes{0xFB, 0xFF}), "+/8=");
  // 100 bytes give 136 characters, longer than the usual line of 64 or 76, so an encoder that
  // wraps its lines would show here.
  EXPECT_EQ(base64Encode(Bytes(100, 0)).find('\n'), std::string::npos);
  // Refused are a wrong length, too much padding, text after the padding, a foreign character,
  // padding in the middle and a trailing line break. Callers must trim a text read from a file
  // first.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Zm=v", "Zm9v\n"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST_F(CryptoTest, HexEncodesBothCasesAndRefusesBadText) {
  const Bytes b{0x00, 0xAB, 0x7F, 0xFF};
  EXPECT_EQ(hexEncode(b), "00AB7FFF");
  EXPECT_EQ(hexEncode(b, false), "00ab7fff");
  // Reading takes both cases, even mixed within one byte as in "fF".
  EXPECT_EQ(hexDecode("00ab7FfF"), b);
  EXPECT_EQ(hexDecode(""), Bytes{});
  // An odd number of digits is refused, not padded with a zero. "0x00" has an even length and
  // fails on its x, so a prefix must be removed beforehand.
  for (const char* bad : {"0", "ABC", "0G", " 00", "0x00"}) EXPECT_FALSE(hexDecode(bad)) << bad;
}

}  // namespace
}  // namespace lumo::platform::crypto
