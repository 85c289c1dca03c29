#pragma once
// MD5 (RFC 1321) of the password-block module: the digest its padding generator is built on.
#include <cstddef>
#include <cstdint>

namespace lumo {

struct MD5_CTX {
  uint32_t state[4];
  uint64_t bitCount;
  unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, size_t inputLen);
// Writes the 16-byte digest and wipes the context.
void MD5Final(unsigned char digest[16], MD5_CTX* context);

}  // namespace lumo
