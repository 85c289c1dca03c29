/*
 * Encrypts short data under an RSA public key given as PEM. publicKeyRecordFromPem turns the PEM
 * into a fixed-size record, RSAPublicEncrypt pads the data with random bytes to the modulus
 * length, and rsapublicfunc raises the block to the exponent. The encrypting functions return 0 on
 * success and a nonzero status otherwise; the output buffer must hold a full modulus length.
 */
#include "foundation/blocks/BlockRsa.h"

#include <cstring>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/blocks/Natural.h"
#include "platform/crypto/Crypto.h"

namespace lumo {

int rsapublicfunc(unsigned char* output, unsigned int* outputLen, const unsigned char* input,
                  unsigned int inputLen, const R_RSA_PUBLIC_KEY* publicKey) {
  unsigned int modulusLen = (publicKey->bits + 7) / 8;
  if (modulusLen == 0 || modulusLen > MAX_RSA_MODULUS_LEN) return RE_KEY;
  nn::Natural n = nn::decode(publicKey->modulus, MAX_RSA_MODULUS_LEN);
  nn::Natural e = nn::decode(publicKey->exponent, MAX_RSA_MODULUS_LEN);
  if (nn::isZero(n) || nn::isZero(e)) return RE_KEY;
  nn::Natural m = nn::decode(input, inputLen);
  // The message must be smaller than the modulus, because the result only determines it modulo n.
  if (nn::cmp(m, n) >= 0) return RE_DATA;
  nn::Natural c = nn::modExp(m, e, n);
  if (!nn::encode(output, modulusLen, c)) return RE_DATA;
  *outputLen = modulusLen;
  return 0;
}

int RSAPublicEncrypt(unsigned char* output, unsigned int* outputLen, const unsigned char* input,
                     unsigned int inputLen, const R_RSA_PUBLIC_KEY* publicKey,
                     R_RANDOM_STRUCT* randomStruct) {
  unsigned int modulusLen = (publicKey->bits + 7) / 8;
  if (modulusLen == 0 || modulusLen > MAX_RSA_MODULUS_LEN) return RE_KEY;
  // The 11 bytes are the leading 0 and 2, at least 8 random bytes and the 0 separator. A 128-byte
  // modulus therefore takes at most 117 bytes of data.
  if (inputLen + 11 > modulusLen) return RE_LEN;
  unsigned char block[MAX_RSA_MODULUS_LEN];
  block[0] = 0;
  block[1] = 2;
  unsigned int i = 2;
  // For 16 bytes of data and a 128-byte modulus, random bytes fill positions 2 to 110, the
  // separator is at 111 and the data starts at 112.
  for (; i < modulusLen - inputLen - 1; ++i) {
    unsigned char byte = 0;
    // Zero bytes are drawn again, since the first zero after the 2 marks where the data begins.
    do {
      if (int status = R_GenerateBytes(&byte, 1, randomStruct)) {
        std::memset(block, 0, sizeof block);
        return status;
      }
    } while (byte == 0);
    block[i] = byte;
  }
  block[i++] = 0;
  std::memcpy(&block[i], input, inputLen);
  int status = rsapublicfunc(output, outputLen, block, modulusLen, publicKey);
  std::memset(block, 0, sizeof block);
  return status;
}

namespace {

std::optional<R_RSA_PUBLIC_KEY> parsePublicKeyRecord(const std::string& pem) {
  auto parts = platform::crypto::rsaPublicComponents(pem);
  if (!parts) return std::nullopt;
  auto modulus = parts->first;
  auto exponent = parts->second;
  while (!modulus.empty() && modulus.front() == 0) modulus.erase(modulus.begin());
  while (!exponent.empty() && exponent.front() == 0) exponent.erase(exponent.begin());
  if (modulus.empty() || exponent.empty() || modulus.size() > MAX_RSA_MODULUS_LEN ||
      exponent.size() > MAX_RSA_MODULUS_LEN)
    return std::nullopt;
  R_RSA_PUBLIC_KEY key{};
  // Counts the top byte's significant bits only: 128 bytes starting with 0x80 give 1016 + 8 =
  // 1024, starting with 0x01 they give 1017.
  unsigned bits = static_cast<unsigned>(modulus.size() - 1) * 8;
  for (unsigned char top = modulus.front(); top; top >>= 1) ++bits;
  key.bits = static_cast<unsigned short>(bits);
  // rsapublicfunc decodes the whole fixed-size field, so shorter values are placed at its end,
  // behind the zeros from the initialisation.
  std::memcpy(key.modulus + MAX_RSA_MODULUS_LEN - modulus.size(), modulus.data(), modulus.size());
  std::memcpy(key.exponent + MAX_RSA_MODULUS_LEN - exponent.size(), exponent.data(), exponent.size());
  return key;
}

}  // namespace

std::optional<R_RSA_PUBLIC_KEY> publicKeyRecordFromPem(const std::string& pem) {
  // Every password and PIN block is made under one of a few deployment keys: decoding the PEM
  // each time cost more than the encryption itself, so the records of the last few keys are kept.
  static auto* lock = new std::mutex();
  static auto* keys = new std::list<std::pair<std::string, std::optional<R_RSA_PUBLIC_KEY>>>();
  std::lock_guard guard(*lock);
  auto& recent = *keys;
  for (auto it = recent.begin(); it != recent.end(); ++it)
    if (it->first == pem) {
      // Moves the entry to the front without copying it, keeping the list ordered by latest use.
      recent.splice(recent.begin(), recent, it);
      return recent.front().second;
    }
  // A PEM that fails to parse is kept too, as nullopt, so repeating it does not parse it again. A
  // fifth distinct text pushes out the least recently used one.
  recent.emplace_front(pem, parsePublicKeyRecord(pem));
  if (recent.size() > 4) recent.pop_back();
  return recent.front().second;
}

}  // namespace lumo
