#pragma once
// Public-key RSA of the password blocks: PKCS#1 v1.5 encryption (block type 2) with the padding
// generator, over the multi-precision layer.
#include <optional>
#include <string>

#include "foundation/blocks/PaddingGenerator.h"

namespace lumo {

inline constexpr unsigned int MAX_RSA_MODULUS_BITS = 1024;
inline constexpr unsigned int MAX_RSA_MODULUS_LEN = MAX_RSA_MODULUS_BITS / 8;

struct R_RSA_PUBLIC_KEY {
  unsigned short bits;                          // length of the modulus in bits
  unsigned char modulus[MAX_RSA_MODULUS_LEN];   // big-endian
  unsigned char exponent[MAX_RSA_MODULUS_LEN];  // big-endian, zero-filled on the left
};

// Encrypts `input` into `output` (modulus length bytes). RE_LEN when the input is longer than the
// modulus length minus 11, RE_NEED_RANDOM when the generator is not seeded, RE_DATA when the block
// is not below the modulus, RE_KEY for an unusable key.
int RSAPublicEncrypt(unsigned char* output, unsigned int* outputLen, const unsigned char* input,
                     unsigned int inputLen, const R_RSA_PUBLIC_KEY* publicKey, R_RANDOM_STRUCT* randomStruct);
// The raw public-key operation: output = input ^ exponent mod modulus.
int rsapublicfunc(unsigned char* output, unsigned int* outputLen, const unsigned char* input,
                  unsigned int inputLen, const R_RSA_PUBLIC_KEY* publicKey);

// A key record from a PEM public key; nullopt when the key cannot be read or is larger than
// MAX_RSA_MODULUS_BITS.
std::optional<R_RSA_PUBLIC_KEY> publicKeyRecordFromPem(const std::string& pem);

}  // namespace lumo
