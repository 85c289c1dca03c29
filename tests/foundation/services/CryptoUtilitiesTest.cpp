/*
 * Checks RSA public-key encryption and AES-256-CBC with a text key against the platform's own
 * crypto functions. One generated 1024-bit key pair serves the RSA tests: its PEM text is reduced
 * to base64 or DER, altered at chosen bytes and fed back in. Results are confirmed by decrypting
 * or recomputing through the platform. RSA encryption also goes through the shared key chain, so
 * two tests count its items or set faults on it.
 */
#include "foundation/services/AESAdditions.h"
#include "foundation/services/RSAEnc.h"
#include "platform/crypto/Crypto.h"
#include "platform/sys/KeyChain.h"
#include "support/LumoTest.h"

using lumo::AESAdditions;
using lumo::RSAEnc;
using namespace lumo::platform;

namespace {

// Generated on the first call and then reused, because the pair is a function-local static.
const crypto::RsaKeyPair& key1024() {
  static const crypto::RsaKeyPair k = *crypto::rsaGenerate(1024);
  return k;
}

// PEM body without markers and line breaks.
std::string bareBase64(const std::string& pem) {
  std::string out;
  std::istringstream in(pem);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("-----", 0) != 0) out += line;
  return out;
}

class CryptoUtilitiesTest : public lumo::testing::LumoTest {};

}  // namespace

TEST_F(CryptoUtilitiesTest, PemFormsGiveTheSameKey) {
  const std::string pem = key1024().publicPem;
  const std::string bare = bareBase64(pem);
  std::string spaced;
  // A break and blanks follow each tenth character (i = 9, 19, ...), so white space falls inside
  // the base64 text.
  for (size_t i = 0; i < bare.size(); ++i) spaced += std::string(1, bare[i]) + (i % 10 == 9 ? "\r\n\t " : "");
  const auto reference = RSAEnc::addPublicKey(pem);
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->blockSize, 128u);
  for (const std::string& form : {bare, spaced, "junk\n" + pem + "\ntrailer"}) {
    auto key = RSAEnc::addPublicKey(form);
    ASSERT_TRUE(key) << form;
    EXPECT_EQ(key->rsaPublicKey, reference->rsaPublicKey);
  }
  EXPECT_FALSE(RSAEnc::addPublicKey("not a key"));
  EXPECT_FALSE(RSAEnc::addPublicKey(""));
}

TEST_F(CryptoUtilitiesTest, StripHeaderChecksEveryStep) {
  const Bytes der = *crypto::base64Decode(bareBase64(key1024().publicPem));
  ASSERT_EQ(der[1], 0x81);  // RSA-1024 uses a long SEQUENCE length
  const auto body = RSAEnc::stripPublicKeyHeader(der);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)[0], 0x30);  // the RSAPublicKey SEQUENCE
  // The 22 bytes removed are 3 for the outer tag and length, 15 for the algorithm identifier, and
  // 4 for the bit string's tag, two length bytes and unused-bits byte.
  EXPECT_EQ(body->size(), der.size() - 22);

  Bytes otherAlgorithm = der;
  // Offset 3 skips the outer tag and length; byte 10 of the algorithm identifier lies inside its
  // object identifier.
  otherAlgorithm[3 + 10] = 0x02;  // another OID
  Bytes noBitString = der;
  noBitString[3 + 15] = 0x04;
  Bytes unusedBits = der;
  unusedBits[3 + 15 + 3] = 0x01;  // tag, long length (two bytes), unused-bits byte
  // Lengths below 0x80 take one byte, so the header here is 2 + 15 + 3 = 20 bytes and AA BB
  // remains.
  Bytes shortLength = {0x30, 0x0A, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                       0x0D, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x03, 0x00, 0xAA, 0xBB};
  struct Case {
    const char* name;
    Bytes data;
    bool ok;
  } cases[] = {
      {"short form", shortLength, true},
      {"empty", {}, false},
      {"not a sequence", {0x31, 0x00}, false},
      {"other algorithm", otherAlgorithm, false},
      {"no bit string", noBitString, false},
      {"unused bits", unusedBits, false},
      {"cut after the algorithm", Bytes(der.begin(), der.begin() + 18), false},
      {"cut inside the header", Bytes(der.begin(), der.begin() + 5), false},
      {"huge length byte", {0x30, 0xFF, 0x00}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RSAEnc::stripPublicKeyHeader(c.data).has_value(), c.ok) << c.name;
  EXPECT_EQ(*RSAEnc::stripPublicKeyHeader(shortLength), (Bytes{0xAA, 0xBB}));
}

