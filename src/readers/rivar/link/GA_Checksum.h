#pragma once
// Check values of the reader link: the one-byte CRC-8 of every frame and the reader's special
// check byte (two 16-bit CRCs with different seeds folded into one byte).
#include <cstdint>
#include <vector>

namespace lumo::rivar {

// CRC-8, polynomial 0x07, initial 0, no reflection, no final XOR. A length below 1 gives 0.
uint8_t GA_getCRC8_CCITT(const uint8_t* data, int length);
uint8_t GA_getCRC8_CCITT(const std::vector<uint8_t>& data);

// 16-bit CRC, polynomial 0x1021, MSB first, from `initial`. The running value is shifted without
// masking, so only the low 16 bits of the result are meaningful.
uint32_t GA_getSpecialCrc(const uint8_t* data, uint32_t initial, int length);

// Low byte of (s XOR (s >> 8)) with s = special CRC seeded 0x1234 + special CRC seeded 0x5678.
uint8_t GA_getSpecialCheckByte(const uint8_t* data, int length);
uint8_t GA_getSpecialCheckByte(const std::vector<uint8_t>& data);

}  // namespace lumo::rivar
