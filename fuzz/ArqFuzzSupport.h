#pragma once
// A well-formed arq reply frame around the fuzzer's bytes, as the ZF200 fuzz targets build it:
// 02 81 01 SEQ, TYPE and ID, LEN as BCD, the data, the CRC-16 (over all but the 02) and 03.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers/zf200/arq/ArqService.h"

namespace lumo::zf200::fuzzing {

inline std::vector<uint8_t> replyFrame(uint8_t type, uint8_t id, const uint8_t* data, size_t n) {
  std::vector<uint8_t> f = {0x02, 0x81, 0x01, 0x07, type, id, 0, 0};
  ArqConverts::dec2Bcd(static_cast<long>(n), f.data(), 6, 2);
  f.insert(f.end(), data, data + n);
  const auto crc = static_cast<uint16_t>(CRC16::crc16(0, f.data(), 1, static_cast<int>(f.size()) - 1));
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  f.push_back(0x03);
  return f;
}

}  // namespace lumo::zf200::fuzzing
