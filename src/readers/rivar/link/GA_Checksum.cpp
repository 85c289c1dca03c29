#include "readers/rivar/link/GA_Checksum.h"

#include <array>
#include <cstddef>

namespace lumo::rivar {
namespace {

constexpr std::array<uint8_t, 256> makeCrc8Table() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : (c << 1));
    t[static_cast<size_t>(i)] = c;
  }
  return t;
}

constexpr std::array<uint16_t, 256> makeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
    t[static_cast<size_t>(i)] = c;
  }
  return t;
}

constexpr auto kCrc8Table = makeCrc8Table();
constexpr auto kCrc16Table = makeCrc16Table();

}  // namespace

uint8_t GA_getCRC8_CCITT(const uint8_t* data, int length) {
  // A null buffer with a length would be read through a null pointer (fault mended): 0 as for no bytes.
  if (length < 1 || data == nullptr) return 0;
  uint8_t crc = 0;
  for (int i = 0; i < length; ++i) crc = kCrc8Table[crc ^ data[i]];
  return crc;
}

uint8_t GA_getCRC8_CCITT(const std::vector<uint8_t>& data) {
  return GA_getCRC8_CCITT(data.data(), static_cast<int>(data.size()));
}

uint32_t GA_getSpecialCrc(const uint8_t* data, uint32_t initial, int length) {
  uint32_t crc = initial;
  // A null buffer would be read through a null pointer (fault mended): the initial value, as for no bytes.
  if (data == nullptr) return crc;
  for (int i = 0; i < length; ++i) crc = (crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF];
  return crc;
}

uint8_t GA_getSpecialCheckByte(const uint8_t* data, int length) {
  const uint32_t s = GA_getSpecialCrc(data, 0x1234, length) + GA_getSpecialCrc(data, 0x5678, length);
  return static_cast<uint8_t>(s ^ (s >> 8));
}

uint8_t GA_getSpecialCheckByte(const std::vector<uint8_t>& data) {
  return GA_getSpecialCheckByte(data.data(), static_cast<int>(data.size()));
}

}  // namespace lumo::rivar
