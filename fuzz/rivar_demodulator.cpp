// Fuzzes the RIVAR reader's real-time answer demodulator on arbitrary recorded samples. Byte 0
// picks the data rate and the way a transmission's end is found; the rest are 16-bit samples fed
// one by one, as the recorder delivers them. A finished packet fits the demodulator's limit and
// the caller's buffer, and the decoder never stops taking samples.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"

using lumo::rivar::AE1_ManchesterRealTimeDecoder;
using lumo::rivar::AE1_ManchesterState;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const int kRates[] = {4000, 2000, 1000, 3000, 4800, 500, 0, -1};
  AE1_ManchesterRealTimeDecoder decoder;
  decoder.SetDataRate(kRates[data[0] & 7]);
  decoder.SetEndDetectingMethod((data[0] >> 3) & 3);
  if (data[0] & 0x40) decoder.startBatchMode(1 + ((data[0] >> 5) & 1));
  uint8_t packet[AE1_ManchesterState::kBufferSize];
  const int capacity = (data[0] & 0x80) ? 16 : static_cast<int>(sizeof packet);
  for (size_t at = 1; at + 2 <= size; at += 2) {
    int16_t sample;
    std::memcpy(&sample, data + at, 2);
    if (decoder.InputSample(sample) == 1) {
      const int n = decoder.GetPacket(packet, capacity);
      if (n < 0 || n > capacity || n > AE1_ManchesterState::kBufferSize - 1) __builtin_trap();
    }
  }
  return 0;
}
