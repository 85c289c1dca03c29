#pragma once
// The MD5-based generator that supplies the non-zero padding bytes of password blocks. It must
// be seeded with 256 bytes before it gives output.
#include <cstddef>
#include <cstdint>

namespace lumo {

inline constexpr int RE_NEED_RANDOM = 0x0408;
inline constexpr int RE_LEN = 0x0406;
inline constexpr int RE_DATA = 0x0401;
inline constexpr int RE_KEY = 0x0403;

struct R_RANDOM_STRUCT {
  unsigned int bytesNeeded;
  unsigned char state[16];
  unsigned int outputAvailable;
  unsigned char output[16];
};

int R_RandomInit(R_RANDOM_STRUCT* randomStruct);
int R_RandomUpdate(R_RANDOM_STRUCT* randomStruct, const unsigned char* block, unsigned int blockLen);
int R_GetRandomBytesNeeded(unsigned int* bytesNeeded, const R_RANDOM_STRUCT* randomStruct);
// Refused (RE_NEED_RANDOM) while seed bytes are still needed.
int R_GenerateBytes(unsigned char* block, unsigned int blockLen, R_RANDOM_STRUCT* randomStruct);
// Wipes the generator.
void R_RandomFinal(R_RANDOM_STRUCT* randomStruct);

}  // namespace lumo
