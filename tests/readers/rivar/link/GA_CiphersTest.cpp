/*
 * Pins the checksum, DES, triple-DES and DUKPT helpers to known answers, so a change in byte
 * order, key handling or block chaining shows up as a different value. The cipher tests go from
 * fixed vectors to key normalisation and then to refused input. Key derivation is checked against
 * the published sample series, down to the small bit helpers that walk the transaction counter. A
 * refused input gives a missing result, which is why some checks dereference the answer and others
 * only test that nothing is there.
 */
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_Ciphers.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using testing::Bytes;
using testing::H;
using testing::X;

class ChecksumTest : public lumo::testing::LumoTest {};

TEST_F(ChecksumTest, KnownCheckValues) {
  const Bytes abc = H("616263");
  const Bytes digits = H("313233343536373839");  // "123456789"
  EXPECT_EQ(GA_getCRC8_CCITT(abc), 0x5F);
  EXPECT_EQ(GA_getCRC8_CCITT(digits), 0xF4);                                // CRC-8/SMBUS check value
  // The second argument is the starting value of the CRC. The result is masked to 16 bits, so
  // anything above them is left unchecked.
  EXPECT_EQ(GA_getSpecialCrc(digits.data(), 0xFFFF, 9) & 0xFFFF, 0x29B1u);  // CRC-16/CCITT-FALSE
  // The same three bytes under two starting values give 7984 and F048, which shows that the seed
  // really enters the calculation.
  EXPECT_EQ(GA_getSpecialCrc(abc.data(), 0x1234, 3) & 0xFFFF, 0x7984u);
  EXPECT_EQ(GA_getSpecialCrc(abc.data(), 0x5678, 3) & 0xFFFF, 0xF048u);
  EXPECT_EQ(GA_getSpecialCheckByte(abc), 0xA5);
  // Lengths below 1 give 0 and read nothing.
  EXPECT_EQ(GA_getCRC8_CCITT(abc.data(), 0), 0);
  EXPECT_EQ(GA_getCRC8_CCITT(abc.data(), -5), 0);
  // A null pointer gives 0 even with a positive length, so the pointer has to be tested before the
  // first byte is read.
  EXPECT_EQ(GA_getCRC8_CCITT(nullptr, 3), 0);
}

class CipherTest : public lumo::testing::LumoTest {};