TEST_F(CryptoUtilitiesTest, EncryptionLimitsAndRandomPadding) {
  const auto& k = key1024();
  // PKCS#1 v1.5 padding needs at least 11 bytes of the 128-byte block, which leaves 117 for the
  // text; 118 must fail.
  const std::string max(117, 'x');
  const auto a = RSAEnc::encryptString(max, k.publicPem);
  const auto b = RSAEnc::encryptString(max, k.publicPem);  // replaces the key-chain item
  ASSERT_TRUE(a && b);
  // 128 encrypted bytes make 43 base64 groups of four characters, 172 in all.
  EXPECT_EQ(a->size(), 172u);
  EXPECT_NE(*a, *b);
  const auto plain = crypto::rsaPrivateDecrypt(k.privatePem, *crypto::base64Decode(*a));
  ASSERT_TRUE(plain);
  EXPECT_EQ(crypto::toString(*plain), max);
  EXPECT_FALSE(RSAEnc::encryptString(std::string(118, 'x'), k.publicPem));
  EXPECT_FALSE(RSAEnc::encryptString("x", ""));
  EXPECT_EQ(KeyChain::shared().count(), 1u);
}

TEST_F(CryptoUtilitiesTest, KeyChainDuplicateIsAcceptedOtherFailuresAreNot) {
  const auto& k = key1024();
  ASSERT_TRUE(RSAEnc::encryptString("a", k.publicPem));
  // A not-found answer to the removal and a duplicate answer to the add are both tolerated; an I/O
  // error on the add or a failed copy is not.
  KeyChain::shared().setFault(KeyChain::Op::Remove, kKeyChainItemNotFound);
  KeyChain::shared().setFault(KeyChain::Op::Add, kKeyChainDuplicateItem);
  EXPECT_TRUE(RSAEnc::encryptString("a", k.publicPem));
  KeyChain::shared().setFault(KeyChain::Op::Add, kKeyChainIO);
  EXPECT_FALSE(RSAEnc::encryptString("a", k.publicPem));
  KeyChain::shared().setFault(KeyChain::Op::Add, std::nullopt);
  KeyChain::shared().setFault(KeyChain::Op::Copy, kKeyChainItemNotFound);
  EXPECT_FALSE(RSAEnc::encryptString("a", k.publicPem));
}

TEST_F(CryptoUtilitiesTest, AesWithTextKey) {
  const Bytes data = crypto::toBytes("收款 100.00");
  const auto enc = AESAdditions::AES256EncryptWithKey(data, "secret");
  ASSERT_TRUE(enc);
  // PKCS#7 padding adds 1 to 16 bytes: the 13 bytes here become 16, and an exact multiple of 16
  // would gain a whole block.
  EXPECT_EQ(enc->size(), 16u * (data.size() / 16 + 1));
  // Same as AES-256-CBC with the zero-filled key and a zero IV.
  Bytes key(32, 0);
  std::copy_n("secret", 6, key.begin());
  EXPECT_EQ(*enc, *crypto::aes256CbcEncrypt(key, Bytes(16, 0), data));
  EXPECT_EQ(*AESAdditions::AES256DecryptWithKey(*enc, "secret"), data);
  // A key over 32 bytes is cut to its first 32.
  const std::string longKey(40, 'k');
  EXPECT_EQ(AESAdditions::AES256EncryptWithKey(data, longKey),
            AESAdditions::AES256EncryptWithKey(data, longKey.substr(0, 32)));
  EXPECT_FALSE(AESAdditions::AES256DecryptWithKey(Bytes(15, 1), "secret"));
}
