#include "foundation/blocks/PaddingGenerator.h"

#include <cstring>

#include "foundation/blocks/BlockMd5.h"

namespace lumo {
namespace {
void digestOf(unsigned char out[16], const unsigned char* data, size_t len) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, data, len);
  MD5Final(out, &ctx);
}
}  // namespace

int R_RandomInit(R_RANDOM_STRUCT* r) {
  r->bytesNeeded = 256;
  r->outputAvailable = 0;
  std::memset(r->state, 0, sizeof r->state);
  std::memset(r->output, 0, sizeof r->output);
  return 0;
}

int R_RandomUpdate(R_RANDOM_STRUCT* r, const unsigned char* block, unsigned int blockLen) {
  unsigned char digest[16];
  digestOf(digest, block, blockLen);
  // Add the digest to the state, both read as 128-bit big-endian numbers.
  unsigned int carry = 0;
  for (int i = 15; i >= 0; --i) {
    carry += static_cast<unsigned int>(r->state[i]) + digest[i];
    r->state[i] = static_cast<unsigned char>(carry);
    carry >>= 8;
  }
  r->bytesNeeded = blockLen < r->bytesNeeded ? r->bytesNeeded - blockLen : 0;
  std::memset(digest, 0, sizeof digest);
  return 0;
}

int R_GetRandomBytesNeeded(unsigned int* bytesNeeded, const R_RANDOM_STRUCT* r) {
  *bytesNeeded = r->bytesNeeded;
  return 0;
}

int R_GenerateBytes(unsigned char* block, unsigned int blockLen, R_RANDOM_STRUCT* r) {
  if (r->bytesNeeded) return RE_NEED_RANDOM;
  unsigned int available = r->outputAvailable;
  while (blockLen > available) {
    std::memcpy(block, &r->output[16 - available], available);
    block += available;
    blockLen -= available;
    digestOf(r->output, r->state, 16);
    available = 16;
    // Step the state on: the last byte goes up by one, and each byte that was zero before its
    // increase also increases the byte before it.
    for (int i = 15; i >= 0; --i) {
      if (r->state[i]++) break;
    }
  }
  std::memcpy(block, &r->output[16 - available], blockLen);
  r->outputAvailable = available - blockLen;
  return 0;
}

void R_RandomFinal(R_RANDOM_STRUCT* r) {
  std::memset(r, 0, sizeof *r);
}

}  // namespace lumo