TEST_F(CipherTest, DesAndTripleDesKnownAnswers) {
  // FIPS 81 worked example and the NIST SP 800-67 three-key example.
  const Bytes now = H("4E6F77206973207468652074696D6520666F7220616C6C20");
  // Plain block mode: the 24 bytes are three blocks of 8 and come back as 24 bytes, with no
  // padding added.
  EXPECT_EQ(X(*GA_DES_SC::encrypt(now, H("0123456789ABCDEF"))),
            "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53");
  // Chaining mixes the IV into the first block and each ciphertext block into the next, so the
  // first block already differs from the one above: E5C7... instead of 3FA4...
  EXPECT_EQ(X(*GA_DES_SC::encrypt_CBC_key_IV(now, H("0123456789ABCDEF"), H("1234567890ABCDEF"))),
            "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
  EXPECT_EQ(X(*GA_DES_SC::decrypt(H("85E813540F0AB405"), H("133457799BBCDFF1"))), "0123456789ABCDEF");
  // The three parts differ, so mixing up their order or reusing one of them would change the
  // ciphertext.
  const Bytes k3 = H("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  const Bytes fox = H("54686520717566636B2062726F776E20666F78206A756D70");
  EXPECT_EQ(X(*GA_TripleDES_SC::encrypt(fox, k3)), "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
  // The optional is compared without dereferencing it, so a refused decryption fails the check
  // instead of reading a missing value.
  EXPECT_EQ(GA_TripleDES_SC::decrypt(H("A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"), k3), fox);
}

TEST_F(CipherTest, TripleDesKeyNormalisation) {
  const Bytes k1 = H("0123456789ABCDEF"), k2 = H("FEDCBA9876543210");
  const Bytes data = H("00112233445566778899AABBCCDDEEFF");
  // A key as the caller passes it and the 24 bytes it must be turned into before use.
  struct Case {
    const char* name;
    Bytes key;
    Bytes normalised;
  };
  // A short first part is filled up with zeros, but a short third part is dropped whole: in the
  // 20-byte key AABBCCDD gives way to eight zeros. Only a 16-byte key gets K1 repeated as K3.
  const Case cases[] = {
      {"two-key repeats K1", testing::cat(k1, k2), testing::cat(testing::cat(k1, k2), k1)},
      {"three-key kept", H("0123456789ABCDEFFEDCBA987654321011223344556677 88"),
       H("0123456789ABCDEFFEDCBA98765432101122334455667788")},
      {"8-byte key: zero K2 and K3", k1, testing::cat(k1, Bytes(16, 0))},
      {"4-byte key: zero-completed", H("90817263"), testing::cat(H("9081726300000000"), Bytes(16, 0))},
      {"20-byte key: K3 zero", testing::cat(testing::cat(k1, k2), H("AABBCCDD")),
       testing::cat(testing::cat(k1, k2), Bytes(8, 0))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GA_TripleDES_SC::CheckKey(c.key), c.normalised) << c.name;
    // The caller's key goes in on one side and the normalised key on the other, which proves that
    // encrypt does the normalising itself.
    EXPECT_EQ(GA_TripleDES_SC::encrypt(data, c.key), platform::crypto::tdesEcbEncrypt(c.normalised, data))
        << c.name;
    // Without an IV argument, chaining starts from eight zero bytes.
    EXPECT_EQ(GA_TripleDES_SC::encrypt_CBC_key(data, c.key),
              platform::crypto::tdesCbcEncrypt(c.normalised, Bytes(8, 0), data))
        << c.name;
    EXPECT_EQ(GA_TripleDES_SC::decrypt_CBC(*GA_TripleDES_SC::encrypt_CBC_key(data, c.key), c.key), data)
        << c.name;
  }
  // A single-DES key is filled with zeros on the right, up to 8 bytes.
  EXPECT_EQ(GA_DES_SC::CheckKey(H("0102")), H("0102000000000000"));
}

TEST_F(CipherTest, EqualKeyPartsGiveSingleDesCbc) {
  const Bytes key = H("133457799BBCDFF1133457799BBCDFF1133457799BBCDFF1");
  const Bytes iv = H("0102030405060708");
  const Bytes data = H("0123456789ABCDEF0123456789ABCDEF");
  // Triple DES encrypts, decrypts and encrypts again. With three equal parts the first two steps
  // cancel out, leaving one single-DES pass per block.
  EXPECT_EQ(GA_TripleDES_SC::encrypt_CBC_key_IV(data, key, iv),
            GA_DES_SC::encrypt_CBC_key_IV(data, H("133457799BBCDFF1"), iv));
  // Single-DES CBC has no decryption: whatever it is given, the answer is empty.
  auto enc = GA_DES_SC::encrypt_CBC_key(data, key);
  ASSERT_TRUE(enc);
  // The expected answer is an empty byte string, not the missing result that stands for refused
  // input.
  EXPECT_EQ(GA_DES_SC::decrypt_CBC(*enc, key), Bytes{});
}

TEST_F(CipherTest, PartialBlocksAreRefused) {
  const Bytes key(16, 0x11);
  // Sizes on both sides of the 8-byte block. Nothing is padded on the caller's behalf, so data
  // must already be a multiple of 8.
  for (size_t n : {1u, 7u, 9u, 15u}) {
    const Bytes data(n, 0xAB);
    EXPECT_FALSE(GA_DES_SC::encrypt(data, key)) << n;
    EXPECT_FALSE(GA_DES_SC::encrypt_CBC_key(data, key)) << n;
    EXPECT_FALSE(GA_TripleDES_SC::encrypt(data, key)) << n;
    EXPECT_FALSE(GA_TripleDES_SC::decrypt(data, key)) << n;
    EXPECT_FALSE(GA_TripleDES_SC::encrypt_CBC_key_IV(data, key, Bytes(8))) << n;
    EXPECT_FALSE(GA_TripleDES_SC::decrypt_CBC(data, key)) << n;
  }
}

// ANSI X9.24-1 sample derivation: BDK 0123456789ABCDEFFEDCBA9876543210, KSN FFFF9876543210E0000n.
class DukptTest : public lumo::testing::LumoTest {};

TEST_F(DukptTest, MatchesPublishedTestVectors) {
  const Bytes bdk = H("0123456789ABCDEFFEDCBA9876543210");
  struct Case {
    const char* ksn;
    const char* key;
    const char* pinKey;
  };
  // Counter 0 gives the initial key itself. Counters 1, 2, 4 and 8 have one bit set and need one
  // derivation step, while 3 has two bits and needs two. The PIN column is the key with bytes 7
  // and 15 inverted, counted from 0: 4D becomes B2 and 3A becomes C5.
  const Case cases[] = {
      {"FFFF9876543210E00000", "6AC292FAA1315B4D858AB3A3D7D5933A", "6AC292FAA1315BB2858AB3A3D7D593C5"},
      {"FFFF9876543210E00001", "042666B49184CFA368DE9628D0397BC9", "042666B49184CF5C68DE9628D0397B36"},
      {"FFFF9876543210E00002", "C46551CEF9FD24B0AA9AD834130D3BC7", "C46551CEF9FD244FAA9AD834130D3B38"},
      {"FFFF9876543210E00003", "0DF3D9422ACA56E547676D07AD6BADFA", "0DF3D9422ACA561A47676D07AD6BAD05"},
      {"FFFF9876543210E00004", "279C0F6AEED0BE652B2C733E1383AE91", "279C0F6AEED0BE9A2B2C733E1383AE6E"},
      {"FFFF9876543210E00008", "27F66D5244FF62E1AA6F6120EDEB4280", "27F66D5244FF621EAA6F6120EDEB427F"},
  };
  for (const auto& c : cases) {
    // The counter bits are masked out for the initial key, so every row expects the same one.
    EXPECT_EQ(X(*GA_DUKPTServer::GetIPEK(H(c.ksn), bdk)), "6AC292FAA1315B4D858AB3A3D7D5933A") << c.ksn;
    EXPECT_EQ(X(*GA_DUKPTServer::GetDukptKey(H(c.ksn), bdk)), c.key) << c.ksn;
    EXPECT_EQ(X(*GA_DUKPTServer::GetPinKeyVar(H(c.ksn), bdk)), c.pinKey) << c.ksn;
  }
  // Data variant inverts bytes 5 and 13; the data key is that variant encrypted under itself.
  const Bytes ksn1 = H("FFFF9876543210E00001");
  const auto var = GA_DUKPTServer::GetDataKeyVar(ksn1, bdk);
  EXPECT_EQ(X(*var), "042666B4917BCFA368DE9628D0C67BC9");
  EXPECT_EQ(GA_DUKPTServer::GetDataKey(ksn1, bdk), platform::crypto::tdesEcbEncrypt(*var, *var));
}

TEST_F(DukptTest, RefusesWrongSizesAndHelpersBehave) {
  // The KSN here has 9 bytes instead of 10. The next two lines shorten the base key to 8 bytes and
  // the register to 7.
  EXPECT_FALSE(GA_DUKPTServer::GetIPEK(H("FFFF9876543210E000"), Bytes(16)));
  EXPECT_FALSE(GA_DUKPTServer::GetDukptKey(H("FFFF9876543210E00001"), Bytes(8)));
  EXPECT_FALSE(GA_DUKPTServer::NonRevKeyGen(Bytes(7), Bytes(16)));
  EXPECT_EQ(GA_DUKPTServer::CountOne(0xB1), 4);
  EXPECT_EQ(GA_DUKPTServer::SearchOneCore(0x00), 0);
  // Only the highest set bit survives: 2C is 0010 1100, which leaves 0010 0000.
  EXPECT_EQ(GA_DUKPTServer::SearchOneCore(0x2C), 0x20);
  // The search covers all three bytes as one number. Once 08 is found in the middle byte, the 01
  // in the last byte is cleared too.
  EXPECT_EQ(GA_DUKPTServer::SearchOne(H("00 0A 01")), H("00 08 00"));
  Bytes reg = H("0000000000E00000"), counter = H("00 0A 01");
  // One round of the derivation loop: the found bit is set in the low three bytes of the register
  // and removed from the counter. 0A loses 08 and becomes 02, so the next round would find 02 and
  // the one after it 01.
  GA_DUKPTServer::procCounter(H("00 08 00"), reg, counter);
  EXPECT_EQ(reg, H("0000000000E00800"));
  EXPECT_EQ(counter, H("00 02 01"));
}

}  // namespace
}  // namespace lumo::rivar
