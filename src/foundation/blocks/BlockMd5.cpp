/*
 * Computes MD5 incrementally: MD5Init sets the starting state, MD5Update may be called repeatedly
 * with pieces of any length, and MD5Final pads, writes the digest and clears the context. The
 * context's bit count also tells how full the 64-byte buffer is, so no separate fill index is
 * kept. A context must be initialised again before reuse after MD5Final.
 */
#include "foundation/blocks/BlockMd5.h"

#include <array>
#include <cmath>
#include <cstring>

namespace lumo {
namespace {

// T[i] = floor(|sin(i + 1)| * 2^32).
const std::array<uint32_t, 64>& sineTable() {
  static const std::array<uint32_t, 64> t = [] {
    std::array<uint32_t, 64> v{};
    for (int i = 0; i < 64; ++i)
      v[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    return v;
  }();
  return t;
}

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The count must be 1 to 31, since shifting a 32-bit value by 32 is undefined; kShift stays within
// 4 to 23.
inline uint32_t rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

void transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  // Words are assembled byte by byte, lowest byte first, so the result does not depend on the
  // machine's byte order or on alignment.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[i * 4]) | (uint32_t(block[i * 4 + 1]) << 8) | (uint32_t(block[i * 4 + 2]) << 16) |
           (uint32_t(block[i * 4 + 3]) << 24);
  const auto& T = sineTable();
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    uint32_t tmp = d;
    d = c;
    c = b;
    b = b + rotl(a + f + x[k] + T[i], kShift[round][i % 4]);
    a = tmp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  std::memset(x, 0, sizeof x);
}

}  // namespace

void MD5Init(MD5_CTX* context) {
  context->bitCount = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void MD5Update(MD5_CTX* context, const unsigned char* input, size_t inputLen) {
  size_t index = static_cast<size_t>((context->bitCount >> 3) & 0x3F);
  context->bitCount += static_cast<uint64_t>(inputLen) << 3;
  size_t partLen = 64 - index;
  size_t i = 0;
  if (inputLen >= partLen) {
    std::memcpy(&context->buffer[index], input, partLen);
    transform(context->state, context->buffer);
    // With 60 bytes buffered and 70 arriving, 4 complete the buffer, the next 64 are transformed
    // straight from the input, and the last 2 are buffered.
    for (i = partLen; i + 63 < inputLen; i += 64) transform(context->state, &input[i]);
    index = 0;
  }
  if (inputLen > i) std::memcpy(&context->buffer[index], &input[i], inputLen - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
  unsigned char bits[8];
  // The length is saved before padding because MD5Update adds the padding to bitCount as well.
  for (int i = 0; i < 8; ++i) bits[i] = static_cast<unsigned char>(context->bitCount >> (8 * i));
  size_t index = static_cast<size_t>((context->bitCount >> 3) & 0x3F);
  // Pads to 56 bytes modulo 64, leaving 8 for the length. At least one byte is always added: index
  // 55 gives 1, index 56 gives 64.
  size_t padLen = index < 56 ? 56 - index : 120 - index;
  static const unsigned char padding[64] = {0x80};
  MD5Update(context, padding, padLen);
  MD5Update(context, bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<unsigned char>(context->state[i] >> (8 * j));
  std::memset(context, 0, sizeof *context);
}

}  // namespace lumo
